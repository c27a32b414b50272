/*
 * Tests ThreadScratchArena directly, with arenas made by Create and freed by Destroy, while the
 * fixture's counting allocator records every allocation and free. The expected layout is a block
 * list of 24-byte entries and 1 MiB default blocks. A request that does not fit gets a block of
 * its own sized to the request plus its alignment, and the next small request opens a further
 * block. Rewind and Recycle do not free blocks at once: they hand them to the kept-block list, and
 * only DrainKeptScratchBlocks frees them, which the tests call before counting frees. Recycle also
 * keeps default-sized blocks within a retained entry count and resets the position to 0.
 */
#include "ScratchTestSupport.h"

#include "memory/KeptScratchBlocks.h"
#include "memory/ScratchBlockRewind.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace mirzel {
namespace {

using testing::MiB;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;


// Lets a unique_ptr free the arena through Destroy, so an arena is released even when an ASSERT
// leaves a test early.
struct ArenaDeleter {
    void operator()(ThreadScratchArena* arena) const { ThreadScratchArena::Destroy(arena); }
};
using ArenaPtr = std::unique_ptr<ThreadScratchArena, ArenaDeleter>;

class ThreadScratchArenaTest : public testing::ScratchMemoryTest {
protected:
    ArenaPtr Create(uint64_t blockSize = ThreadScratchArena::DefaultBlockSize,
                    uint32_t entries = ThreadScratchArena::DefaultBlockEntries)
    {
        return ArenaPtr(ThreadScratchArena::Create(blockSize, entries));
    }
};

TEST_F(ThreadScratchArenaTest, ANewArenaHasSixtyFourEntriesAndOneBlockOfOneMebibyte)
{
    // Only allocations made after this point belong to the new arena; the fixture may have
    // allocated earlier.
    const size_t earlier = m_Allocator.PlainSizes().size();
    ArenaPtr arena = Create();
    ASSERT_TRUE(arena);
    EXPECT_EQ(arena->BlockSize(), MiB);
    EXPECT_EQ(arena->BlockEntryCount(), 64u);
    EXPECT_EQ(arena->Block(0).Size, MiB);
    EXPECT_NE(arena->Block(0).Address, nullptr);
    for (uint32_t i = 1; i < 64; ++i)
        EXPECT_EQ(arena->Block(i).Address, nullptr) << i;
    // The block list (64 entries of 24 bytes) and the first block.
    const std::vector<size_t> sizes = m_Allocator.PlainSizes();
    // Creation allocates in order: the 64-entry list of 24 bytes each, then the first 1 MiB block.
    EXPECT_THAT(std::vector<size_t>(sizes.begin() + long(earlier), sizes.end()), ElementsAre(64u * 24u, MiB));
    EXPECT_EQ(arena->GetPosition(), 0u);
}

TEST_F(ThreadScratchArenaTest, AlignedAllocationsOnAFreshArena)
{
    ArenaPtr arena = Create();
    auto* first = static_cast<uint8_t*>(arena->AllocateAligned(8, 16));
    auto* second = static_cast<uint8_t*>(arena->AllocateAligned(8, 16));
    ASSERT_NE(first, nullptr);
    // The first request's 8 bytes are padded out to the next 16-byte boundary, so the second
    // starts 16 bytes later.
    EXPECT_EQ(second - first, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
    auto* third = static_cast<uint8_t*>(arena->AllocateAligned(1, 1));
    // Alignment 1 needs no padding, so the third request starts right after the second's 8 bytes.
    EXPECT_EQ(third - second, 8);
}

TEST_F(ThreadScratchArenaTest, ALargeRequestGetsABlockOfItsOwnAndTheNextSmallOneAFurtherBlock)
{
    ArenaPtr arena = Create();
    const uint64_t length = MiB + 100;
    void* large = arena->AllocateAligned(length, 8);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(arena->CurrentBlockIndex(), 1u);
    // 1 MiB + 100 cannot fit a default block, so block 1 is made with that length plus the
    // alignment, 8, and block 0 stays untouched.
    EXPECT_EQ(arena->Block(1).Size, length + 8);
    EXPECT_EQ(arena->Block(0).Used, 0u);

    ASSERT_NE(arena->AllocateAligned(64, 8), nullptr);
    // The small request does not go back to block 0 or into the oversized block; it opens block 2
    // of the default size.
    EXPECT_EQ(arena->CurrentBlockIndex(), 2u);
    EXPECT_EQ(arena->Block(2).Size, MiB);
}

TEST_F(ThreadScratchArenaTest, RewindFreesExactlyTheBlocksAboveTheMarker)
{
    // 1000 bytes, then six requests of 512 KiB: blocks 0 | 1 1 | 2 2 | 3.
    constexpr uint64_t Piece = MiB / 2;
    // With 1000 bytes first, piece 1 still fits block 0; pieces 2 and 3 fill block 1 exactly,
    // pieces 4 and 5 block 2, and piece 6 opens block 3. Entry k is the block the marker falls in
    // after k pieces.
    const uint32_t markerBlock[] = {0, 0, 1, 1, 2, 2, 3};
    for (uint32_t before = 0; before <= 6; ++before) {
        ArenaPtr arena = Create();
        ASSERT_NE(arena->AllocateAligned(1000, 8), nullptr);
        for (uint32_t i = 0; i < before; ++i)
            ASSERT_NE(arena->AllocateAligned(Piece, 8), nullptr);
        const uint64_t marker = arena->GetPosition();
        // Copy of the marker's block before later allocations, used to check where allocation
        // resumes after the rewind.
        const ScratchBlock held = arena->Block(markerBlock[before]);
        for (uint32_t i = before; i < 6; ++i)
            ASSERT_NE(arena->AllocateAligned(Piece, 8), nullptr);
        ASSERT_EQ(arena->CurrentBlockIndex(), 3u);

        std::vector<void*> above;
        for (uint32_t i = markerBlock[before] + 1; i <= 3; ++i)
            above.push_back(arena->Block(i).Address);
        const size_t freesBefore = m_Allocator.FreeCount();
        arena->Rewind(marker);
        // Rewind hands each block above the marker's block to the kept-block list rather than
        // freeing it directly.
        EXPECT_EQ(KeptScratchBlockCount(), above.size());
        DrainKeptScratchBlocks();

        const std::vector<void*> freed = m_Allocator.Freed();
        // After draining, exactly those blocks are freed, in ascending order.
        EXPECT_THAT(std::vector<void*>(freed.begin() + long(freesBefore), freed.end()), ElementsAreArray(above))
            << "marker after " << before << " pieces";
        EXPECT_EQ(arena->CurrentBlockIndex(), markerBlock[before]);
        EXPECT_EQ(arena->GetPosition(), marker);
        for (uint32_t i = markerBlock[before] + 1; i <= 3; ++i)
            EXPECT_EQ(arena->Block(i).Address, nullptr);
        // Allocation goes on at the marker, or in a new block when that one is full.
        void* next = arena->AllocateAligned(8, 8);
        // After 3 or 5 pieces the marker's block is exactly full, so the next request opens the
        // following entry instead.
        if (held.Used < held.Size) {
            EXPECT_EQ(next, held.Address + held.Used);
        } else {
            EXPECT_EQ(arena->CurrentBlockIndex(), markerBlock[before] + 1u);
        }
    }
}

// Within the current block the marker's memory comes back; across a block's
// edge nothing is released and no block is freed.
TEST_F(ThreadScratchArenaTest, BlockRewindNeverFreesABlock)
{
    struct Case {
        // The cases: 1000 + 4000 stays in block 0, so it is released; with 0 bytes the position
        // never moved; at MiB - 100, the 4000 bytes open block 1; 2 MiB gets a block of its own;
        // at MiB, block 0 is full and the 4000 bytes open block 1.
        uint64_t Before; // bytes taken before the marker
        uint64_t After;  // bytes taken after it
        bool Released;
    };
    const Case cases[] = {
        {1000, 4000, true}, {1000, 0, true}, {MiB - 100, 4000, false}, {1000, 2 * MiB, false}, {MiB, 4000, false}};
    for (const Case& c : cases) {
        // Each case runs in a scope of its own, so ScratchBlockRewind works on this thread's
        // arena.
        ASSERT_NE(ThreadScratchScope::Enter(), nullptr);
        ThreadScratchArena* arena = ThreadScratchArena::Get();
        ASSERT_NE(arena->AllocateAligned(c.Before, 1), nullptr);
        uint64_t reached = 0;
        uint64_t marker = 0;
        uint64_t block = 0;
        size_t freesBefore = 0;
        {
            ScratchBlockRewind rewind;
            marker = arena->GetPosition();
            if (c.After) {
                ASSERT_NE(arena->AllocateAligned(c.After, 1), nullptr);
            }
            reached = arena->GetPosition();
            block = arena->CurrentBlockIndex();
            freesBefore = m_Allocator.FreeCount();
        }
        // Across all cases the rewind frees nothing; a move into another block only leaves the
        // position where it reached.
        EXPECT_EQ(m_Allocator.FreeCount(), freesBefore) << c.Before << " + " << c.After;
        EXPECT_EQ(arena->CurrentBlockIndex(), block);
        EXPECT_EQ(arena->GetPosition(), c.Released ? marker : reached) << c.Before << " + " << c.After;
        ThreadScratchScope::Leave();
    }
}

TEST_F(ThreadScratchArenaTest, RewindToZeroKeepsTheFirstBlock)
{
    ArenaPtr arena = Create();
    const uint8_t* first = arena->Block(0).Address;
    ASSERT_NE(arena->AllocateAligned(3 * MiB, 16), nullptr);
    // Rewinding to 0 past an oversized block keeps block 0, and the next 4-byte request lands at
    // its start.
    arena->Rewind(0);
    EXPECT_EQ(arena->Block(0).Address, first);
    EXPECT_EQ(arena->CurrentBlockIndex(), 0u);
    EXPECT_EQ(arena->AllocateAligned(4, 4), first);
}

TEST_F(ThreadScratchArenaTest, RecycleKeepsOnlyBlocksOfTheDefaultSizeWithinTheRetainedEntries)
{
    ArenaPtr arena = Create();
    // Entries: 0 first | 1 oversized | 2 default | 3 oversized | 4 default.
    ASSERT_NE(arena->AllocateAligned(3 * MiB, 16), nullptr);
    // After the 3 MiB block the half MiB opens default block 2; 2 MiB then gets block 3, and the
    // last half MiB opens block 4 rather than going back to block 2.
    ASSERT_NE(arena->AllocateAligned(MiB / 2, 16), nullptr);
    ASSERT_NE(arena->AllocateAligned(2 * MiB, 16), nullptr);
    ASSERT_NE(arena->AllocateAligned(MiB / 2, 16), nullptr);
    ASSERT_EQ(arena->CurrentBlockIndex(), 4u);
    ScratchBlock before[5];
    for (uint32_t i = 0; i < 5; ++i)
        before[i] = arena->Block(i);
    ASSERT_GT(before[1].Size, MiB);
    ASSERT_GT(before[3].Size, MiB);

    const size_t freesBefore = m_Allocator.FreeCount();
    // With 4 retained entries, blocks 0 and 2 stay; 1 and 3 are oversized, and 4 lies at or past
    // the retained count.
    arena->Recycle(4);
    DrainKeptScratchBlocks();
    const std::vector<void*> freed = m_Allocator.Freed();
    // The oversized blocks go, and so does entry 4, beyond the retained ones.
    EXPECT_THAT(std::vector<void*>(freed.begin() + long(freesBefore), freed.end()),
                ElementsAre(before[1].Address, before[3].Address, before[4].Address));
    for (uint32_t i : {0u, 2u}) {
        EXPECT_EQ(arena->Block(i).Address, before[i].Address) << i;
        EXPECT_EQ(arena->Block(i).Used, 0u) << i;
    }
    for (uint32_t i : {1u, 3u, 4u})
        EXPECT_EQ(arena->Block(i).Address, nullptr) << i;
    EXPECT_EQ(arena->GetPosition(), 0u);

    // The gap left by a freed entry is filled again on demand.
    ASSERT_NE(arena->AllocateAligned(MiB, 1), nullptr);
    ASSERT_NE(arena->AllocateAligned(8, 8), nullptr);
    EXPECT_EQ(arena->CurrentBlockIndex(), 1u);
    EXPECT_EQ(arena->Block(1).Size, MiB);
    // After those 8 bytes, 1 MiB no longer fits block 1, so allocation moves to entry 2 and reuses
    // its kept block.
    ASSERT_NE(arena->AllocateAligned(MiB, 1), nullptr);
    EXPECT_EQ(arena->CurrentBlockIndex(), 2u);
    EXPECT_EQ(arena->Block(2).Address, before[2].Address) << "the kept block serves again";
}

TEST_F(ThreadScratchArenaTest, BlocksKeptByAnEarlierRecycleAreFreedByALaterOneThatRetainsFewer)
{
    // A busy operation opens five blocks and keeps them; the next one stays
    // in the first block. Recycling with fewer retained entries must still
    // reach the blocks only the busy one used.
    // 48 bytes fill a 64-byte block: one block each, all of the default size.
    ArenaPtr arena = Create(64, 8);
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(arena->AllocateAligned(48, 8), nullptr);
    ASSERT_EQ(arena->CurrentBlockIndex(), 4u);
    arena->Recycle(8);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_NE(arena->Block(i).Address, nullptr) << i;

    ASSERT_NE(arena->AllocateAligned(8, 8), nullptr);
    std::vector<void*> expected;
    for (uint32_t i = 2; i < 5; ++i)
        expected.push_back(arena->Block(i).Address);
    const size_t freesBefore = m_Allocator.FreeCount();
    // Blocks 2 to 4 lie above the current block 0 and are reached all the same.
    arena->Recycle(2);
    DrainKeptScratchBlocks();
    const std::vector<void*> freed = m_Allocator.Freed();
    EXPECT_THAT(std::vector<void*>(freed.begin() + long(freesBefore), freed.end()), ElementsAreArray(expected));
    for (uint32_t i = 0; i < arena->BlockEntryCount(); ++i)
        EXPECT_EQ(arena->Block(i).Address != nullptr, i < 2) << i;

    // Rewinding below blocks kept above the current one leaves them to the
    // next Recycle too.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(arena->AllocateAligned(48, 8), nullptr);
    arena->Recycle(8);
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(arena->AllocateAligned(48, 8), nullptr);
    ASSERT_EQ(arena->CurrentBlockIndex(), 1u);
    ASSERT_NE(arena->Block(3).Address, nullptr);
    // Blocks 2 and 3 are above the current block 1 once more; the rewind leaves them, and
    // Recycle(1) frees every entry but 0.
    arena->Rewind(0);
    arena->Recycle(1);
    for (uint32_t i = 1; i < arena->BlockEntryCount(); ++i)
        EXPECT_EQ(arena->Block(i).Address, nullptr) << i;
}

TEST_F(ThreadScratchArenaTest, AMarkerBeyondThePositionIsReportedAndChangesNothing)
{
    ArenaPtr arena = Create();
    ASSERT_NE(arena->AllocateAligned(100, 4), nullptr);
    // The bad marker is logged and the position stays at the 100 bytes already taken.
    arena->Rewind(5000);
    EXPECT_TRUE(Logged("Assert failure: Scratch marker is beyond the arena's position: 5000"));
    EXPECT_EQ(arena->GetPosition(), 100u);
}

TEST_F(ThreadScratchArenaTest, TheBlockListDoublesWhenItIsUsedUp)
{
    ArenaPtr arena = Create(64, 2);
    std::vector<uint32_t> entries;
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(arena->AllocateAligned(64, 8), nullptr);
        entries.push_back(arena->BlockEntryCount());
    }
    // The first request fills block 0 exactly; each further one needs a new entry, and the list
    // doubles when the third and fifth requests find it full: 2, 2, 4, 4, 8.
    EXPECT_THAT(entries, ElementsAre(2u, 2u, 4u, 4u, 8u));
    // The first block is exactly full; the later ones hold 64 bytes + alignment.
    EXPECT_EQ(arena->GetPosition(), 64u + 3u * 72u + 64u);
}

TEST_F(ThreadScratchArenaTest, BadAlignmentsAndFailedBlocksGiveNull)
{
    ArenaPtr arena = Create();
    // Alignment 0 gives null; 12 is logged as not a power of two.
    EXPECT_EQ(arena->AllocateAligned(8, 0), nullptr);
    EXPECT_EQ(arena->AllocateAligned(8, 12), nullptr);
    EXPECT_TRUE(Logged("Assert failure: Scratch alignment is not a power of two: 12"));

    // FailAfter(0) makes the next allocation fail; the 2 MiB request needs a new block and gets
    // null.
    m_Allocator.FailAfter(0);
    EXPECT_EQ(arena->AllocateAligned(2 * MiB, 8), nullptr);
    // 64 bytes still fit the current block, so no allocation is made and nothing fails.
    EXPECT_NE(arena->AllocateAligned(64, 8), nullptr) << "the current block still serves";
    m_Allocator.NeverFail();
    EXPECT_NE(arena->AllocateAligned(2 * MiB, 8), nullptr);
}

// Create allocates three times, so letting 0, 1 and 2 succeed fails at each step in turn; the
// outstanding count shows the earlier pieces are released.
TEST_F(ThreadScratchArenaTest, CreationFailsCleanlyAtEveryStep)
{
    // The object, the block list, the first block.
    const size_t outstanding = m_Allocator.Outstanding();
    for (int64_t successes = 0; successes < 3; ++successes) {
        m_Allocator.FailAfter(successes);
        EXPECT_EQ(ThreadScratchArena::Create(), nullptr) << successes;
        m_Allocator.NeverFail();
        EXPECT_EQ(m_Allocator.Outstanding(), outstanding) << successes;
    }
}

TEST_F(ThreadScratchArenaTest, WithoutAScopeTheThreadSlotsGiveNothing)
{
    // Without a scope: no arena, a zero marker, and null from both allocating calls, each with its
    // own logged assert.
    EXPECT_EQ(ThreadScratchArena::Get(), nullptr);
    EXPECT_EQ(ThreadScratchArena::GetMarker(), 0u);
    EXPECT_EQ(ThreadScratchArena::Allocate(8, 8), nullptr);
    EXPECT_TRUE(Logged("Assert failure: Scratch memory requested outside a thread scratch scope!"));
    EXPECT_EQ(ThreadScratchArena::AllocateSecondary(8, 8), nullptr);
    EXPECT_TRUE(Logged("Assert failure: Secondary scratch memory requested without a secondary arena!"));
}

} // namespace
} // namespace mirzel
