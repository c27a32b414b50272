#pragma once

#include <pyq/Capacity.h>
#include <pyq/MemorySource.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace pyq {

// A growable array: {T* data; u32 size; u32 capacity}, capacity 0 meaning no
// storage. Its memory comes from `Source`; growth takes
// max(ceil(capacity * 1.5), capacity + needed) elements. On a source that does
// not free, an outgrown block stays where it is (the arena releases it).
//
// Operations that allocate report failure (false or null) and leave the array
// as it was. Not thread-safe: one thread at a time per instance.
//
// Reserve and ReserveBack count the room wanted beyond the current size ("n
// more"); InlineVector::Reserve and SmallString::Reserve take the total.
template <class T, MemorySource Source>
class dyn_array_vector {
    // Growth moves the elements; a move that threw would leave them split
    // between two blocks with no way to report it.
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements must move without throwing");

public:
    dyn_array_vector() = default;
    ~dyn_array_vector() { Release(); }

    dyn_array_vector(dyn_array_vector&& other) noexcept
        : m_Data(std::exchange(other.m_Data, nullptr)), m_Size(std::exchange(other.m_Size, 0)),
          m_Capacity(std::exchange(other.m_Capacity, 0))
    {
    }

    dyn_array_vector& operator=(dyn_array_vector&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_Data = std::exchange(other.m_Data, nullptr);
            m_Size = std::exchange(other.m_Size, 0);
            m_Capacity = std::exchange(other.m_Capacity, 0);
        }
        return *this;
    }

    dyn_array_vector(const dyn_array_vector&) = delete;
    dyn_array_vector& operator=(const dyn_array_vector&) = delete;

    // Exchanges the storage field by field, without std::swap's three moves
    // through a temporary.
    void Swap(dyn_array_vector& other) noexcept
    {
        std::swap(m_Data, other.m_Data);
        std::swap(m_Size, other.m_Size);
        std::swap(m_Capacity, other.m_Capacity);
    }

    T* Data() { return m_Data; }
    const T* Data() const { return m_Data; }
    uint32_t Size() const { return m_Size; }
    uint32_t Capacity() const { return m_Capacity; }
    bool Empty() const { return m_Size == 0; }
    T& operator[](uint32_t index) { return m_Data[index]; }
    const T& operator[](uint32_t index) const { return m_Data[index]; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }

    // Appends one uninitialised element and returns its address: the caller
    // constructs the element there. Null when growing fails.
    T* EmplaceBackSlot()
    {
        if (m_Size == m_Capacity && !Grow(1))
            return nullptr;
        return m_Data + m_Size++;
    }

    // Makes room for `additional` elements beyond the size; returns the end of
    // the used part, null only when growing fails. An array without storage
    // asked for no room gets a non-null end with room for nothing.
    T* ReserveBack(uint32_t additional)
    {
        if (m_Capacity - m_Size < additional && !Grow(additional))
            return nullptr;
        return m_Data ? m_Data + m_Size : NoStorage();
    }

    // Takes `count` elements the caller wrote past the size, into room made
    // before, into the array: a writer of many plain elements checks its room
    // once instead of per element. Refused (false, nothing changes) beyond
    // the capacity.
    bool CommitBack(uint32_t count)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                      "only plain elements are written without construction");
        if (count > m_Capacity - m_Size)
            return false;
        m_Size += count;
        return true;
    }

    // Makes room for `additional` elements beyond the size (not in all).
    bool Reserve(uint32_t additional) { return m_Capacity - m_Size >= additional || Grow(additional); }

    // Moves the elements into a new block of exactly `capacity` elements
    // (none for 0). Refused when the elements would not fit.
    bool Reallocate(uint32_t capacity)
    {
        if (capacity < m_Size)
            return false;
        if (capacity == m_Capacity)
            return true;
        T* block = nullptr;
        if (capacity > 0) {
            block = static_cast<T*>(Source::Allocate(size_t(capacity) * sizeof(T), alignof(T)));
            if (!block)
                return false;
            std::uninitialized_move_n(m_Data, m_Size, block);
        }
        std::destroy_n(m_Data, m_Size);
        if (m_Capacity > 0)
            ReleaseBlock<Source>(m_Data, alignof(T));
        m_Data = block;
        m_Capacity = capacity;
        return true;
    }

    // Appends a copy (or the moved value). `value` may be an element of this
    // array: it is read from its new place when the array grows.
    bool PushBack(const T& value) { return Append(value); }
    bool PushBack(T&& value) { return Append(std::move(value)); }

    // Growing value-initialises the new elements (zero for plain data);
    // shrinking destroys the elements that are cut off.
    bool Resize(uint32_t size)
    {
        if (size > m_Capacity && !Reallocate(size))
            return false;
        if (size > m_Size)
            std::uninitialized_value_construct_n(m_Data + m_Size, size - m_Size);
        else
            std::destroy_n(m_Data + size, m_Size - size);
        m_Size = size;
        return true;
    }

    // Destroys the elements; the storage stays.
    void Clear()
    {
        std::destroy_n(m_Data, m_Size);
        m_Size = 0;
    }

private:
    static T* NoStorage()
    {
        alignas(T) static unsigned char s_Nothing[sizeof(T)];
        return reinterpret_cast<T*>(s_Nothing);
    }

    bool Grow(uint64_t needed)
    {
        const uint32_t capacity = GrowCapacity(m_Capacity, needed);
        return capacity != 0 && Reallocate(capacity);
    }

    template <class U>
    bool Append(U&& value)
    {
        if (m_Size < m_Capacity) {
            ::new (static_cast<void*>(m_Data + m_Size)) T(std::forward<U>(value));
            ++m_Size;
            return true;
        }
        const T* source = std::addressof(value);
        const bool inside =
            !std::less<const T*>()(source, m_Data) && std::less<const T*>()(source, m_Data + m_Size);
        const uint32_t index = inside ? uint32_t(source - m_Data) : 0;
        if (!Grow(1))
            return false;
        if (inside)
            ::new (static_cast<void*>(m_Data + m_Size)) T(static_cast<U&&>(m_Data[index]));
        else
            ::new (static_cast<void*>(m_Data + m_Size)) T(std::forward<U>(value));
        ++m_Size;
        return true;
    }

    void Release()
    {
        std::destroy_n(m_Data, m_Size);
        if (m_Capacity > 0)
            ReleaseBlock<Source>(m_Data, alignof(T));
        m_Data = nullptr;
        m_Size = 0;
        m_Capacity = 0;
    }

    T* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};

} // namespace pyq
