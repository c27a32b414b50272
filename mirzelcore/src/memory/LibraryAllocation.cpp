/*
 * Holds the host allocator in one atomic pointer and routes the library's allocations through it,
 * using the aligned calls only for alignments above malloc's. Installing a different allocator
 * first drains the recycled and kept-block caches, which hold memory from the previous one.
 */
#include "memory/LibraryAllocation.h"

#include "memory/KeptScratchBlocks.h"
#include "memory/RecycledBlocks.h"

#include <atomic>
#include <cstdio>

namespace mirzel {
namespace {

std::atomic<IAllocator*> g_Allocator{nullptr};

// The host allocator's plain Allocate gives malloc alignment.
constexpr size_t PlainAlignment = alignof(std::max_align_t);

} // namespace

IAllocator* GetLibraryAllocator()
{
    return g_Allocator.load(std::memory_order_acquire);
}

void SetLibraryAllocator(IAllocator* allocator)
{
    // Kept blocks belong to the allocator that made them.
    if (allocator != GetLibraryAllocator()) {
        // The drains run before the store, while GetLibraryAllocator still returns the old
        // allocator that their frees use.
        DrainRecycledBlocks();
        DrainKeptScratchBlocks();
    }
    g_Allocator.store(allocator, std::memory_order_release);
}

void ReportLibraryNotInitialized(const char* entryPoint)
{
    std::fprintf(stderr, "%s called while the library is not initialized!\n", entryPoint);
    std::fflush(stderr);
}

void* LibraryAllocate(size_t size, size_t alignment)
{
    IAllocator* allocator = GetLibraryAllocator();
    if (!allocator)
        return nullptr;
    // Where max_align_t aligns to 16, alignment 32 takes AllocateAligned and 8 takes Allocate.
    // LibraryFree must get the same alignment so that the matching free is chosen.
    return alignment > PlainAlignment ? allocator->AllocateAligned(size, alignment) : allocator->Allocate(size);
}

void LibraryFree(void* pointer, size_t alignment)
{
    IAllocator* allocator = GetLibraryAllocator();
    if (!allocator || !pointer)
        return;
    if (alignment > PlainAlignment)
        allocator->FreeAligned(pointer);
    else
        allocator->Free(pointer);
}

} // namespace mirzel
