/*
 * Holds the process-wide back-end allocator, a pointer that starts at a static
 * StandardBackendAllocator and is swapped by SetBackendAllocator; the free functions route
 * back-end allocations through it.
 */
#include "common/BackendAllocator.h"

#include <cstdlib>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace mirzel {

namespace {
StandardBackendAllocator g_StandardAllocator;
IBackendAllocator* g_Allocator = &g_StandardAllocator;
} // namespace

void* StandardBackendAllocator::Allocate(uint64_t size)
{
    return std::malloc(size_t(size));
}

void StandardBackendAllocator::Deallocate(void* memory)
{
    std::free(memory);
}

void* StandardBackendAllocator::AlignedAllocate(uint64_t alignment, uint64_t size)
{
#if defined(_WIN32)
    return _aligned_malloc(size_t(size), size_t(alignment));
#else
    // aligned_alloc wants a size that is a multiple of the alignment.
    const uint64_t rounded = alignment ? (size + alignment - 1) / alignment * alignment : size;
    return std::aligned_alloc(size_t(alignment), size_t(rounded));
#endif
}

void StandardBackendAllocator::AlignedDeallocate(void* memory)
{
#if defined(_WIN32)
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

void SetBackendAllocator(IBackendAllocator* allocator)
{
    g_Allocator = allocator ? allocator : &g_StandardAllocator;
}

IBackendAllocator& GetBackendAllocator()
{
    return *g_Allocator;
}

void* BackendAllocate(uint64_t size)
{
    return g_Allocator->Allocate(size);
}

void BackendDeallocate(void* memory)
{
    // Null is dropped here, so an installed allocator gets no null through this path.
    if (memory)
        g_Allocator->Deallocate(memory);
}

} // namespace mirzel
