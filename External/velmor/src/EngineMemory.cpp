/*
 * Sends the engine's memory calls to the host's allocator when one was given, and otherwise to the
 * C heap, where the tags are dropped. Region reservation works only through a host allocator.
 * Churn runs one allocate, grow and free cycle under a single tag.
 */
#include "EngineMemory.h"

#include <cstdlib>
#include <cstring>

namespace velmor::standin {

void* EngineMemory::Allocate(uint32_t size, Memory::Tag tag)
{
    return m_Allocator ? m_Allocator->Allocate(size, tag) : std::malloc(size);
}

void* EngineMemory::Reallocate(void* pointer, uint32_t size, Memory::Tag tag)
{
    return m_Allocator ? m_Allocator->Reallocate(pointer, size, tag) : std::realloc(pointer, size);
}

void EngineMemory::Free(void* pointer, Memory::Tag tag)
{
    if (m_Allocator)
        m_Allocator->Deallocate(pointer, tag);
    else
        std::free(pointer);
}

void* EngineMemory::AlignedAllocate(uint32_t size, uint32_t alignment, Memory::Tag tag)
{
    if (m_Allocator)
        return m_Allocator->AlignedAllocate(size, alignment, tag);
    return std::malloc(size); // the stand-in asks for no more than malloc's alignment
}

void EngineMemory::AlignedFree(void* pointer, Memory::Tag tag)
{
    if (m_Allocator)
        m_Allocator->AlignedDeallocate(pointer, tag);
    else
        std::free(pointer);
}

// Without a host allocator no region is reserved, and callers get null.
void* EngineMemory::ReserveRegion(uint32_t size)
{
    constexpr uint32_t ReadWrite = 3;
    constexpr uint32_t ReserveAndCommit = 3;
    return m_Allocator ? m_Allocator->VirtualAllocate(nullptr, size, ReadWrite, ReserveAndCommit) : nullptr;
}

void EngineMemory::ReleaseRegion(void* region)
{
    constexpr uint32_t Release = 8;
    // A null region or a missing allocator does nothing. Size 0 is passed together with the
    // release flag.
    if (m_Allocator && region)
        m_Allocator->VirtualFree(region, 0, Release);
}

// Goes through Allocate, Reallocate and Free, so the tag and the allocator in use see a full
// cycle: 48 bytes grown to 200.
void EngineMemory::Churn(Memory::Tag tag)
{
    // Writes prove the blocks are usable to their full size.
    auto* block = static_cast<unsigned char*>(Allocate(48, tag));
    if (!block)
        return;
    std::memset(block, 0x5a, 48);
    auto* grown = static_cast<unsigned char*>(Reallocate(block, 200, tag));
    // A failed grow leaves the 48-byte block still owned here, so it is freed before returning.
    if (!grown) {
        Free(block, tag);
        return;
    }
    std::memset(grown, 0xa5, 200);
    Free(grown, tag);
}

} // namespace velmor::standin
