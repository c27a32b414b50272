#pragma once

#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"

#include <mirzel/Allocator.h>

#include <cstdlib>

namespace mirzel::bench {

// The C runtime's heap as the library allocator, with no bookkeeping, so that
// benchmarks measure the containers rather than a test allocator.
class MallocAllocator final : public IAllocator {
public:
    void* Allocate(size_t size) override { return std::malloc(size); }
    void* Reallocate(void* pointer, size_t size) override { return std::realloc(pointer, size); }
    void Free(void* pointer) override { std::free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void FreeAligned(void* pointer) override { std::free(pointer); }
};

// Installs a MallocAllocator as the library allocator for one benchmark and
// frees the idle scratch arenas at the end.
struct InstalledMallocAllocator {
    InstalledMallocAllocator() { SetLibraryAllocator(&Allocator); }
    ~InstalledMallocAllocator()
    {
        ThreadScratchScope::DestroyFreeArenas();
        SetLibraryAllocator(nullptr);
    }
    MallocAllocator Allocator;
};

} // namespace mirzel::bench
