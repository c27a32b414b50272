#pragma once

#include <cstdint>

namespace mirzel {

// The command bytes of path data, in recycled blocks of the library
// allocator (RecycledBlocks.h). Capacity grows by half, rounded up to a whole
// block, so that building a path record by record stays linear. Bytes are
// copied in, never value-initialised first.
class PathBytes {
public:
    PathBytes() = default;
    ~PathBytes() { Free(); }
    PathBytes(PathBytes&& other) noexcept;
    PathBytes& operator=(PathBytes&& other) noexcept;
    PathBytes(const PathBytes&) = delete;
    PathBytes& operator=(const PathBytes&) = delete;

    const uint8_t* Data() const { return m_Data; }
    uint8_t* Data() { return m_Data; }
    uint32_t Length() const { return m_Length; }
    uint32_t Capacity() const { return m_Capacity; }

    // Makes room for `count` more bytes. False, with nothing changed, when
    // memory runs out or the length would pass 4 GiB.
    bool Reserve(uint32_t count);
    // Appends into room made by Reserve; anything beyond that room is
    // dropped.
    void Append(const void* bytes, uint32_t count);
    // Replaces the contents by a copy of `bytes`. False, with nothing
    // changed, when memory runs out.
    bool Assign(const uint8_t* bytes, uint32_t count);
    void Free();

private:
    uint8_t* m_Data = nullptr;
    uint32_t m_Length = 0;
    uint32_t m_Capacity = 0;
};

} // namespace mirzel
