/*
 * Owns a 16-byte aligned byte block from the library allocator, with size and capacity kept in
 * u32. Append grows the block through Reserve, which allocates anew, copies the bytes in use and
 * frees the old memory. A move hands the memory over and leaves the source empty.
 */
#include "capture/CaptureByteBlock.h"

#include "memory/LibraryAllocation.h"

#include <cstring>
#include <utility>

namespace mirzel {
namespace {

constexpr size_t BlockAlignment = 16;
constexpr uint64_t MaxBlockSize = 0xFFFFFFFFu;

} // namespace

CaptureByteBlock::~CaptureByteBlock()
{
    Free();
}

CaptureByteBlock::CaptureByteBlock(CaptureByteBlock&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr))
    , m_Size(std::exchange(other.m_Size, 0))
    , m_Capacity(std::exchange(other.m_Capacity, 0))
{
}

CaptureByteBlock& CaptureByteBlock::operator=(CaptureByteBlock&& other) noexcept
{
    // Without this check a self-move would free the memory and then take back the now null
    // pointer.
    if (this != &other) {
        Free();
        m_Data = std::exchange(other.m_Data, nullptr);
        m_Size = std::exchange(other.m_Size, 0);
        m_Capacity = std::exchange(other.m_Capacity, 0);
    }
    return *this;
}

bool CaptureByteBlock::Reserve(uint64_t capacity)
{
    if (capacity <= m_Capacity)
        return true;
    if (capacity > MaxBlockSize)
        return false;
    // Memory must be freed with the same alignment it was allocated with, as in the two
    // LibraryFree calls.
    auto* data = static_cast<uint8_t*>(LibraryAllocate(size_t(capacity), BlockAlignment));
    if (!data)
        return false;
    if (m_Size)
        std::memcpy(data, m_Data, m_Size);
    if (m_Data)
        LibraryFree(m_Data, BlockAlignment);
    m_Data = data;
    // The value fits in u32 because of the MaxBlockSize check above.
    m_Capacity = uint32_t(capacity);
    return true;
}

uint8_t* CaptureByteBlock::Append(uint64_t count)
{
    // The sum is computed in u64, so it cannot wrap before the limit check.
    const uint64_t needed = uint64_t(m_Size) + count;
    if (count == 0 || needed > MaxBlockSize)
        return nullptr;
    if (needed > m_Capacity) {
        // The growth formula gives, for example, 1000 → 1500. From 0 it gives 0, so the needed
        // size wins.
        uint64_t grown = (uint64_t(m_Capacity) * 3 + 1) / 2;
        if (grown < needed)
            grown = needed;
        if (grown > MaxBlockSize)
            grown = MaxBlockSize;
        if (!Reserve(grown))
            return nullptr;
    }
    uint8_t* appended = m_Data + m_Size;
    m_Size = uint32_t(needed);
    return appended;
}

void CaptureByteBlock::Truncate(uint32_t size)
{
    // Only the size shrinks here, and the capacity and memory are kept.
    if (size < m_Size)
        m_Size = size;
}

void CaptureByteBlock::Free()
{
    if (m_Data)
        LibraryFree(m_Data, BlockAlignment);
    m_Data = nullptr;
    m_Size = 0;
    m_Capacity = 0;
}

} // namespace mirzel
