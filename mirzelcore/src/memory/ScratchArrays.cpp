/*
 * Builds zeroed arrays in the calling thread's secondary arena, each behind an 8-byte header whose
 * first four bytes hold the count.
 */
#include "memory/ScratchArrays.h"

#include "memory/ThreadScratchArena.h"

#include <cstring>

namespace mirzel {
namespace {

constexpr uint64_t HeaderBytes = 8;

void* AllocateCounted(uint32_t count, uint64_t entryBytes, uint64_t alignment)
{
    // The count is widened before the multiply so it cannot wrap at 32 bits; 3 entries of 16 bytes
    // take 56 bytes.
    const uint64_t bytes = HeaderBytes + uint64_t(count) * entryBytes;
    auto* header = static_cast<uint8_t*>(ThreadScratchArena::AllocateSecondary(bytes, alignment));
    if (!header)
        return nullptr;
    // The header is zeroed too, so its upper four bytes read 0.
    std::memset(header, 0, size_t(bytes));
    std::memcpy(header, &count, sizeof(count));
    return header + HeaderBytes;
}

} // namespace

void* AllocateScratchCountedArray(uint32_t count)
{
    return AllocateCounted(count, 16, 4);
}

void* AllocateScratchPointerArray(uint32_t count)
{
    return AllocateCounted(count, 8, 8);
}

} // namespace mirzel
