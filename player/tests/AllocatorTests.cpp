/*
 * Tests for the player's allocators. The stomp allocator puts a header just before each block and
 * ends the block's rounded size exactly where a guard page begins. The deterministic allocator
 * hands out 4 KiB regions from a reserved range in ascending order and never reuses an address.
 * The malloc and mimalloc allocators and the ICU memory hooks are also covered. Death tests check
 * that an overrun, a use after free or a corrupt header ends the process; under wine they are
 * skipped.
 */
#include "memory/DeterministicAllocator.h"
#include "memory/IcuMemoryFunctions.h"
#include "memory/MimallocAllocator.h"
#include "memory/StompAllocator.h"
#include "memory/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

using allocator::DeterministicAllocator;
using allocator::StompAllocator;

constexpr uint32_t Tag = velmor::Memory::MT_DOM;

// Copies out the header stored just before the user pointer. memcpy makes no assumption about how
// those bytes are aligned or typed.
StompAllocator::Header StompHeader(const void* block)
{
    StompAllocator::Header header;
    std::memcpy(&header, static_cast<const unsigned char*>(block) - sizeof(header), sizeof(header));
    return header;
}

// Each case is a requested size and the number of 4 KiB data pages expected before the guard page.
struct StompSizeCase {
    uint32_t Size;
    uint32_t DataPages;
};

class StompSizes : public ::testing::TestWithParam<StompSizeCase> {};

TEST_P(StompSizes, BlocksEndWhereTheGuardPageBegins)
{
    StompAllocator stomp;
    auto* block = static_cast<unsigned char*>(stomp.Allocate(GetParam().Size, Tag));
    ASSERT_NE(block, nullptr);
    // Sizes round up to a multiple of 16: 1 gives 16, 4065 gives 4080.
    const uint32_t rounded = (GetParam().Size + 15) / 16 * 16;
    const StompAllocator::Header header = StompHeader(block);
    EXPECT_EQ(header.Marker, StompAllocator::Marker);
    EXPECT_EQ(header.UserSize, rounded);
    // The mapping is the data pages plus one guard page. 4064 rounds to itself and fits with its
    // header in one data page, while 4065 rounds to 4080 and needs two, so three pages in all.
    EXPECT_EQ(header.MappingSize, (GetParam().DataPages + 1) * 4096ull);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(block) + rounded) % 4096, 0u);
    // The user bytes end exactly where the data pages end, so the first byte past the rounded size
    // lies on the guard page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) + rounded - header.Base, GetParam().DataPages * 4096ull);
    // Writing every rounded byte must not fault, because the whole rounded size belongs to the
    // block.
    std::memset(block, 0xcd, rounded);
    stomp.Deallocate(block, Tag);
}

INSTANTIATE_TEST_SUITE_P(Stomp, StompSizes,
                         ::testing::Values(StompSizeCase{1, 1}, StompSizeCase{16, 1}, StompSizeCase{4064, 1},
                                           StompSizeCase{4065, 2}, StompSizeCase{8160, 2}));

TEST(StompAllocator, ZeroBytesAndImpossibleAlignmentsGiveNull)
{
    StompAllocator stomp;
    // A zero-byte request gives null. Alignment 48, which is not a power of two, is refused, and
    // so is 8192. Freeing null is accepted and does nothing.
    EXPECT_EQ(stomp.Allocate(0, Tag), nullptr);
    EXPECT_EQ(stomp.AlignedAllocate(16, 48, Tag), nullptr);
    EXPECT_EQ(stomp.AlignedAllocate(16, 8192, Tag), nullptr);
    stomp.Deallocate(nullptr, Tag);
}

TEST(StompAllocator, AlignedBlocksKeepTheirAlignment)
{
    StompAllocator stomp;
    // 4096 is the largest alignment tried here, since 8192 gives null in the test above.
    for (uint32_t alignment : {32u, 256u, 4096u}) {
        void* block = stomp.AlignedAllocate(100, alignment, Tag);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        stomp.AlignedDeallocate(block, Tag);
    }
}

TEST(StompAllocator, ReallocateToZeroSmallerAndLarger)
{
    StompAllocator stomp;
    auto* block = static_cast<unsigned char*>(stomp.Allocate(64, Tag));
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<unsigned char>(i);

    // Shrinking records 32 in the header and keeps the first 32 bytes.
    auto* smaller = static_cast<unsigned char*>(stomp.Reallocate(block, 32, Tag));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(StompHeader(smaller).UserSize, 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(smaller[i], i);

    // Growing to 5000 spans two data pages, keeps the old contents and leaves the last requested
    // byte writable.
    auto* larger = static_cast<unsigned char*>(stomp.Reallocate(smaller, 5000, Tag));
    ASSERT_NE(larger, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(larger[i], i);
    larger[4999] = 1;

    // Reallocating to size 0 returns null, and reallocating null allocates a fresh block as
    // Allocate would.
    EXPECT_EQ(stomp.Reallocate(larger, 0, Tag), nullptr);
    void* fresh = stomp.Reallocate(nullptr, 10, Tag);
    EXPECT_NE(fresh, nullptr);
    stomp.Deallocate(fresh, Tag);
}

// Under wine a faulting or aborting death-test child starts wine's debugger
// and never ends; those runs check the layout only.
#if defined(_WIN32)
constexpr bool DeathTestsHang = true;
#else
constexpr bool DeathTestsHang = false;
#endif

class StompDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp covers every test on this fixture, including the
        // deterministic-allocator death test further down.
        if (DeathTestsHang)
            GTEST_SKIP() << "death tests hang under wine";
    }
};

TEST_F(StompDeathTest, AWritePastTheEndFaults)
{
    StompAllocator stomp;
    // volatile stops the compiler from dropping or moving the writes that the death test must see
    // performed.
    auto* block = static_cast<volatile unsigned char*>(stomp.Allocate(20, Tag));
    block[31] = 1; // the rounded size is still the block's
    // A 20-byte request rounds to 32, so offset 32 is the first byte of the guard page.
    EXPECT_DEATH(block[32] = 1, "");
    stomp.Deallocate(const_cast<unsigned char*>(block), Tag);
}

TEST_F(StompDeathTest, AUseAfterFreeFaults)
{
    StompAllocator stomp;
    auto* block = static_cast<volatile unsigned char*>(stomp.Allocate(20, Tag));
    // Freed and touched with nothing between: a mapping made meanwhile could
    // take the freed pages' addresses.
    EXPECT_DEATH(
        {
            stomp.Deallocate(const_cast<unsigned char*>(block), Tag);
            block[0] = 1;
        },
        "");
    // Only the death-test child freed the block, so the parent still owns it and frees it here.
    stomp.Deallocate(const_cast<unsigned char*>(block), Tag);
}

TEST_F(StompDeathTest, ACorruptHeaderAbortsWithoutReleasing)
{
    StompAllocator stomp;
    auto* block = static_cast<unsigned char*>(stomp.Allocate(20, Tag));
    block[-1] ^= 0xff; // the marker's last byte
    EXPECT_DEATH(stomp.Deallocate(block, Tag), "header of block .* is corrupt");
    // Restoring the marker lets the parent release the block normally.
    block[-1] ^= 0xff;
    stomp.Deallocate(block, Tag);
}

// A 256 MiB range, used by most deterministic-allocator tests.
constexpr uint64_t TestRangeSize = 256ull << 20;

TEST(DeterministicAllocator, NothingIsHandedOutBeforeTheRangeIsReserved)
{
    DeterministicAllocator unique;
    // Until Reserve succeeds there is no range, so every allocation gives null.
    EXPECT_EQ(unique.Allocate(16, Tag), nullptr);
}

TEST(DeterministicAllocator, AddressesAscendOneRegionApartAndAreNeverReused)
{
    DeterministicAllocator unique;
    ASSERT_TRUE(unique.Reserve(nullptr, TestRangeSize));
    auto* first = static_cast<unsigned char*>(unique.Allocate(100, Tag));
    auto* second = static_cast<unsigned char*>(unique.Allocate(100, Tag));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each block gets its own 4 KiB region, so two 100-byte blocks lie exactly 4096 bytes apart.
    EXPECT_EQ(second - first, 4096);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    // 112 is 100 rounded up to 16, and the whole rounded size is writable.
    std::memset(first, 1, 112);

    unique.Deallocate(first, Tag);
    void* previous = second;
    // Freed addresses are never handed out again: each later block lies above the one before it
    // and never at first.
    for (int i = 0; i < 20; ++i) {
        void* next = unique.Allocate(100, Tag);
        ASSERT_GT(next, previous);
        EXPECT_NE(next, first);
        previous = next;
    }
}

TEST(DeterministicAllocator, AFreshRangeGivesTheSameSequence)
{
    // Mixed sizes, some spanning more than one region, with the even sizes freed at once. Two
    // fresh ranges must give the same offsets from Base.
    const std::vector<uint32_t> sizes = {1, 4000, 4073, 16, 9000, 64};
    std::vector<std::vector<uint64_t>> offsets(2);
    for (std::vector<uint64_t>& run : offsets) {
        DeterministicAllocator unique;
        ASSERT_TRUE(unique.Reserve(nullptr, TestRangeSize));
        for (uint32_t size : sizes) {
            void* block = unique.Allocate(size, Tag);
            run.push_back(reinterpret_cast<uintptr_t>(block) - unique.Base());
            if (size % 2 == 0)
                unique.Deallocate(block, Tag);
        }
    }
    EXPECT_EQ(offsets[0], offsets[1]);
}

TEST(DeterministicAllocator, ConcurrentBlocksNeverOverlap)
{
    DeterministicAllocator unique;
    ASSERT_TRUE(unique.Reserve(nullptr, TestRangeSize));
    std::vector<std::vector<std::pair<uintptr_t, uintptr_t>>> blocks(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < blocks.size(); ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < 100; ++i) {
                // Sizes range from 1 to 6000 and differ from thread to thread and from step to
                // step.
                const uint32_t size = 1 + (i * 37 + static_cast<uint32_t>(t) * 1000) % 6000;
                auto* block = static_cast<unsigned char*>(unique.Allocate(size, Tag));
                if (!block)
                    return;
                std::memset(block, static_cast<int>(t), size);
                // Each range starts at the header in front of the block, so a header must not
                // overlap another block either.
                blocks[t].emplace_back(reinterpret_cast<uintptr_t>(block) - sizeof(DeterministicAllocator::Header),
                                       reinterpret_cast<uintptr_t>(block) + size);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::pair<uintptr_t, uintptr_t>> all;
    for (const auto& list : blocks) {
        // Every thread got all 100 of its blocks, so the range never ran out.
        EXPECT_EQ(list.size(), 100u);
        all.insert(all.end(), list.begin(), list.end());
    }
    // Once the ranges are sorted by start, no overlap means each end is at or below the next
    // start.
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(all[i - 1].second, all[i].first);
}

TEST(DeterministicAllocator, ASpentRangeGivesNull)
{
    DeterministicAllocator unique;
    // Three regions' worth: three small blocks fit, and a fourth of any size does not.
    ASSERT_TRUE(unique.Reserve(nullptr, 3 * 4096));
    EXPECT_NE(unique.Allocate(10, Tag), nullptr);
    EXPECT_NE(unique.Allocate(10, Tag), nullptr);
    EXPECT_NE(unique.Allocate(10, Tag), nullptr);
    EXPECT_EQ(unique.Allocate(10, Tag), nullptr);
    EXPECT_EQ(unique.Allocate(4000, Tag), nullptr);
}

TEST(DeterministicAllocator, ReallocateCopiesAndMovesOn)
{
    DeterministicAllocator unique;
    ASSERT_TRUE(unique.Reserve(nullptr, TestRangeSize));
    auto* block = static_cast<unsigned char*>(unique.Allocate(40, Tag));
    std::memset(block, 9, 40);
    // Growing to 8000 moves the block to a higher address and copies the first 40 bytes.
    auto* grown = static_cast<unsigned char*>(unique.Reallocate(block, 8000, Tag));
    ASSERT_GT(grown, block);
    EXPECT_EQ(std::count(grown, grown + 40, 9), 40);
    EXPECT_EQ(unique.Reallocate(grown, 0, Tag), nullptr);
}

// This test uses the stomp death-test fixture only so that it is skipped under wine.
TEST_F(StompDeathTest, DeterministicBlocksFromElsewhereOrWithCorruptHeadersAbort)
{
    namespace vm = allocator::VirtualMemory;
    DeterministicAllocator unique;
    ASSERT_TRUE(unique.Reserve(nullptr, TestRangeSize));
    // A block from elsewhere with nothing readable in front of it.
    const size_t page = vm::PageSize();
    // Two pages are reserved without access and only the second is committed, so nothing in front
    // of mapping+page can be read. The expected outcome is still the corrupt-header abort, not a
    // fault.
    auto* mapping = static_cast<unsigned char*>(vm::Allocate(nullptr, 2 * page, vm::NoAccess, vm::Reserve));
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(vm::Allocate(mapping + page, page, vm::ReadWrite, vm::Commit), nullptr);
    EXPECT_DEATH(unique.Deallocate(mapping + page, Tag), "header of block .* is corrupt");
    EXPECT_TRUE(vm::Free(mapping, 0, vm::Release));

    auto* block = static_cast<unsigned char*>(unique.Allocate(100, Tag));
    ASSERT_NE(block, nullptr);
    DeterministicAllocator::Header header;
    std::memcpy(&header, block - sizeof(header), sizeof(header));
    // Consistent with the block's address, but its region lies past the range.
    const DeterministicAllocator::Header outside{header.RegionBase + TestRangeSize,
                                                 header.CommittedSize - TestRangeSize, header.UserSize};
    std::memcpy(block - sizeof(header), &outside, sizeof(header));
    EXPECT_DEATH(unique.Deallocate(block, Tag), "header of block .* is corrupt");
    // Restoring the real header lets the block be freed normally.
    std::memcpy(block - sizeof(header), &header, sizeof(header));
    unique.Deallocate(block, Tag);
}

TEST(DeterministicAllocator, ATakenRangeIsNotReserved)
{
    // Taking the range first makes Reserve at that address fail and leaves the allocator
    // unreserved.
    void* taken = allocator::VirtualMemory::Allocate(nullptr, TestRangeSize, allocator::VirtualMemory::ReadWrite,
                                                     allocator::VirtualMemory::Reserve);
    ASSERT_NE(taken, nullptr);
    DeterministicAllocator unique;
    EXPECT_FALSE(unique.Reserve(taken, TestRangeSize));
    EXPECT_FALSE(unique.IsReserved());
    EXPECT_TRUE(allocator::VirtualMemory::Free(taken, 0, allocator::VirtualMemory::Release));
}

TEST(MallocAllocators, OnlyMimallocBlocksAreMimallocs)
{
    // Mimalloc() gives null when the build has no mimalloc, and the test is then skipped.
    const allocator::MimallocFunctions* mimalloc = allocator::Mimalloc();
    if (!mimalloc)
        GTEST_SKIP() << "no mimalloc in this build";
    allocator::MallocAllocator plain;
    allocator::MimallocAllocator mi(*mimalloc);
    void* plainBlock = plain.Allocate(100, Tag);
    void* miBlock = mi.Allocate(100, Tag);
    void* miAligned = mi.AlignedAllocate(100, 64, Tag);
    // IsOwned tells mimalloc blocks from malloc ones, and aligned mimalloc blocks count as owned
    // too.
    EXPECT_FALSE(mimalloc->IsOwned(plainBlock));
    EXPECT_TRUE(mimalloc->IsOwned(miBlock));
    EXPECT_TRUE(mimalloc->IsOwned(miAligned));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(miAligned) % 64, 0u);
    plain.Deallocate(plainBlock, Tag);
    mi.Deallocate(miBlock, Tag);
    mi.AlignedDeallocate(miAligned, Tag);
}

TEST(MallocAllocators, AlignedBlocksAndNulls)
{
    allocator::MallocAllocator plain;
    // Alignment 0 is accepted and still gives 16-byte alignment. Alignment 24, not a power of two,
    // gives null.
    void* block = plain.AlignedAllocate(10, 0, Tag);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    plain.AlignedDeallocate(block, Tag);
    EXPECT_EQ(plain.AlignedAllocate(10, 24, Tag), nullptr);
    plain.AlignedDeallocate(nullptr, Tag);
    plain.Deallocate(nullptr, Tag);
}

// Remembers the tags and sizes it is asked for.
class TagRecorder final : public allocator::MallocAllocator {
public:
    void* Allocate(uint32_t size, uint32_t tag) override
    {
        Tags.push_back(tag);
        return MallocAllocator::Allocate(size, tag);
    }
    void* Reallocate(void* pointer, uint32_t size, uint32_t tag) override
    {
        Tags.push_back(tag);
        return MallocAllocator::Reallocate(pointer, size, tag);
    }
    void Deallocate(void* pointer, uint32_t tag) override
    {
        Tags.push_back(tag);
        MallocAllocator::Deallocate(pointer, tag);
    }
    std::vector<uint32_t> Tags;
};

TEST(IcuMemoryFunctions, RunUnderTheSystemTagAndRefuseSizesPast32Bits)
{
    TagRecorder recorder;
    void* block = allocator::IcuAllocate(&recorder, 10);
    block = allocator::IcuReallocate(&recorder, block, 20);
    allocator::IcuFree(&recorder, block);
    // Each of the three ICU hooks forwards to the allocator with tag 2.
    EXPECT_EQ(recorder.Tags, (std::vector<uint32_t>{2, 2, 2}));

    // One past the largest 32-bit value. The allocator interface takes uint32_t sizes, so the
    // hooks must return null without forwarding.
    const size_t huge = size_t{std::numeric_limits<uint32_t>::max()} + 1;
    EXPECT_EQ(allocator::IcuAllocate(&recorder, huge), nullptr);
    void* kept = allocator::IcuAllocate(&recorder, 8);
    EXPECT_EQ(allocator::IcuReallocate(&recorder, kept, huge), nullptr);
    allocator::IcuFree(&recorder, kept);
    // Five entries: the three above plus the allocate and the free of kept. The huge allocate and
    // reallocate add none.
    EXPECT_EQ(recorder.Tags.size(), 5u) << "nothing forwarded for the huge sizes";
}

} // namespace
