/*
 * Tests ScratchDeque<uint64_t> in thread scratch memory: the fixture enters a scope so that every
 * map and block the deque takes comes from this thread's arena. The tests expect an eight-entry
 * map and one 512-byte block of 64 elements on first use. They also cover iterator arithmetic
 * across blocks, Insert moving whichever side of the position is shorter, and long random insert
 * runs checked against std::deque. Outside a scope every call that needs memory gives a null
 * iterator.
 */
#include "ScratchTestSupport.h"

#include "memory/ScratchDeque.h"
#include "memory/ThreadScratchScope.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirzel {
namespace {

using Deque = ScratchDeque<uint64_t>;

// A const deque hands out its elements read-only.
static_assert(std::is_same_v<decltype(std::declval<const Deque&>()[0]), const uint64_t&>);
static_assert(std::is_same_v<decltype(std::declval<Deque&>()[0]), uint64_t&>);

// Appends at the back; the slot is null only when scratch memory runs out.
void Append(Deque& deque, uint64_t value)
{
    // The slot is uninitialised and is written only after the null check; a failing ASSERT here
    // returns from Append alone, so the calling test carries on with the failure recorded.
    const Deque::Iterator slot = deque.EmplaceBackSlot();
    ASSERT_NE(slot.Current, nullptr);
    *slot.Current = value;
}

class ScratchDequeTest : public testing::ScratchMemoryTest {
protected:
    // The scope is entered after the base SetUp and left before the base TearDown, so it lies
    // wholly inside whatever the base fixture sets up and checks.
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        ThreadScratchScope::Enter();
    }
    void TearDown() override
    {
        ThreadScratchScope::Leave();
        ScratchMemoryTest::TearDown();
    }

    // Reads through operator[] by index from the front, so every comparison also checks indexing
    // across block edges.
    static std::vector<uint64_t> Contents(const Deque& deque)
    {
        std::vector<uint64_t> values;
        for (size_t i = 0; i < deque.Size(); ++i)
            values.push_back(deque[i]);
        return values;
    }
};

TEST_F(ScratchDequeTest, FirstUseStartsInTheMiddleOfAnEightEntryMap)
{
    Deque deque;
    EXPECT_EQ(deque.Size(), 0u);
    EXPECT_EQ(deque.MapSize(), 0u) << "an empty deque owns nothing";
    // The arena marker taken before the first append measures exactly what the deque takes on
    // first use.
    const uint64_t before = ThreadScratchArena::GetMarker();
    Deque::Iterator slot = deque.EmplaceBackSlot();
    ASSERT_NE(slot.Current, nullptr);
    *slot = 42;
    EXPECT_EQ(deque.MapSize(), 8u);
    EXPECT_EQ(slot.Current, slot.First);
    // Eight map entries of 8 bytes each, plus one 512-byte block, which at 8 bytes per element
    // holds 64 elements.
    EXPECT_EQ(ThreadScratchArena::GetMarker() - before, 8u * 8u + 512u);
    EXPECT_EQ(Contents(deque), std::vector<uint64_t>{42});
}

TEST_F(ScratchDequeTest, SixtyFiveElementsSpanTwoBlocks)
{
    Deque deque;
    for (uint64_t i = 0; i < 65; ++i)
        Append(deque, i);
    EXPECT_EQ(deque.Size(), 65u);
    // With 64 elements to a block, index 64 is the first element of the second block, so the
    // iterator must land on the next map node.
    const Deque::Iterator last = Deque::IteratorAdvance(deque.Begin(), 64);
    EXPECT_EQ(last.Node, deque.Begin().Node + 1);
    EXPECT_EQ(*last, 64u);
    EXPECT_EQ(Deque::IteratorDistance(deque.Begin(), last), 64);
    EXPECT_EQ(Deque::IteratorDistance(last, deque.Begin()), -64);
    EXPECT_EQ(*Deque::IteratorAdvance(last, -64), 0u);
}

TEST_F(ScratchDequeTest, InsertingAtTheFrontOfTenMovesTheFirstElementsNotTheLast)
{
    Deque deque;
    for (uint64_t i = 0; i < 10; ++i)
        Append(deque, i);
    // A front insert into 10 elements moves the front part, so the element at the back keeps its
    // address and is now at index 10.
    const uint64_t* lastBefore = &deque[9];
    const Deque::Iterator inserted = deque.Insert(deque.Begin(), 100);
    EXPECT_EQ(*inserted, 100u);
    EXPECT_EQ(&deque[10], lastBefore) << "the back part stayed in place";
    EXPECT_EQ(Contents(deque), (std::vector<uint64_t>{100, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Past the middle the back part moves instead.
    const uint64_t* firstBefore = &deque[0];
    // Index 8 of 11 lies past the middle, so the last three elements shift back and element 0
    // keeps its address.
    deque.Insert(Deque::IteratorAdvance(deque.Begin(), 8), 200);
    EXPECT_EQ(&deque[0], firstBefore);
    EXPECT_EQ(Contents(deque), (std::vector<uint64_t>{100, 0, 1, 2, 3, 4, 5, 6, 200, 7, 8, 9}));
}

TEST_F(ScratchDequeTest, RandomInsertsMatchStdDeque)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        Deque deque;
        std::deque<uint64_t> oracle;
        for (int step = 0; step < 1500; ++step) {
            const uint64_t value = random();
            // One step in four appends; the rest insert, a third of them at index 0 and the others
            // at a random index from 0 to size.
            if (random() % 4 == 0) {
                Append(deque, value);
                oracle.push_back(value);
                continue;
            }
            // Front-heavy positions grow the map towards the front too.
            const size_t size = oracle.size();
            const size_t index = random() % 3 == 0 ? 0 : (size ? random() % (size + 1) : 0);
            const Deque::Iterator position = Deque::IteratorAdvance(deque.Begin(), ptrdiff_t(index));
            // An empty deque is given a default Iterator rather than one advanced from Begin.
            const Deque::Iterator inserted = deque.Insert(deque.Size() ? position : Deque::Iterator{}, value);
            ASSERT_NE(inserted.Current, nullptr);
            const auto expected = oracle.insert(oracle.begin() + ptrdiff_t(index), value);
            // The inserted iterator must sit at the same index std::deque reports for its insert.
            ASSERT_EQ(Deque::IteratorDistance(deque.Begin(), inserted), expected - oracle.begin());
        }
        ASSERT_EQ(deque.Size(), oracle.size());
        ASSERT_EQ(Contents(deque), std::vector<uint64_t>(oracle.begin(), oracle.end())) << "seed " << seed;

        for (int probe = 0; probe < 200; ++probe) {
            const size_t a = random() % (oracle.size() + 1);
            const size_t b = random() % (oracle.size() + 1);
            const Deque::Iterator from = Deque::IteratorAdvance(deque.Begin(), ptrdiff_t(a));
            // Moving back from End exercises negative advances across blocks; when b is below a
            // the expected distance is negative.
            const Deque::Iterator to = Deque::IteratorAdvance(deque.End(), -ptrdiff_t(oracle.size() - b));
            ASSERT_EQ(Deque::IteratorDistance(from, to), std::distance(oracle.begin() + ptrdiff_t(a),
                                                                       oracle.begin() + ptrdiff_t(b)))
                << a << " -> " << b;
            // b equal to the size is the end position, which is not dereferenced.
            if (b < oracle.size()) {
                ASSERT_EQ(*to, oracle[b]);
            }
        }
    }
}

TEST_F(ScratchDequeTest, WithoutAScopeNothingIsAllocated)
{
    std::thread([] {
        Deque deque;
        // A new thread has no scope and so no arena: both calls give null, the size stays 0, and
        // the assert is logged.
        EXPECT_EQ(deque.EmplaceBackSlot().Current, nullptr);
        EXPECT_EQ(deque.Insert({}, 1).Current, nullptr);
        EXPECT_EQ(deque.Size(), 0u);
    }).join();
    EXPECT_TRUE(Logged("Assert failure: Scratch memory requested outside a thread scratch scope!"));
}

} // namespace
} // namespace mirzel
