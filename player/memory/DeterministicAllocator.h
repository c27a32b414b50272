#pragma once

#include "memory/MallocAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace allocator {

// Hands out every block from one reserved range, each on pages of its own,
// at ever-rising addresses that are never reused: the same run gives the same
// addresses every time. Blocks are aligned to 16 (or the requested power of
// two up to a page). Debugging runs only: a page and a system call or two per
// block, and the address range is spent as blocks come.
class DeterministicAllocator : public MallocAllocator {
public:
    // 64 TiB at 16 TiB.
    static constexpr uint64_t DefaultBase = 0x100000000000ull;
    static constexpr uint64_t DefaultSize = 0x400000000000ull;

    // In front of every block, ending at the pointer handed out.
    struct Header {
        uint64_t RegionBase;    // committed region
        uint64_t CommittedSize; // of that region
        uint64_t UserSize;      // after rounding to the alignment
    };

    DeterministicAllocator() = default;
    // Releases the range.
    ~DeterministicAllocator() override;
    DeterministicAllocator(const DeterministicAllocator&) = delete;
    DeterministicAllocator& operator=(const DeterministicAllocator&) = delete;

    // Reserves the range (base null: wherever the system likes, for tests).
    // False, with nothing reserved, when the system refuses; the system's
    // text for it is then in VirtualMemory::LastErrorText.
    bool Reserve(void* base, uint64_t size);
    bool IsReserved() const { return m_Base != 0; }
    uintptr_t Base() const { return m_Base; }

    // Null until the range is reserved, and once it is spent.
    void* Allocate(uint32_t size, uint32_t tag) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t tag) override;
    void Deallocate(void* pointer, uint32_t tag) override;
    void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag) override;
    void AlignedDeallocate(void* pointer, uint32_t tag) override;

private:
    // The block's header, false (reported) when it cannot be this allocator's.
    bool ReadHeader(const void* pointer, Header& header) const;

    uintptr_t m_Base = 0;
    uint64_t m_Size = 0;
    std::atomic<uint64_t> m_Next{0};
    uint64_t m_PageSize = 0;
};

static_assert(sizeof(DeterministicAllocator::Header) == 24);
static_assert(std::is_trivially_copyable_v<DeterministicAllocator::Header>);

} // namespace allocator
