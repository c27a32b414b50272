#pragma once

#include <velmor/Interfaces.h>

#include <cstdint>

namespace velmor::standin {

// The stand-in's allocations: through the host's allocator when the library
// was given one, else the C runtime's heap. Any thread.
class EngineMemory {
public:
    explicit EngineMemory(IAllocator* allocator)
        : m_Allocator(allocator)
    {
    }

    void* Allocate(uint32_t size, Memory::Tag tag);
    void* Reallocate(void* pointer, uint32_t size, Memory::Tag tag);
    void Free(void* pointer, Memory::Tag tag);
    void* AlignedAllocate(uint32_t size, uint32_t alignment, Memory::Tag tag);
    void AlignedFree(void* pointer, Memory::Tag tag);
    // A reserved and committed region, or null without a host allocator.
    void* ReserveRegion(uint32_t size);
    void ReleaseRegion(void* region);

    // One short-lived block of that tag, as engine work makes them.
    void Churn(Memory::Tag tag);

private:
    IAllocator* m_Allocator;
};

} // namespace velmor::standin
