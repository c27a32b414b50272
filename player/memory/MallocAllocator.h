#pragma once

#include <velmor/Interfaces.h>

// The engine's allocators. Each implements velmor::IAllocator for every
// thread at once; none looks at the memory tag (the tracker does).
namespace allocator {

// The C runtime's heap. Also the base of the others: its virtual-memory
// operations are everyone's.
class MallocAllocator : public velmor::IAllocator {
public:
    void* Allocate(uint32_t size, uint32_t tag) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t tag) override;
    void Deallocate(void* pointer, uint32_t tag) override;
    // Alignment 0 means malloc's (16); otherwise a power of two, else null.
    void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag) override;
    void AlignedDeallocate(void* pointer, uint32_t tag) override;
    void* VirtualAllocate(void* address, uint32_t size, uint32_t protection, uint32_t flags) override;
    bool VirtualFree(void* address, uint32_t size, uint32_t kind) override;
};

// What every block of the engine is aligned to, as malloc aligns.
constexpr uint32_t DefaultAlignment = 16;

} // namespace allocator
