/*
 * Maps the aligned block helpers onto the C runtime's _aligned_malloc and _aligned_free.
 */
#include "AlignedHeap.h"

#include <malloc.h>

namespace velmor::standin {

void* AllocateAlignedBlock(size_t size, size_t alignment)
{
    return _aligned_malloc(size, alignment);
}

void FreeAlignedBlock(void* block)
{
    _aligned_free(block);
}

} // namespace velmor::standin
