#pragma once

#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mirzel {

// A list of a frame result's plain records. Its storage comes from the
// frame's memory once the result has one (it goes with that memory, so the
// list never frees it), else from the library allocator. Growth copies the
// records into a larger block; in frame memory the old block stays until the
// frame memory is rewound.
template <class T> class FrameRecordList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "records are copied and dropped as bytes");

public:
    FrameRecordList() = default;
    ~FrameRecordList()
    {
        if (!m_Arena)
            LibraryFree(m_Data, alignof(T));
    }
    FrameRecordList(const FrameRecordList&) = delete;
    FrameRecordList& operator=(const FrameRecordList&) = delete;

    // Takes later storage from `arena`, which must outlive the list. Only
    // while the list has no storage of its own; false otherwise.
    bool UseArena(ThreadScratchArena* arena)
    {
        if (m_Data)
            return false;
        m_Arena = arena;
        return true;
    }

    // Room for `more` records beyond the size. False (nothing changed) when
    // memory runs out.
    bool Reserve(uint32_t more)
    {
        if (more > UINT32_MAX - m_Size)
            return false;
        return m_Size + more <= m_Capacity || Grow(m_Size + more);
    }

    bool PushBack(const T& record)
    {
        if (m_Size == m_Capacity && !Grow(m_Capacity < 4 ? 4 : m_Capacity + m_Capacity / 2))
            return false;
        m_Data[m_Size++] = record;
        return true;
    }

    uint32_t Size() const { return m_Size; }
    bool Empty() const { return m_Size == 0; }
    T& operator[](uint32_t index) { return m_Data[index]; }
    const T& operator[](uint32_t index) const { return m_Data[index]; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }

private:
    bool Grow(uint32_t capacity)
    {
        const uint64_t bytes = uint64_t(capacity) * sizeof(T);
        auto* data =
            static_cast<T*>(m_Arena ? m_Arena->AllocateAligned(bytes, alignof(T)) : LibraryAllocate(bytes, alignof(T)));
        if (!data)
            return false;
        if (m_Size)
            std::memcpy(static_cast<void*>(data), m_Data, size_t(m_Size) * sizeof(T));
        if (!m_Arena)
            LibraryFree(m_Data, alignof(T));
        m_Data = data;
        m_Capacity = capacity;
        return true;
    }

    T* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
    ThreadScratchArena* m_Arena = nullptr;
};

} // namespace mirzel
