/*
 * Owns the command bytes of one path in recycled blocks. Reserve grows into a new block and copies
 * the old bytes across, Append writes into room already reserved, Assign replaces the contents,
 * and Free returns the block together with its capacity.
 */
#include "path/PathBytes.h"

#include "memory/RecycledBlocks.h"

#include <pyq/Capacity.h>

#include <cstring>
#include <utility>

namespace mirzel {
namespace {

// Whole recycled blocks: a path's bytes usually end in one that an earlier
// path gave back.
uint32_t BlockCapacity(uint32_t count)
{
    // A block size too large for 32 bits falls back to exactly `count` bytes.
    const size_t block = RecycledBlockSize(count);
    return block > UINT32_MAX ? count : uint32_t(block);
}

uint8_t* AllocateBytes(uint32_t capacity)
{
    return static_cast<uint8_t*>(AllocateRecycled(capacity));
}

} // namespace

// The source is left empty, so its destructor frees nothing.
PathBytes::PathBytes(PathBytes&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr))
    , m_Length(std::exchange(other.m_Length, 0))
    , m_Capacity(std::exchange(other.m_Capacity, 0))
{
}

PathBytes& PathBytes::operator=(PathBytes&& other) noexcept
{
    if (this != &other) {
        Free();
        m_Data = std::exchange(other.m_Data, nullptr);
        m_Length = std::exchange(other.m_Length, 0);
        m_Capacity = std::exchange(other.m_Capacity, 0);
    }
    return *this;
}

bool PathBytes::Reserve(uint32_t count)
{
    // Length never exceeds capacity, so this difference cannot wrap.
    if (m_Capacity - m_Length >= count)
        return true;
    const uint32_t needed = pyq::GrowCapacity(m_Capacity, count);
    // A zero result is treated as failure, with everything left unchanged.
    if (needed == 0)
        return false;
    const uint32_t capacity = BlockCapacity(needed);
    uint8_t* grown = AllocateBytes(capacity);
    if (!grown)
        return false;
    const uint32_t length = m_Length;
    if (length > 0)
        std::memcpy(grown, m_Data, length);
    // Free clears the length, which is why it was saved above.
    Free();
    m_Data = grown;
    m_Length = length;
    m_Capacity = capacity;
    return true;
}

void PathBytes::Append(const void* bytes, uint32_t count)
{
    if (count == 0 || m_Capacity - m_Length < count)
        return;
    std::memcpy(m_Data + m_Length, bytes, count);
    m_Length += count;
}

bool PathBytes::Assign(const uint8_t* bytes, uint32_t count)
{
    uint8_t* copy = nullptr;
    // The copy is made before Free, so a failure keeps the old bytes, and `bytes` may point into
    // them.
    const uint32_t capacity = count > 0 ? BlockCapacity(count) : 0;
    if (count > 0) {
        copy = AllocateBytes(capacity);
        if (!copy)
            return false;
        std::memcpy(copy, bytes, count);
    }
    Free();
    m_Data = copy;
    m_Length = count;
    m_Capacity = capacity;
    return true;
}

void PathBytes::Free()
{
    if (m_Data)
        FreeRecycled(m_Data, m_Capacity);
    m_Data = nullptr;
    m_Length = 0;
    m_Capacity = 0;
}

} // namespace mirzel
