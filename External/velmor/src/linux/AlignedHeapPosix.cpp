#include "AlignedHeap.h"

#include <cstdlib>

namespace velmor::standin {

void* AllocateAlignedBlock(size_t size, size_t alignment)
{
    // posix_memalign wants at least a pointer's alignment.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void FreeAlignedBlock(void* block)
{
    std::free(block);
}

} // namespace velmor::standin
