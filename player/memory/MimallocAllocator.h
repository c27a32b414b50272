#pragma once

#include "memory/MallocAllocator.h"

namespace allocator {

// The mimalloc library's entry points. On Linux it is loaded at run time with
// its symbols kept local: the shared library also defines malloc and free,
// and linking it would move the whole process (the C runtime's users
// included) onto its heap. The Windows build links a static build of it that
// defines no malloc.
struct MimallocFunctions {
    void* (*Malloc)(size_t size);
    void* (*Realloc)(void* pointer, size_t size);
    void (*Free)(void* pointer);
    void* (*MallocAligned)(size_t size, size_t alignment);
    bool (*IsOwned)(const void* pointer); // by the calling thread's heap
};

// The library's functions, or null where it is not available. Loaded once;
// any thread.
const MimallocFunctions* Mimalloc();

// Whether this build leaves mimalloc out on purpose (ThreadSanitizer's, which
// cannot see its heap), rather than failing to find it.
bool MimallocLeftOutOfBuild();

// mimalloc's heap. Only made where Mimalloc() is not null.
class MimallocAllocator : public MallocAllocator {
public:
    explicit MimallocAllocator(const MimallocFunctions& functions)
        : m_Functions(functions)
    {
    }

    void* Allocate(uint32_t size, uint32_t tag) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t tag) override;
    void Deallocate(void* pointer, uint32_t tag) override;
    void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag) override;
    void AlignedDeallocate(void* pointer, uint32_t tag) override;

private:
    const MimallocFunctions& m_Functions;
};

} // namespace allocator
