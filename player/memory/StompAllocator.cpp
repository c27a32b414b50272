/*
 * Hands out each block from its own fresh reserve-and-commit mapping and makes the mapping's last
 * page inaccessible. A header just below the block records the mapping's base and size, the
 * rounded user size and a marker. Allocate and Reallocate go through AlignedAllocate, and every
 * free goes through Release, which checks the marker before it trusts the header. Tags are
 * ignored.
 */
#include "memory/StompAllocator.h"

#include "memory/GuardedBlocks.h"
#include "memory/VirtualMemory.h"

#include <algorithm>
#include <cstring>

namespace allocator {

void* StompAllocator::Allocate(uint32_t size, uint32_t tag)
{
    return AlignedAllocate(size, 0, tag);
}

void* StompAllocator::AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t)
{
    const uint32_t blockAlignment = BlockAlignment(alignment);
    if (size == 0 || blockAlignment == 0)
        return nullptr;
    const uint64_t page = VirtualMemory::PageSize();
    // With 4096-byte pages and a block alignment of 16, a 10-byte request gives userSize 16 and
    // dataSize RoundUp(48, 4096) = 4096, so the mapping is 8192 bytes, the block starts at base +
    // 4080 and its header at base + 4048.
    const uint64_t userSize = RoundUp(size, blockAlignment);
    const uint64_t dataSize = RoundUp(userSize + sizeof(Header), page);
    auto* base = static_cast<unsigned char*>(VirtualMemory::Allocate(nullptr, dataSize + page, VirtualMemory::ReadWrite,
                                                                     VirtualMemory::Reserve | VirtualMemory::Commit));
    if (!base)
        return nullptr;
    // The guard is the last page of the mapping; if it cannot be protected, the whole reservation
    // goes back rather than an unguarded block being handed out.
    if (!VirtualMemory::Protect(base + dataSize, page, VirtualMemory::NoAccess)) {
        VirtualMemory::Free(base, 0, VirtualMemory::Release);
        return nullptr;
    }
    unsigned char* user = base + dataSize - userSize;
    const Header header{reinterpret_cast<uint64_t>(base), dataSize + page, userSize, Marker};
    // Copied byte by byte, so the header's own alignment is never assumed.
    std::memcpy(user - sizeof(Header), &header, sizeof(Header));
    return user;
}

void* StompAllocator::Reallocate(void* pointer, uint32_t size, uint32_t tag)
{
    if (size == 0) {
        Release(pointer);
        return nullptr;
    }
    if (!pointer)
        return Allocate(size, tag);
    Header header;
    std::memcpy(&header, static_cast<unsigned char*>(pointer) - sizeof(Header), sizeof(Header));
    if (header.Marker != Marker) {
        ReportCorruptBlock("StompAllocator", pointer);
        return nullptr;
    }
    void* grown = Allocate(size, tag);
    if (!grown)
        return nullptr; // the old block stays, as with realloc
    // UserSize is the rounded size, so growing also copies the old block's padding, and shrinking
    // copies only the new size.
    std::memcpy(grown, pointer, std::min<uint64_t>(size, header.UserSize));
    Release(pointer);
    return grown;
}

void StompAllocator::Deallocate(void* pointer, uint32_t)
{
    Release(pointer);
}

void StompAllocator::AlignedDeallocate(void* pointer, uint32_t)
{
    Release(pointer);
}

void StompAllocator::Release(void* pointer)
{
    if (!pointer)
        return;
    Header header;
    std::memcpy(&header, static_cast<unsigned char*>(pointer) - sizeof(Header), sizeof(Header));
    if (header.Marker != Marker) {
        ReportCorruptBlock("StompAllocator", pointer);
        return;
    }
    // Base is the start of the reservation, so one release frees the data pages and the guard page
    // together.
    VirtualMemory::Free(reinterpret_cast<void*>(header.Base), 0, VirtualMemory::Release);
}

} // namespace allocator
