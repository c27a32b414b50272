/*
 * Allocates blocks with an 8-byte length prefix ahead of the caller's data, so a block's length
 * can be read and the block freed from the data address alone.
 */
#include "backend/SizedBlock.h"

#include "core/LibraryAllocation.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace mirzel {
namespace {

constexpr size_t PrefixBytes = 8;
constexpr size_t BlockAlignment = 8;

} // namespace

uint8_t* AllocateSizedBlock(uint64_t length)
{
    // Refusing lengths within 8 of the size_t maximum keeps length + 8 from wrapping, and with a
    // 32-bit size_t rejects lengths it cannot hold.
    if (length > std::numeric_limits<size_t>::max() - PrefixBytes)
        return nullptr;
    auto* block = static_cast<uint8_t*>(LibraryAllocate(size_t(length) + PrefixBytes, BlockAlignment));
    if (!block)
        return nullptr;
    std::memcpy(block, &length, PrefixBytes);
    // An 8-aligned allocation plus an 8-byte prefix keeps the returned address 8-aligned.
    return block + PrefixBytes;
}

void FreeSizedBlock(void* data)
{
    if (data)
        LibraryFree(static_cast<uint8_t*>(data) - PrefixBytes, BlockAlignment);
}

uint64_t SizedBlockLength(const void* data)
{
    uint64_t length = 0;
    // data must be a non-null address from AllocateSizedBlock; the prefix sits 8 bytes before it.
    std::memcpy(&length, static_cast<const uint8_t*>(data) - PrefixBytes, PrefixBytes);
    return length;
}

} // namespace mirzel
