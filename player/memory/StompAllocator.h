#pragma once

#include "memory/MallocAllocator.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace allocator {

// Every block on pages of its own, ending where an inaccessible guard page
// begins: a write past the end faults at once, and freed blocks are unmapped,
// so any use after free faults too. Blocks are aligned to 16 (or the
// requested power of two up to a page); the guard follows the rounded size.
// Debugging runs only: a page and two system calls per block.
class StompAllocator : public MallocAllocator {
public:
    static constexpr uint64_t Marker = 0xDEADBEEFDEADBEEFull;

    // In front of every block, ending at the pointer handed out.
    struct Header {
        uint64_t Base;        // of the whole mapping
        uint64_t MappingSize; // data pages and guard page
        uint64_t UserSize;    // after rounding to the alignment
        uint64_t Marker;
    };

    void* Allocate(uint32_t size, uint32_t tag) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t tag) override;
    void Deallocate(void* pointer, uint32_t tag) override;
    void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag) override;
    void AlignedDeallocate(void* pointer, uint32_t tag) override;

private:
    static void Release(void* pointer);
};

static_assert(sizeof(StompAllocator::Header) == 32);
static_assert(offsetof(StompAllocator::Header, Marker) == 24);
static_assert(std::is_trivially_copyable_v<StompAllocator::Header>);

} // namespace allocator
