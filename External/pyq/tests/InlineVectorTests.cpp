/*
 * Tests a vector that keeps up to N elements inside itself and moves them to a block from a memory
 * source once it outgrows them. The tests cover growth steps, moving back inline, moves, and
 * failed allocations. SetUp zeroes the CountingMemory counters. TearDown expects no live block and
 * no live Owned element, then releases every BumpMemory block. Owned elements hold heap memory, so
 * a lost or doubly destroyed element shows up in the counts or in the values read back.
 */
#include "TestMemory.h"

#include <pyq/InlineVector.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace pyq {
namespace {

using testing::BumpMemory;
using testing::CountingMemory;
using testing::Owned;
using ::testing::ElementsAre;

// The inline elements, then u32 size and u32 capacity.
static_assert(sizeof(InlineVector4<uint32_t, CountingMemory>) == 4 * 4 + 8);
static_assert(sizeof(InlineVector8<uint64_t, CountingMemory>) == 8 * 8 + 8);
struct Record48 {
    char Bytes[48];
};
// A 48-byte element shows that the element size sets the inline area: 2 * 48 + 8 = 104.
static_assert(sizeof(InlineVector2<Record48, CountingMemory>) == 2 * 48 + 8);

class InlineVectorTest : public ::testing::Test {
protected:
    void SetUp() override { CountingMemory::Reset(); }
    // Runs after the test body's locals are destroyed, so the leak checks cover every vector the
    // test built. ReleaseAll comes last because no container frees BumpMemory blocks.
    void TearDown() override
    {
        EXPECT_EQ(CountingMemory::s_Live, 0) << "blocks leaked";
        EXPECT_EQ(Owned::s_Live, 0) << "elements leaked";
        BumpMemory::ReleaseAll();
    }

    template <class Vector>
    static std::vector<int> Values(const Vector& vector)
    {
        std::vector<int> values;
        for (const Owned& element : vector)
            values.push_back(element.Value ? *element.Value : -1);
        return values;
    }
};

TEST_F(InlineVectorTest, StaysInlineUpToNThenGrowsByOneAndAHalf)
{
    InlineVector4<int, CountingMemory> values;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(values.PushBack(i));
        // Records each capacity once. Growth is 1.5 times, rounded up: 4 -> 6 at the fifth push, 6
        // -> 9 at the seventh, and 9 -> 13.5 -> 14 at the tenth.
        if (capacities.empty() || capacities.back() != values.Capacity())
            capacities.push_back(values.Capacity());
        if (i < 4) {
            EXPECT_EQ(CountingMemory::s_Allocations, 0);
        }
    }
    EXPECT_THAT(capacities, ElementsAre(4u, 6u, 9u, 14u));
    EXPECT_FALSE(values.IsInline());
    // Only the last block is live, because each outgrown block was freed once its elements moved.
    EXPECT_EQ(CountingMemory::s_Live, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(values[uint32_t(i)], i);
}

TEST_F(InlineVectorTest, ReservingNOrFewerMovesBackInlineOnlyWhenTheElementsFit)
{
    InlineVector4<Owned, CountingMemory> values;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(values.PushBack(Owned(i)));
    ASSERT_FALSE(values.IsInline());

    // Six elements cannot go into four inline places: the block stays.
    ASSERT_TRUE(values.Reserve(3));
    EXPECT_FALSE(values.IsInline());
    EXPECT_EQ(values.Capacity(), 6u);
    EXPECT_THAT(Values(values), ElementsAre(0, 1, 2, 3, 4, 5));

    // Clear keeps the block. With three elements, the next Reserve(3) fits the four inline places,
    // moves the elements back and frees the block.
    values.Clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(values.PushBack(Owned(10 + i)));
    ASSERT_TRUE(values.Reserve(3));
    EXPECT_TRUE(values.IsInline());
    EXPECT_EQ(values.Capacity(), 4u);
    EXPECT_EQ(CountingMemory::s_Live, 0) << "the block was given back";
    EXPECT_THAT(Values(values), ElementsAre(10, 11, 12));
}

TEST_F(InlineVectorTest, ReservingAboveNMovesIntoABlockOfExactlyThatSize)
{
    InlineVector2<Owned, CountingMemory> values;
    ASSERT_TRUE(values.PushBack(Owned(1)));
    // From inline storage the vector goes straight to a block of exactly 10, not to a 1.5 times
    // growth step.
    ASSERT_TRUE(values.Reserve(10));
    EXPECT_EQ(values.Capacity(), 10u);
    ASSERT_TRUE(values.Reserve(12));
    EXPECT_EQ(values.Capacity(), 12u);
    EXPECT_EQ(CountingMemory::s_Allocations, 2);
    EXPECT_EQ(CountingMemory::s_Live, 1) << "the previous block was given back";
    EXPECT_THAT(Values(values), ElementsAre(1));
}

// Reserve takes the total, and only moving back inline shrinks: a capacity
// between N and the current one keeps the block.
TEST_F(InlineVectorTest, ReservingBetweenNAndTheCapacityKeepsTheBlock)
{
    InlineVector2<Owned, CountingMemory> values;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(values.PushBack(Owned(i)));
    // Three pushes already left the two inline places for a block of 3, so this is the second
    // allocation.
    ASSERT_TRUE(values.Reserve(10));
    const Owned* block = values.Data();
    // Each total is above N = 2 and at most 10, so the block and its address stay.
    for (uint32_t capacity : {3u, 5u, 9u, 10u}) {
        ASSERT_TRUE(values.Reserve(capacity));
        EXPECT_EQ(values.Capacity(), 10u) << capacity;
        EXPECT_EQ(values.Data(), block) << capacity;
    }
    EXPECT_EQ(CountingMemory::s_Allocations, 2);
    EXPECT_THAT(Values(values), ElementsAre(0, 1, 2));
}

TEST_F(InlineVectorTest, PushingAnElementOfTheVectorWhileItLeavesInlineStorage)
{
    // Leaving inline storage overwrites it with the block pointer.
    InlineVector2<Owned, CountingMemory> values;
    ASSERT_TRUE(values.PushBack(Owned(4)));
    ASSERT_TRUE(values.PushBack(Owned(5)));
    // values[1] refers into the inline storage that this push overwrites with the block pointer.
    // The pushed copy still reads 5 afterwards.
    ASSERT_TRUE(values.PushBack(values[1]));
    // The block of 3 grows to 5 (4.5 rounded up) while the argument refers into that block.
    ASSERT_TRUE(values.PushBack(values[0]));
    ASSERT_TRUE(values.PushBack(values[3])); // grows again, from a block
    EXPECT_THAT(Values(values), ElementsAre(4, 5, 5, 4, 4));
}

TEST_F(InlineVectorTest, MovingCopiesInlineContentsAndTakesOverABlock)
{
    InlineVector4<Owned, CountingMemory> inlineSource;
    ASSERT_TRUE(inlineSource.PushBack(Owned(1)));
    ASSERT_TRUE(inlineSource.PushBack(Owned(2)));
    // Inline elements cannot be handed over, so they are moved one by one and the source is left
    // empty and inline.
    InlineVector4<Owned, CountingMemory> inlineTarget(std::move(inlineSource));
    EXPECT_THAT(Values(inlineTarget), ElementsAre(1, 2));
    EXPECT_TRUE(inlineTarget.IsInline());
    EXPECT_EQ(inlineSource.Size(), 0u);
    EXPECT_TRUE(inlineSource.IsInline());

    InlineVector1<Owned, CountingMemory> blockSource;
    ASSERT_TRUE(blockSource.PushBack(Owned(7)));
    ASSERT_TRUE(blockSource.PushBack(Owned(8)));
    const Owned* block = blockSource.Data();
    // One element fits InlineVector1's inline place, so the only allocation is blockSource's block
    // of 2.
    InlineVector1<Owned, CountingMemory> blockTarget;
    ASSERT_TRUE(blockTarget.PushBack(Owned(0)));
    blockTarget = std::move(blockSource);
    EXPECT_EQ(blockTarget.Data(), block);
    EXPECT_THAT(Values(blockTarget), ElementsAre(7, 8));
    EXPECT_EQ(blockSource.Size(), 0u);
    EXPECT_EQ(blockSource.Capacity(), 1u);
    EXPECT_EQ(CountingMemory::s_Allocations, 1);
}

TEST_F(InlineVectorTest, DeallocateDestroysTheElementsAndReturnsToInline)
{
    InlineVector1<Owned, CountingMemory> values;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(values.PushBack(Owned(i)));
    // Destroys the three elements and frees the block. The vector is left empty, inline and
    // usable.
    values.Deallocate();
    EXPECT_EQ(values.Size(), 0u);
    EXPECT_TRUE(values.IsInline());
    EXPECT_EQ(Owned::s_Live, 0);
    EXPECT_EQ(CountingMemory::s_Live, 0);
    ASSERT_TRUE(values.PushBack(Owned(9)));
    EXPECT_THAT(Values(values), ElementsAre(9));
}

TEST_F(InlineVectorTest, AFailedGrowthLeavesTheVectorAsItWas)
{
    InlineVector2<int, CountingMemory> values;
    ASSERT_TRUE(values.PushBack(1));
    ASSERT_TRUE(values.PushBack(2));
    // With zero successes left, the next allocation returns null. Both the growing push and
    // Reserve(8) fail without change.
    CountingMemory::FailAfter(0);
    EXPECT_FALSE(values.PushBack(3));
    EXPECT_FALSE(values.Reserve(8));
    EXPECT_TRUE(values.IsInline());
    EXPECT_EQ(values.Size(), 2u);
    EXPECT_EQ(values[1], 2);
    // -1 means no limit.
    CountingMemory::FailAfter(-1);
}

TEST_F(InlineVectorTest, ABumpSourceNeverFreesOutgrownBlocks)
{
    {
        // When this scope ends the vector is destroyed, but BumpMemory has no Free. Its blocks 3,
        // 5, 8, 12, 18 and 27 stay in s_Blocks until TearDown.
        InlineVector2<int, BumpMemory> values;
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(values.PushBack(i));
        // Reserve below the size keeps the block and allocates nothing.
        ASSERT_TRUE(values.Reserve(2)); // cannot shrink below the size
        EXPECT_EQ(values.Size(), 20u);
        EXPECT_EQ(values[19], 19);
    }
    // 2 -> 3 -> 5 -> 8 -> 12 -> 18 -> 27
    EXPECT_EQ(BumpMemory::s_Blocks.size(), 6u);
}

} // namespace
} // namespace pyq
