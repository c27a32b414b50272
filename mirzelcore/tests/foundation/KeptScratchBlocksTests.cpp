/*
 * Tests a process-wide cache that keeps scratch blocks handed back through GiveBackScratchBlock
 * and reuses them in TakeScratchBlock. The fixture drains the cache before and after each test so
 * no kept block carries over, and the counting allocator from ScratchMemoryTest shows whether a
 * call reached the host allocator. The rules checked are: a kept block serves a request it fits,
 * but only while it stays within twice the request; the cache is bounded in both count and bytes,
 * evicting the oldest block; rewinds in a ThreadScratchArena loop stop reaching the host; and
 * changing the library allocator frees the cache.
 */
#include "ScratchTestSupport.h"

#include "memory/KeptScratchBlocks.h"
#include "memory/ThreadScratchArena.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirzel {
namespace {

using testing::MiB;


class KeptScratchBlocksTest : public testing::ScratchMemoryTest {
protected:
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        DrainKeptScratchBlocks();
    }
    void TearDown() override
    {
        DrainKeptScratchBlocks();
        ScratchMemoryTest::TearDown();
    }
};

TEST_F(KeptScratchBlocksTest, AGivenBackBlockServesTheNextRequestItFits)
{
    const struct {
        size_t Kept;
        size_t Asked;
        bool Served;
    } cases[] = {
        {MiB, MiB, true},
        {3 * MiB + 16, 2 * MiB, true},      // a larger block, within twice the request
        {MiB, MiB + 1, false},              // too small
        {3 * MiB, MiB, false},              // would pin three times what is asked
        {MaxKeptScratchBytes + 1, MiB, false}, // never kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kept);
        size_t size = 0;
        // TakeScratchBlock reports the size it hands out through `size`; with the cache empty that
        // is the asked size.
        void* kept = TakeScratchBlock(c.Kept, size);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(size, c.Kept);
        const size_t frees = m_Allocator.FreeCount();
        GiveBackScratchBlock(kept, size);
        // Giving back skips the free exactly when the block is no larger than MaxKeptScratchBytes,
        // i.e. when it is kept.
        EXPECT_EQ(m_Allocator.FreeCount() == frees, c.Kept <= MaxKeptScratchBytes);

        const uint64_t allocations = m_Allocator.TotalAllocations();
        void* next = TakeScratchBlock(c.Asked, size);
        ASSERT_NE(next, nullptr);
        // Served means the very same pointer with the kept block's full size, and no new host
        // allocation.
        EXPECT_EQ(next == kept && size == c.Kept, c.Served);
        EXPECT_EQ(m_Allocator.TotalAllocations() == allocations, c.Served);
        if (!c.Served) {
            // A fresh block is sized to the request, not to the kept block it refused.
            EXPECT_EQ(size, c.Asked);
        }
        GiveBackScratchBlock(next, size);
        // Draining between cases gives each case an empty cache.
        DrainKeptScratchBlocks();
    }
}

TEST_F(KeptScratchBlocksTest, TheSmallestFittingBlockIsTakenAndTheOldestGoesWhenFull)
{
    std::vector<void*> blocks;
    size_t size = 0;
    for (size_t i = 0; i < MaxKeptScratchBlocks + 1; ++i) {
        // Block 1 is the only 1 MiB block; the others are 1.5 MiB and would also fit a 1 MiB
        // request, so getting block 1 back shows the smallest fit is chosen.
        blocks.push_back(TakeScratchBlock(i == 1 ? MiB : MiB + MiB / 2, size));
        ASSERT_NE(blocks.back(), nullptr);
    }
    const size_t frees = m_Allocator.FreeCount();
    // All blocks are given back in order, one more than the cache can hold.
    for (void* block : blocks)
        GiveBackScratchBlock(block, block == blocks[1] ? MiB : MiB + MiB / 2);
    // One too many: the first given back went to the host.
    EXPECT_EQ(KeptScratchBlockCount(), MaxKeptScratchBlocks);
    ASSERT_EQ(m_Allocator.FreeCount(), frees + 1);
    EXPECT_EQ(m_Allocator.Freed().back(), blocks[0]);

    EXPECT_EQ(TakeScratchBlock(MiB, size), blocks[1]);
    EXPECT_EQ(size, MiB);
    GiveBackScratchBlock(blocks[1], size);

    // The bytes are bounded too: a block of the whole budget evicts the rest.
    void* whole = TakeScratchBlock(MaxKeptScratchBytes, size);
    ASSERT_NE(whole, nullptr);
    GiveBackScratchBlock(whole, size);
    EXPECT_EQ(KeptScratchBlockCount(), 1u);
}

// A loop that takes and rewinds several MiB of scratch per item (a path's
// tessellation) asks the host for its blocks once, not per item.
TEST_F(KeptScratchBlocksTest, RewindsInALoopLeaveTheHostAllocatorAlone)
{
    ThreadScratchArena* arena = ThreadScratchArena::Create();
    ASSERT_NE(arena, nullptr);
    uint64_t allocations = 0;
    size_t frees = 0;
    // Item 0 fills the cache; the counters are read from item 1 on, so the later items must
    // neither allocate nor free.
    for (int item = 0; item < 20; ++item) {
        if (item == 1) {
            allocations = m_Allocator.TotalAllocations();
            frees = m_Allocator.FreeCount();
        }
        const uint64_t marker = arena->GetPosition();
        for (int piece = 0; piece < 4; ++piece)
            ASSERT_NE(arena->AllocateAligned(MiB - 64, 16), nullptr);
        ASSERT_NE(arena->AllocateAligned(2 * MiB, 16), nullptr);
        // Rewinding to the marker taken at the item's start releases everything the item took.
        arena->Rewind(marker);
    }
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations);
    EXPECT_EQ(m_Allocator.FreeCount(), frees);
    ThreadScratchArena::Destroy(arena);
}

TEST_F(KeptScratchBlocksTest, ChangingTheAllocatorGivesTheKeptBlocksBack)
{
    const size_t outstanding = m_Allocator.Outstanding();
    size_t size = 0;
    GiveBackScratchBlock(TakeScratchBlock(MiB, size), size);
    // The kept block is still outstanding in the allocator it came from.
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding + 1);

    testing::TrackingAllocator other;
    // Switching allocators must hand every kept block back to its own allocator, so none is freed
    // through the wrong one.
    SetLibraryAllocator(&other);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
    EXPECT_EQ(KeptScratchBlockCount(), 0u);
    GiveBackScratchBlock(TakeScratchBlock(MiB, size), size);
    // The new block comes from the new allocator, and switching back frees it there.
    EXPECT_EQ(other.TotalAllocations(), 1u);
    SetLibraryAllocator(&m_Allocator);
    EXPECT_EQ(other.Outstanding(), 0u);
}

} // namespace
} // namespace mirzel
