/*
 * Forwards the IAllocator calls to the mimalloc entry points it was given, ignoring the tag. Plain
 * and aligned blocks are released by the same Free.
 */
#include "memory/MimallocAllocator.h"

namespace allocator {

void* MimallocAllocator::Allocate(uint32_t size, uint32_t)
{
    return m_Functions.Malloc(size);
}

void* MimallocAllocator::Reallocate(void* pointer, uint32_t size, uint32_t)
{
    return m_Functions.Realloc(pointer, size);
}

void MimallocAllocator::Deallocate(void* pointer, uint32_t)
{
    if (pointer)
        m_Functions.Free(pointer);
}

void* MimallocAllocator::AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t)
{
    // A non-power-of-two alignment is refused here and 0 becomes DefaultAlignment; larger powers
    // of two go to the library unchecked.
    if (alignment != 0 && (alignment & (alignment - 1)) != 0)
        return nullptr;
    return m_Functions.MallocAligned(size, alignment == 0 ? DefaultAlignment : alignment);
}

void MimallocAllocator::AlignedDeallocate(void* pointer, uint32_t)
{
    if (pointer)
        m_Functions.Free(pointer);
}

} // namespace allocator
