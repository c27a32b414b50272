#pragma once

#include <mirzel/Export.h>

#include <cstddef>

namespace mirzel {

// Host allocation interface. Every allocation of the library goes through the
// allocator handed to IRenderingLibrary::Initialize, from any thread that
// works with the library, so implementations must be thread-safe.
class MIRZEL_API IAllocator {
public:
    IAllocator();
    IAllocator(const IAllocator&);
    IAllocator& operator=(const IAllocator&);

    virtual void* Allocate(size_t size) = 0;
    virtual void* Reallocate(void* pointer, size_t size) = 0;
    virtual void Free(void* pointer) = 0;
    virtual void* AllocateAligned(size_t size, size_t alignment) = 0;
    virtual void FreeAligned(void* pointer) = 0;
    virtual ~IAllocator();
};

} // namespace mirzel
