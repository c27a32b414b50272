/*
 * Manages one heap block that holds a length prefix followed by the data, kept at the alignment
 * chosen at construction. Moves hand the pointers over and null them in the source, so only one
 * object ever frees a given block. Reallocate gets the new block, writes its prefix and copies the
 * kept bytes before freeing the old one, so a failure leaves the old block in use.
 */
#include "stream/SizedBlock.h"

#include "memory/LibraryAllocation.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace mirzel {
namespace {

// What the prefix needs; a larger data alignment is reached by skipping
// bytes behind it, for which the block has room.
constexpr size_t BlockAlignment = 8;

uint8_t* AlignUp(uint8_t* address, uint64_t alignment)
{
    const auto value = reinterpret_cast<uintptr_t>(address);
    // The distance to the next multiple, taken modulo the alignment so an address already aligned
    // moves by 0. For example, 0x1008 at alignment 16 moves by (16 - 8) % 16 = 8, to 0x1010.
    return address + ((alignment - value % alignment) % alignment);
}

} // namespace

SizedBlock::SizedBlock(uint32_t alignment)
    : m_Alignment(alignment)
{
}

SizedBlock::~SizedBlock()
{
    Free();
}

SizedBlock::SizedBlock(SizedBlock&& other) noexcept
    : m_Block(std::exchange(other.m_Block, nullptr))
    , m_Data(std::exchange(other.m_Data, nullptr))
    , m_Alignment(other.m_Alignment)
{
}

SizedBlock& SizedBlock::operator=(SizedBlock&& other) noexcept
{
    // Without this check, a self-move would free the block before taking it back.
    if (this != &other) {
        Free();
        m_Block = std::exchange(other.m_Block, nullptr);
        m_Data = std::exchange(other.m_Data, nullptr);
        m_Alignment = other.m_Alignment;
    }
    return *this;
}

void SizedBlock::Swap(SizedBlock& other) noexcept
{
    std::swap(m_Block, other.m_Block);
    std::swap(m_Data, other.m_Data);
    std::swap(m_Alignment, other.m_Alignment);
}

bool SizedBlock::Reallocate(uint64_t length, uint64_t keep)
{
    if (length > MaxLength || keep > length)
        return false;
    // The allocation is 8-aligned, so data placed right behind the prefix is 8-aligned and
    // reaching 16 skips at most 8 bytes. For example, length 100 at alignment 16 gives 100 + 8 + 8
    // = 116.
    const uint64_t blockSize = length + PrefixSize + (m_Alignment - BlockAlignment);
    auto* block = static_cast<uint8_t*>(LibraryAllocate(size_t(blockSize), BlockAlignment));
    if (!block)
        return false;
    std::memcpy(block, &length, PrefixSize);
    uint8_t* data = AlignUp(block + PrefixSize, m_Alignment);
    // The old data is still live here, and keep ≤ length means it fits the new block.
    if (keep > 0)
        std::memcpy(data, m_Data, size_t(keep));
    Free();
    m_Block = block;
    m_Data = data;
    return true;
}

void SizedBlock::Free()
{
    if (m_Block)
        LibraryFree(m_Block, BlockAlignment);
    m_Block = nullptr;
    m_Data = nullptr;
}

uint64_t SizedBlock::Length() const
{
    uint64_t length = 0;
    if (m_Block)
        std::memcpy(&length, m_Block, PrefixSize);
    return length;
}

} // namespace mirzel
