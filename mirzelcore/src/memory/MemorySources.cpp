/*
 * Forwards each memory source's static calls: LibraryMemory goes to the library allocator, and the
 * arena sources go to the calling thread's scope or secondary arena. FrameScratchMemory picks
 * between the two arenas on each call, by whether a secondary arena is installed at that moment.
 */
#include "memory/MemorySources.h"

#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"

namespace mirzel {

void* LibraryMemory::Allocate(size_t size, size_t alignment)
{
    return LibraryAllocate(size, alignment);
}

void LibraryMemory::Free(void* block, size_t alignment)
{
    LibraryFree(block, alignment);
}

void* ScopeArenaMemory::Allocate(size_t size, size_t alignment)
{
    return ThreadScratchArena::Allocate(size, alignment);
}

void* SecondaryArenaMemory::Allocate(size_t size, size_t alignment)
{
    return ThreadScratchArena::AllocateSecondary(size, alignment);
}

void* FrameScratchMemory::Allocate(size_t size, size_t alignment)
{
    if (ThreadScratchArena::GetSecondary())
        return ThreadScratchArena::AllocateSecondary(size, alignment);
    return ThreadScratchArena::Allocate(size, alignment);
}

} // namespace mirzel
