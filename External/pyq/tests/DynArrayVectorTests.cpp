/*
 * Tests of dyn_array_vector and GrowCapacity, driven through the counting, bump and
 * element-tracking helpers from TestMemory.h. Each fixture test starts from reset counters and, on
 * teardown, expects every counted block and every Owned element to be gone before the bump source
 * is released. The cases trace the growth rule's numbers, the room and commit calls, element
 * self-reference during growth, failed allocation, moves, swaps, and a source that never frees.
 */
#include "TestMemory.h"

#include <pyq/DynArrayVector.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pyq {
namespace {

using testing::BumpMemory;
using testing::CountingMemory;
using testing::Owned;
using ::testing::ElementsAre;

class DynArrayVectorTest : public ::testing::Test {
protected:
    void SetUp() override { CountingMemory::Reset(); }
    // Checked after every TEST_F body, so each test must destroy or release everything it created.
    // GrowCapacityTest uses plain TEST and skips this.
    void TearDown() override
    {
        EXPECT_EQ(CountingMemory::s_Live, 0) << "blocks leaked";
        EXPECT_EQ(Owned::s_Live, 0) << "elements leaked";
        BumpMemory::ReleaseAll();
    }
};

TEST(GrowCapacityTest, FollowsTheLargerOfOneAndAHalfAndTheNeededRoom)
{
    struct Case {
        uint32_t Capacity;
        uint64_t Needed;
        uint32_t Expected;
    };
    // Traced: 3+1 gives max(3+2, 4) = 5; 10+2 gives max(10+5, 12) = 15; 4+10 gives max(6, 14) =
    // 14; 3000000000+1 grows to 4500000000, clamped to UINT32_MAX; UINT32_MAX+1 needs more than a
    // u32 holds, so 0.
    const Case cases[] = {
        {0, 1, 1},       {1, 1, 2},           {2, 1, 3},           {3, 1, 5},
        {5, 1, 8},       {8, 1, 12},          {4, 10, 14},         {10, 2, 15},
        {4, 3, 7},       {3000000000u, 1, UINT32_MAX}, {UINT32_MAX, 1, 0}, {UINT32_MAX - 1, 1, UINT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrowCapacity(c.Capacity, c.Needed), c.Expected) << c.Capacity << " + " << c.Needed;
}

// Each full push calls Grow(1), whose 1.5 factor wins from capacity 1 onward: 1, 2, 3, 5, 8, 12.
TEST_F(DynArrayVectorTest, AppendingGrowsThroughOneTwoThreeFiveEightTwelve)
{
    std::vector<uint32_t> capacities;
    {
        dyn_array_vector<int, CountingMemory> values;
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(values.PushBack(i));
            if (capacities.empty() || capacities.back() != values.Capacity())
                capacities.push_back(values.Capacity());
        }
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(values[uint32_t(i)], i);
        // Every outgrown block was given back.
        EXPECT_EQ(CountingMemory::s_Allocations, 6);
        // Each of the five regrowths frees the block it left; the sixth block is freed by the
        // destructor, after these checks.
        EXPECT_EQ(CountingMemory::s_Frees, 5);
    }
    EXPECT_THAT(capacities, ElementsAre(1u, 2u, 3u, 5u, 8u, 12u));
}

TEST_F(DynArrayVectorTest, ReserveBackMakesRoomByTheGrowthRule)
{
    struct Case {
        uint32_t Size;
        uint32_t Capacity;
        uint32_t Count;
        uint32_t Expected;
    };
    // The arrays hold uint64_t, so Resize zero-fills the size and allocates nothing further; only
    // ReserveBack can change the capacity.
    const Case cases[] = {
        {4, 4, 10, 14}, // 1.5 x 4 is less than the room needed
        {4, 4, 1, 6},   // 1.5 x 4 wins
        {2, 4, 2, 4},   // room enough: no growth
        {2, 4, 3, 7},   // grows by the count, not by the missing room
        {0, 0, 3, 3},
    };
    for (const Case& c : cases) {
        dyn_array_vector<uint64_t, CountingMemory> values;
        ASSERT_TRUE(values.Reallocate(c.Capacity));
        ASSERT_TRUE(values.Resize(c.Size));
        uint64_t* end = values.ReserveBack(c.Count);
        EXPECT_EQ(values.Capacity(), c.Expected) << c.Size << "/" << c.Capacity << " + " << c.Count;
        EXPECT_EQ(end, values.Data() + c.Size);
        EXPECT_EQ(values.Size(), c.Size);
    }
}

// Elements written into the room of ReserveBack become the array's on
// commit; a commit beyond the capacity is refused and changes nothing.
TEST_F(DynArrayVectorTest, CommitBackTakesWrittenElementsWithinTheCapacity)
{
    dyn_array_vector<uint32_t, CountingMemory> values;
    ASSERT_TRUE(values.PushBack(7));
    // Capacity 1 with size 1 grows by max(1 + 1, 1 + 3) = 4, so one slot stays free after
    // committing two.
    uint32_t* end = values.ReserveBack(3);
    ASSERT_NE(end, nullptr);
    end[0] = 8;
    end[1] = 9;
    ASSERT_TRUE(values.CommitBack(2));
    ASSERT_EQ(values.Size(), 3u);
    EXPECT_EQ(values[0], 7u);
    EXPECT_EQ(values[1], 8u);
    EXPECT_EQ(values[2], 9u);
    // Asking for one more than the free room (2 against 1) is refused with the size untouched.
    EXPECT_FALSE(values.CommitBack(values.Capacity() - values.Size() + 1));
    EXPECT_EQ(values.Size(), 3u);
    EXPECT_TRUE(values.CommitBack(values.Capacity() - values.Size()));
    EXPECT_EQ(values.Size(), values.Capacity());
}

// Reserve counts beyond the size: room for 3 more on 5 of 6 grows.
TEST_F(DynArrayVectorTest, ReserveCountsTheRoomBeyondTheSize)
{
    dyn_array_vector<uint32_t, CountingMemory> values;
    ASSERT_TRUE(values.Reallocate(6));
    ASSERT_TRUE(values.Resize(5));
    ASSERT_TRUE(values.Reserve(1));
    EXPECT_EQ(values.Capacity(), 6u);
    ASSERT_TRUE(values.Reserve(3));
    // 6 + ceil(6 / 2) = 9 beats the 8 needed.
    EXPECT_EQ(values.Capacity(), 9u);
}

// Null from ReserveBack means that growing failed, and nothing else: asking an
// array without storage for no room is not a failure and allocates nothing.
TEST_F(DynArrayVectorTest, ReservingNoRoomOnAnEmptyArrayIsNotAFailure)
{
    dyn_array_vector<uint64_t, CountingMemory> empty;
    CountingMemory::FailAfter(0);
    // With no storage and nothing asked, ReserveBack returns the static NoStorage buffer, aligned
    // for T, without calling Grow.
    uint64_t* end = empty.ReserveBack(0);
    EXPECT_NE(end, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(end) % alignof(uint64_t), 0u);
    EXPECT_TRUE(empty.Reserve(0));
    // Asking for one element does reach Grow, and the test expects that allocation to fail while
    // FailAfter(0) is set.
    EXPECT_EQ(empty.ReserveBack(1), nullptr) << "a real failure still gives null";
    CountingMemory::FailAfter(-1);
    EXPECT_EQ(empty.Capacity(), 0u);
    EXPECT_EQ(CountingMemory::s_Allocations, 0);

    dyn_array_vector<uint64_t, BumpMemory> scratch;
    // The same holds for a bump source: the test expects it to have handed out no block.
    EXPECT_NE(scratch.ReserveBack(0), nullptr);
    EXPECT_TRUE(BumpMemory::s_Blocks.empty());
}

TEST_F(DynArrayVectorTest, PushingAnElementOfTheArrayWhileItGrowsStoresTheRightValue)
{
    dyn_array_vector<Owned, CountingMemory> values;
    ASSERT_TRUE(values.PushBack(Owned(7)));
    for (int i = 0; i < 20; ++i) {
        // Size equals capacity at 1, 2, 3, 5, 8 and 12: those pushes grow.
        ASSERT_TRUE(values.PushBack(values[values.Size() - 1]));
        ASSERT_TRUE(values.PushBack(values[0]));
    }
    for (const Owned& value : values)
        EXPECT_EQ(*value.Value, 7);

    // Moving an element of the array into it while it grows.
    dyn_array_vector<Owned, CountingMemory> moved;
    ASSERT_TRUE(moved.PushBack(Owned(1)));
    ASSERT_TRUE(moved.PushBack(Owned(2)));
    ASSERT_EQ(moved.Size(), moved.Capacity());
    // Size 2 equals capacity 2, so this push grows to 3 and move-constructs from the new block's
    // element 1, which the test then expects to be left without a value.
    ASSERT_TRUE(moved.PushBack(std::move(moved[1])));
    EXPECT_EQ(moved[1].Value, nullptr);
    EXPECT_EQ(*moved[2].Value, 2);
}

TEST_F(DynArrayVectorTest, ResizeZeroFillsGrowthAndDestroysWhatIsCutOff)
{
    dyn_array_vector<uint32_t, CountingMemory> plain;
    ASSERT_TRUE(plain.PushBack(5));
    // Growth past the capacity reallocates to exactly the new size, 4, rather than by the 1.5
    // rule.
    ASSERT_TRUE(plain.Resize(4));
    EXPECT_EQ(plain.Capacity(), 4u);
    EXPECT_THAT(std::vector<uint32_t>(plain.begin(), plain.end()), ElementsAre(5u, 0u, 0u, 0u));

    dyn_array_vector<Owned, CountingMemory> owners;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(owners.PushBack(Owned(i)));
    // Pushing five elements grew the capacity through 1, 2, 3, 5; shrinking destroys elements 2 to
    // 4 but keeps all 5 slots.
    ASSERT_TRUE(owners.Resize(2));
    EXPECT_EQ(Owned::s_Live, 2);
    EXPECT_EQ(owners.Capacity(), 5u); // shrinking keeps the storage
    ASSERT_TRUE(owners.Resize(3));
    // The test expects a value-initialised Owned to hold 0.
    EXPECT_EQ(*owners[2].Value, 0);
}

TEST_F(DynArrayVectorTest, AFailedAllocationLeavesTheArrayAsItWas)
{
    dyn_array_vector<int, CountingMemory> values;
    ASSERT_TRUE(values.PushBack(1));
    // From here the test expects every allocation to fail; each call below needs more room than
    // capacity 1 gives and must leave size, capacity and the element as they were.
    CountingMemory::FailAfter(0);
    EXPECT_FALSE(values.PushBack(2));
    EXPECT_EQ(values.EmplaceBackSlot(), nullptr);
    EXPECT_EQ(values.ReserveBack(4), nullptr);
    EXPECT_FALSE(values.Reserve(4));
    EXPECT_FALSE(values.Resize(9));
    EXPECT_EQ(values.Size(), 1u);
    EXPECT_EQ(values.Capacity(), 1u);
    EXPECT_EQ(values[0], 1);
    CountingMemory::FailAfter(-1);
}

TEST_F(DynArrayVectorTest, ReallocateRefusesToDropElementsAndZeroReleasesTheBlock)
{
    dyn_array_vector<int, CountingMemory> values;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(values.PushBack(i));
    // Four slots cannot hold five elements, so nothing moves.
    EXPECT_FALSE(values.Reallocate(4));
    EXPECT_EQ(values.Size(), 5u);
    values.Clear();
    // Zero allocates nothing and gives the old block back, leaving a null data pointer.
    ASSERT_TRUE(values.Reallocate(0));
    EXPECT_EQ(values.Data(), nullptr);
    EXPECT_EQ(CountingMemory::s_Live, 0);
}

TEST_F(DynArrayVectorTest, MovingTakesTheBlockAndLeavesTheSourceEmpty)
{
    dyn_array_vector<Owned, CountingMemory> source;
    ASSERT_TRUE(source.PushBack(Owned(3)));
    dyn_array_vector<Owned, CountingMemory> target(std::move(source));
    EXPECT_EQ(source.Size(), 0u);
    EXPECT_EQ(source.Capacity(), 0u);
    EXPECT_EQ(source.Data(), nullptr);
    ASSERT_EQ(target.Size(), 1u);

    dyn_array_vector<Owned, CountingMemory> assigned;
    ASSERT_TRUE(assigned.PushBack(Owned(9)));
    // Move assignment first releases the Owned(9) it held, so only the moved Owned(3) stays alive.
    assigned = std::move(target);
    EXPECT_EQ(*assigned[0].Value, 3);
    EXPECT_EQ(Owned::s_Live, 1);
}

TEST_F(DynArrayVectorTest, SwappingExchangesTheBlocksWithoutFreeingEither)
{
    dyn_array_vector<Owned, CountingMemory> one;
    dyn_array_vector<Owned, CountingMemory> two;
    ASSERT_TRUE(one.PushBack(Owned(1)));
    // Three pushes grow the second array through capacities 1, 2, 3.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(two.PushBack(Owned(10 + i)));
    const Owned* oneBlock = one.Data();
    const Owned* twoBlock = two.Data();
    const int64_t frees = CountingMemory::s_Frees;
    one.Swap(two);
    EXPECT_EQ(CountingMemory::s_Frees, frees);
    EXPECT_EQ(one.Data(), twoBlock);
    EXPECT_EQ(two.Data(), oneBlock);
    ASSERT_EQ(one.Size(), 3u);
    ASSERT_EQ(two.Size(), 1u);
    EXPECT_EQ(one.Capacity(), 3u);
    EXPECT_EQ(two.Capacity(), 1u);
    EXPECT_EQ(*one[2].Value, 12);
    EXPECT_EQ(*two[0].Value, 1);

    dyn_array_vector<Owned, CountingMemory> none;
    // Swapping with an array without storage hands it the block and leaves two with null data and
    // capacity 0.
    none.Swap(two);
    EXPECT_EQ(two.Data(), nullptr);
    EXPECT_EQ(two.Capacity(), 0u);
    EXPECT_EQ(*none[0].Value, 1);
}

TEST_F(DynArrayVectorTest, ABumpSourceKeepsOutgrownBlocksAndNeverFrees)
{
    {
        dyn_array_vector<Owned, BumpMemory> values;
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(values.PushBack(Owned(i)));
        // Capacities 1, 2, 3, 5, 8 and 12 each took a block; ReleaseBlock skips a source that does
        // not free, so the outgrown blocks stay.
        EXPECT_EQ(BumpMemory::s_Blocks.size(), 6u);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(*values[uint32_t(i)].Value, i);
    }
    // The elements were destroyed; their blocks stay with the source.
    EXPECT_EQ(Owned::s_Live, 0);
    EXPECT_EQ(BumpMemory::s_Blocks.size(), 6u);
}

TEST_F(DynArrayVectorTest, EmplaceBackSlotHandsOutTheNextElement)
{
    dyn_array_vector<uint64_t, CountingMemory> values;
    // uint64_t is trivially constructible, so writing through the returned slot is enough to set
    // the element.
    uint64_t* first = values.EmplaceBackSlot();
    ASSERT_NE(first, nullptr);
    *first = 11;
    uint64_t* second = values.EmplaceBackSlot();
    ASSERT_NE(second, nullptr);
    *second = 12;
    EXPECT_EQ(values.Size(), 2u);
    EXPECT_THAT(std::vector<uint64_t>(values.begin(), values.end()), ElementsAre(11u, 12u));
}

} // namespace
} // namespace pyq
