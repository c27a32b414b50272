#pragma once

#include "GlobalNewCounter.h"

#include <mirzel/Allocator.h>
#include <mirzel/testing/CountingAllocator.h>

namespace mirzel::testing {

// The host's allocator for the heap tests: counted blocks, its own
// bookkeeping left out of the C++ heap count.
class UncountedHostAllocator final : public IAllocator {
public:
    void* Allocate(size_t size) override
    {
        const UncountedScope host;
        return Blocks.Allocate(size);
    }
    void* Reallocate(void* pointer, size_t size) override
    {
        const UncountedScope host;
        return Blocks.Reallocate(pointer, size);
    }
    void Free(void* pointer) override
    {
        const UncountedScope host;
        Blocks.Free(pointer);
    }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        const UncountedScope host;
        return Blocks.AllocateAligned(size, alignment);
    }
    void FreeAligned(void* pointer) override
    {
        const UncountedScope host;
        Blocks.FreeAligned(pointer);
    }

    CountingAllocator Blocks;
};

} // namespace mirzel::testing
