/*
 * Implements the page-per-block allocator. Reserve takes one address range. Each allocation
 * atomically claims the next page-rounded region from m_Next, commits it, and places the block at
 * the region's end with its Header just in front. Deallocate reads that header back and decommits
 * the region, leaving the addresses reserved. Reallocate always moves the block.
 */
#include "memory/DeterministicAllocator.h"

#include "memory/GuardedBlocks.h"
#include "memory/VirtualMemory.h"

#include <algorithm>
#include <cstring>

namespace allocator {

DeterministicAllocator::~DeterministicAllocator()
{
    if (m_Base != 0)
        VirtualMemory::Free(reinterpret_cast<void*>(m_Base), 0, VirtualMemory::Release);
}

bool DeterministicAllocator::Reserve(void* base, uint64_t size)
{
    // A second Reserve is refused, and the first range is kept.
    if (m_Base != 0)
        return false;
    void* range = VirtualMemory::Allocate(base, size, VirtualMemory::ReadWrite, VirtualMemory::Reserve);
    if (!range)
        return false;
    m_PageSize = VirtualMemory::PageSize();
    m_Base = reinterpret_cast<uintptr_t>(range);
    m_Size = size;
    m_Next.store(m_Base, std::memory_order_relaxed);
    return true;
}

void* DeterministicAllocator::Allocate(uint32_t size, uint32_t tag)
{
    return AlignedAllocate(size, 0, tag);
}

void* DeterministicAllocator::AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t)
{
    const uint32_t blockAlignment = BlockAlignment(alignment);
    // Zero size, an unreserved range, or an alignment that BlockAlignment rejects all give null.
    if (m_Base == 0 || size == 0 || blockAlignment == 0)
        return nullptr;
    const uint64_t userSize = RoundUp(size, blockAlignment);
    // Example: size 100 with alignment 0 gives userSize = RoundUp(100, 16) = 112. With a 4096-byte
    // page, regionSize = RoundUp(112 + 24, 4096) = 4096.
    const uint64_t regionSize = RoundUp(userSize + sizeof(Header), m_PageSize);
    // One atomic step gives concurrent callers disjoint regions.
    const uint64_t region = m_Next.fetch_add(regionSize, std::memory_order_relaxed);
    // m_Next has already advanced even when this fails, so once the range is spent every later
    // call fails here too.
    if (region + regionSize > m_Base + m_Size)
        return nullptr; // spent
    if (!VirtualMemory::Allocate(reinterpret_cast<void*>(region), regionSize, VirtualMemory::ReadWrite,
                                 VirtualMemory::Commit))
        return nullptr;
    // The block ends at its region's end, so an overrun runs straight off the committed pages. Its
    // start stays aligned: region and regionSize are page multiples, and userSize is a multiple of
    // blockAlignment, which is at most a page.
    auto* user = reinterpret_cast<unsigned char*>(region + regionSize - userSize);
    const Header header{region, regionSize, userSize};
    // The header fits in front because regionSize was rounded up from userSize plus the header.
    std::memcpy(user - sizeof(Header), &header, sizeof(Header));
    return user;
}

void* DeterministicAllocator::Reallocate(void* pointer, uint32_t size, uint32_t tag)
{
    if (size == 0) {
        Deallocate(pointer, tag);
        return nullptr;
    }
    if (!pointer)
        return Allocate(size, tag);
    Header header;
    if (!ReadHeader(pointer, header))
        return nullptr;
    // Always a new region: the old one is never grown in place, and its addresses are not reused.
    void* grown = Allocate(size, tag);
    if (!grown)
        return nullptr; // the old block stays, as with realloc
    // Copies at most the old block's rounded size: growing a 100-byte block (UserSize 112) to 300
    // bytes copies 112 bytes.
    std::memcpy(grown, pointer, std::min<uint64_t>(size, header.UserSize));
    Deallocate(pointer, tag);
    return grown;
}

bool DeterministicAllocator::ReadHeader(const void* pointer, Header& header) const
{
    const auto user = reinterpret_cast<uint64_t>(pointer);
    const uint64_t end = m_Base + m_Size;
    // A block from elsewhere is reported without reading in front of it,
    // where nothing need be mapped; a header passes only when its region lies
    // inside the range, so nothing outside it is ever decommitted.
    bool sound = m_Base != 0 && user >= m_Base + sizeof(Header) && user < end;
    if (sound) {
        std::memcpy(&header, static_cast<const unsigned char*>(pointer) - sizeof(Header), sizeof(Header));
        // The last test ties the pointer to its header: the block must end exactly at its region's
        // end, as AlignedAllocate placed it.
        sound = header.RegionBase >= m_Base && header.RegionBase < end && header.RegionBase % m_PageSize == 0 &&
                header.CommittedSize != 0 && header.CommittedSize <= end - header.RegionBase &&
                header.UserSize <= header.CommittedSize &&
                user + header.UserSize == header.RegionBase + header.CommittedSize;
    }
    if (!sound)
        ReportCorruptBlock("DeterministicAllocator", pointer);
    return sound;
}

void DeterministicAllocator::Deallocate(void* pointer, uint32_t)
{
    if (!pointer)
        return;
    Header header;
    if (ReadHeader(pointer, header))
        VirtualMemory::Free(reinterpret_cast<void*>(header.RegionBase), header.CommittedSize, VirtualMemory::Decommit);
}

void DeterministicAllocator::AlignedDeallocate(void* pointer, uint32_t tag)
{
    // Aligned and plain blocks share one layout, so both are freed the same way.
    Deallocate(pointer, tag);
}

} // namespace allocator
