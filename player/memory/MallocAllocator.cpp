/*
 * The C runtime heap behind velmor::IAllocator. The tag argument is ignored throughout, aligned
 * blocks go through Platform::AlignedMalloc and AlignedFree, and the virtual-memory calls pass
 * straight to VirtualMemory.
 */
#include "memory/MallocAllocator.h"

#include "memory/PlatformMemory.h"
#include "memory/VirtualMemory.h"

#include <cstdlib>

namespace allocator {

void* MallocAllocator::Allocate(uint32_t size, uint32_t)
{
    return std::malloc(size);
}

void* MallocAllocator::Reallocate(void* pointer, uint32_t size, uint32_t)
{
    return std::realloc(pointer, size);
}

void MallocAllocator::Deallocate(void* pointer, uint32_t)
{
    std::free(pointer);
}

void* MallocAllocator::AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t)
{
    // Alignment 0 becomes DefaultAlignment (16); any other value is passed to
    // Platform::AlignedMalloc without a check here.
    return Platform::AlignedMalloc(size, alignment == 0 ? DefaultAlignment : alignment);
}

void MallocAllocator::AlignedDeallocate(void* pointer, uint32_t)
{
    if (pointer)
        Platform::AlignedFree(pointer);
}

void* MallocAllocator::VirtualAllocate(void* address, uint32_t size, uint32_t protection, uint32_t flags)
{
    return VirtualMemory::Allocate(address, size, protection, flags);
}

bool MallocAllocator::VirtualFree(void* address, uint32_t size, uint32_t kind)
{
    return VirtualMemory::Free(address, size, kind);
}

} // namespace allocator
