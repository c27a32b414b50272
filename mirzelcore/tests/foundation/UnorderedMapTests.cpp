/*
 * Checks IdHashMap and UnorderedMap against std::unordered_map and against the counting allocator
 * that the fixture supplies. A shared template runs seeded random insert, erase and find steps and
 * compares every result with a std::unordered_map oracle. The other tests pin down the prime
 * bucket sizes and the allocation counts in several cases: maps backed by library memory and by a
 * scratch arena, kept spare nodes, failed allocations, moves and swaps. The arena tests depend on
 * opening a ThreadScratchScope before filling a map and on DestroyFreeArenas releasing the idle
 * arenas afterwards.
 */
#include "ScratchTestSupport.h"

#include "containers/Strings.h"
#include "containers/UnorderedMap.h"
#include "memory/ThreadScratchScope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

// Iterating a const map gives const nodes; a mutable map mutable ones.
using ConstMap = const IdHashMap<uint64_t>;
static_assert(std::is_same_v<decltype(*std::declval<ConstMap&>().begin()), const IdHashMap<uint64_t>::Node&>);
static_assert(std::is_same_v<decltype(*std::declval<IdHashMap<uint64_t>&>().begin()), IdHashMap<uint64_t>::Node&>);

// Adds nothing of its own; the allocator counters (m_Allocator) and the Logged check used below
// come from ScratchMemoryTest.
class UnorderedMapTest : public testing::ScratchMemoryTest {};

// Iteration order depends on bucket layout, so the pairs are sorted to let two maps with the same
// contents compare equal whatever their bucket counts.
template <class Map>
std::vector<std::pair<uint64_t, uint64_t>> Entries(const Map& map)
{
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    for (const auto& node : map)
        entries.emplace_back(node.Key, node.Value);
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST_F(UnorderedMapTest, MinBucketsForSizeRoundsUpToBoostsPrimes)
{
    struct Case {
        size_t Size, Buckets;
    };
    // Each size rounds up to the smallest listed prime that is at least as large, so the load
    // factor never exceeds 1: 14 does not fit 13 buckets and takes 29, while 29 stays 29. Size 0
    // needs no buckets at all.
    const Case cases[] = {{0, 0}, {1, 13}, {13, 13}, {14, 29}, {29, 29}, {30, 53}, {1000, 1543}};
    for (const Case& c : cases)
        EXPECT_EQ(UnorderedMapMinBucketsForSize(c.Size), c.Buckets) << c.Size;
}

template <class Map>
void MatchStdUnorderedMapOnRandomOperations()
{
    // Each seed also widens the key range: seed 1 draws keys below 300 and seed 5 below 1500, so
    // the same 20000 steps run the map at different fill levels.
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        std::mt19937 random(seed);
        Map map;
        std::unordered_map<uint32_t, uint64_t> oracle;
        for (int step = 0; step < 20000; ++step) {
            // Keys from a small range: plenty of hits, misses and chains.
            const uint32_t key = random() % (seed * 300);
            // Residues 0 to 2 insert (half the steps), 3 erases (one in six), and 4 and 5 look up,
            // so the map tends to grow and rehashes during the run.
            switch (random() % 6) {
            case 0:
            case 1:
            case 2: {
                const uint64_t value = random();
                // TryEmplace returns a pointer to the stored value and whether it inserted. On a
                // duplicate key the old value stays, which is why the pointer is compared with the
                // oracle's stored value and not with the new one.
                const auto [stored, inserted] = map.TryEmplace(key, value);
                const auto [expected, expectedInserted] = oracle.try_emplace(key, value);
                ASSERT_NE(stored, nullptr);
                ASSERT_EQ(inserted, expectedInserted);
                ASSERT_EQ(*stored, expected->second);
                break;
            }
            case 3:
                // Erase by key returns a bool; it must be true exactly when the oracle removed one
                // element.
                ASSERT_EQ(map.Erase(key), oracle.erase(key) == 1);
                break;
            default: {
                const uint64_t* found = map.Find(key);
                const auto expected = oracle.find(key);
                ASSERT_EQ(found != nullptr, expected != oracle.end());
                if (found) {
                    ASSERT_EQ(*found, expected->second);
                }
                break;
            }
            }
            ASSERT_EQ(map.Size(), oracle.size());
            ASSERT_LE(map.Size(), map.BucketCount()) << "the load factor stays at most 1";
        }
        // The full comparison after the run catches nodes that iteration still reaches but Find
        // has lost, and the reverse.
        std::vector<std::pair<uint64_t, uint64_t>> expected(oracle.begin(), oracle.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(Entries(map), expected) << "seed " << seed;

        // Erasing while iterating: every odd key.
        for (auto it = map.begin(); it != map.end();)
            it = it->Key % 2 ? map.Erase(it) : (++it, it);
        // Erase(it) returns the iterator to the following node, which is why the loop above
        // advances only past kept keys. The oracle drops the same odd keys so that both are
        // compared again.
        std::erase_if(oracle, [](const auto& entry) { return entry.first % 2 != 0; });
        expected.assign(oracle.begin(), oracle.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(Entries(map), expected) << "seed " << seed;
    }
}

TEST_F(UnorderedMapTest, RandomOperationsMatchStdUnorderedMap)
{
    MatchStdUnorderedMapOnRandomOperations<IdHashMap<uint64_t>>();
}

TEST_F(UnorderedMapTest, RandomOperationsInScratchMemoryMatchStdUnorderedMap)
{
    ThreadScratchScope scope;
    // The snapshot is taken inside the scope, so every node and bucket array the map takes comes
    // from the scope's arena, and no rehash or erasure may show up as a free.
    const size_t frees = m_Allocator.FreeCount();
    MatchStdUnorderedMapOnRandomOperations<IdHashMap<uint64_t, ScopeArenaMemory>>();
    EXPECT_EQ(m_Allocator.FreeCount(), frees) << "a scratch map frees nothing";
}

// A scratch map declared before the scope that filled it is destroyed after
// the arena's blocks went back: its destructor must not walk them.
TEST_F(UnorderedMapTest, AScratchMapMayOutliveItsScope)
{
    {
        // Declared outside the inner scope, so its nodes and arrays come from an arena that is
        // gone before this map's destructor runs.
        IdHashMap<uint64_t, ScopeArenaMemory> map;
        {
            ThreadScratchScope scope;
            for (uint32_t id = 0; id < 3000; ++id)
                ASSERT_TRUE(map.TryEmplace(id, id).second);
        }
        // The idle arena and its blocks are freed.
        ThreadScratchScope::DestroyFreeArenas();
        // With no idle arena left, the blocks the map still points into are released before its
        // destructor runs at the closing brace.
        EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 0u);
    }
    // Moving onto a scratch map forgets its old arrays the same way.
    IdHashMap<uint64_t, ScopeArenaMemory> target;
    {
        ThreadScratchScope scope;
        ASSERT_TRUE(target.TryEmplace(1, 1).second);
    }
    ThreadScratchScope::DestroyFreeArenas();
    target = IdHashMap<uint64_t, ScopeArenaMemory>();
    EXPECT_EQ(target.Size(), 0u);
}

TEST_F(UnorderedMapTest, SixtyFourBitKeys)
{
    UnorderedMap<uint64_t, uint32_t, LibraryMemory> pages;
    // Zero, all ones and keys above 32 bits make hashing and equality use the whole 64-bit key;
    // key 2 was never inserted and must miss.
    const uint64_t keys[] = {0, 1, uint64_t(1) << 40, UINT64_MAX, 0x7ffdeadbeef0};
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(pages.TryEmplace(keys[i], i).second);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(*pages.Find(keys[i]), i);
    EXPECT_EQ(pages.Find(2), nullptr);
}

TEST_F(UnorderedMapTest, DestroyAllFreesNodesAndArraysAndValuesThatOwnMemory)
{
    const size_t outstanding = m_Allocator.Outstanding();
    IdHashMap<LibraryString> names;
    for (uint32_t id = 0; id < 100; ++id)
        ASSERT_TRUE(names.TryEmplace(id, std::string(30, char('a' + id % 26))).second);
    ASSERT_TRUE(names.Erase(7));
    // Worked count: the 99 remaining elements hold two allocations each (node and string) plus the
    // bucket and group arrays, so 99 * 2 + 2 = 200; erasing key 7 gave back both of its
    // allocations.
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding + 99 * 2 + 2);
    // Releases the values' own memory, the nodes and both arrays, and leaves the map empty with
    // zero buckets, so it can insert again.
    UnorderedMapDestroyAll(names);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
    EXPECT_EQ(names.Size(), 0u);
    EXPECT_EQ(names.BucketCount(), 0u);
    EXPECT_EQ(names.begin(), names.end());
    ASSERT_TRUE(names.TryEmplace(3, "again").second) << "usable after";
}

// A map whose keys come and go every frame: once it has had its largest
// size, erasing and inserting takes no memory, and its kept nodes are freed
// with it (the fixture checks that nothing is left).
TEST_F(UnorderedMapTest, KeptErasedNodesServeLaterInsertions)
{
    const size_t outstanding = m_Allocator.Outstanding();
    IdHashMap<LibraryString> names;
    // Must come before the frames so that erased nodes go to a spare list and are not freed.
    names.KeepErasedNodes();
    uint32_t next = 0;
    const auto frame = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(names.TryEmplace(next + i, std::string(1, 'a')).second);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(names.Erase(next + i));
        next += count;
    };
    frame(40);
    // The first frame of 40 has taken every node and array the later frames need; frames of 40 and
    // 10 then take only spare nodes.
    const uint64_t warm = m_Allocator.TotalAllocations();
    frame(40);
    frame(10);
    EXPECT_EQ(m_Allocator.TotalAllocations(), warm);
    // All 40 nodes from the largest frame stay spare after the last erasure; the frame of 10
    // reused ten of them and returned them.
    EXPECT_EQ(names.SpareNodeCount(), 40u);
    // Clear keeps nodes as well; never more than the bucket count.
    for (uint32_t id = 0; id < 200; ++id)
        ASSERT_TRUE(names.TryEmplace(next + id, std::string(1, 'b')).second);
    names.Clear();
    // Clear on 200 live elements moves their nodes to the spare list, capped by the bucket count,
    // so more than the earlier 40 are kept.
    EXPECT_LE(names.SpareNodeCount(), names.BucketCount());
    EXPECT_GT(names.SpareNodeCount(), 40u);

    // Moving hands the spare list to the new map and leaves the source with none.
    IdHashMap<LibraryString> moved(std::move(names));
    EXPECT_EQ(names.SpareNodeCount(), 0u);
    EXPECT_GT(moved.SpareNodeCount(), 40u);
    ASSERT_TRUE(moved.TryEmplace(1, "again").second);
    // DestroyAll frees the spare nodes too, which brings Outstanding back to its starting value.
    UnorderedMapDestroyAll(moved);
    EXPECT_EQ(moved.SpareNodeCount(), 0u);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
}

TEST_F(UnorderedMapTest, FreeBucketsExpectsAnEmptyMap)
{
    const size_t outstanding = m_Allocator.Outstanding();
    IdHashMap<uint32_t> map;
    ASSERT_TRUE(map.TryEmplace(1, 1u).second);
    ASSERT_TRUE(map.Erase(1));
    // Erasing the only element freed its node, but the bucket and group arrays stay until
    // FreeBuckets releases them.
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding + 2) << "the bucket and group arrays";
    UnorderedMapFreeBuckets(map);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);

    ASSERT_TRUE(map.TryEmplace(2, 2u).second);
    // Calling FreeBuckets on a map that still holds an element breaks its precondition. The assert
    // message carries the element count, and Outstanding still returns to the baseline.
    UnorderedMapFreeBuckets(map);
    EXPECT_TRUE(Logged("Assert failure: Freeing the buckets of a map that holds elements: 1"));
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
}

TEST_F(UnorderedMapTest, AFailedAllocationLeavesTheMapUnchanged)
{
    IdHashMap<uint32_t> map;
    const size_t outstanding = m_Allocator.Outstanding();
    // The node, the bucket array, the group array.
    for (int64_t successes = 0; successes < 3; ++successes) {
        // FailAfter(n) lets n allocations succeed and fails the next one, so the node, then the
        // bucket array, then the group array fail in turn. Any earlier allocation in the same call
        // must be given back, as Outstanding shows.
        m_Allocator.FailAfter(successes);
        EXPECT_EQ(map.TryEmplace(1, 10u).first, nullptr) << successes;
        m_Allocator.NeverFail();
        EXPECT_EQ(map.Size(), 0u);
        EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
    }
    for (uint32_t id = 0; id < 13; ++id)
        ASSERT_TRUE(map.TryEmplace(id, id).second);

    // The 14th element needs more buckets; without them the map still takes it.
    m_Allocator.FailAfter(1);
    // With one success, the node is allocated but the larger arrays (29 buckets for 14 elements)
    // are not. The element then goes into the existing 13 buckets, which leaves the load factor
    // above 1 until a later growth succeeds.
    const auto [stored, inserted] = map.TryEmplace(13, 13u);
    m_Allocator.NeverFail();
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(map.BucketCount(), 13u);
    for (uint32_t id = 0; id < 14; ++id)
        EXPECT_EQ(*map.Find(id), id);
}

TEST_F(UnorderedMapTest, MovingTakesOverTheArraysAndLeavesTheSourceEmpty)
{
    IdHashMap<uint32_t> source;
    for (uint32_t id = 0; id < 20; ++id)
        ASSERT_TRUE(source.TryEmplace(id, id * 2).second);
    // Baseline after filling; the move construction and move assignment that follow must not
    // allocate.
    const uint64_t allocations = m_Allocator.TotalAllocations();

    IdHashMap<uint32_t> target(std::move(source));
    EXPECT_EQ(target.Size(), 20u);
    EXPECT_EQ(*target.Find(19), 38u);
    EXPECT_EQ(source.Size(), 0u);
    EXPECT_EQ(source.BucketCount(), 0u);
    EXPECT_EQ(source.Find(19), nullptr);

    IdHashMap<uint32_t> assigned;
    ASSERT_TRUE(assigned.TryEmplace(500, 1u).second);
    assigned = std::move(target);
    // Move assignment drops the target's previous contents, so key 500 is gone.
    EXPECT_EQ(assigned.Find(500), nullptr);
    EXPECT_EQ(*assigned.Find(3), 6u);
    // The only three allocations since the baseline are the node, bucket array and group array
    // that `assigned` took for key 500.
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations + 3);
}

TEST_F(UnorderedMapTest, ScratchMapsNeverFreeAndDropTheirArrays)
{
    ThreadScratchScope scope;
    const size_t frees = m_Allocator.FreeCount();
    IdHashMap<uint32_t, ScopeArenaMemory> seen;
    for (uint32_t id = 0; id < 5000; ++id)
        ASSERT_TRUE(seen.TryEmplace(id * 7919, id).second);
    for (uint32_t id = 0; id < 5000; id += 2)
        ASSERT_TRUE(seen.Erase(id * 7919));
    EXPECT_EQ(*seen.Find(7919), 1u);
    // DropBuckets forgets the arrays without freeing them, because the arena owns that memory; the
    // map is left empty.
    UnorderedMapDropBuckets(seen);
    EXPECT_EQ(seen.Size(), 0u);
    EXPECT_EQ(seen.Find(7919), nullptr);
    // Across 5000 insertions, 2500 erasures and the drop, no free reaches the allocator.
    EXPECT_EQ(m_Allocator.FreeCount(), frees);
}

TEST_F(UnorderedMapTest, IterationVisitsEveryElementOnce)
{
    IdHashMap<uint64_t> map;
    // A map with no buckets has begin equal to end.
    EXPECT_EQ(map.begin(), map.end());
    // Ids that share buckets and span several groups of 64 buckets.
    for (uint32_t id = 0; id < 300; id += 3)
        ASSERT_TRUE(map.TryEmplace(id * 1543, id).second);
    std::vector<uint64_t> values;
    for (const auto& node : map)
        values.push_back(node.Value);
    std::sort(values.begin(), values.end());
    // The sorted values 0, 3, ..., 297 show that each of the 100 inserted ids was visited exactly
    // once, with none skipped or repeated.
    ASSERT_EQ(values.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(values[i], i * 3);
}


// Every field goes with its map: a bucket count or size index left behind
// sends lookups and growth of the other map out of its arrays.
TEST_F(UnorderedMapTest, SwappedMapsOfDifferentSizesKeepWorking)
{
    // Sizes with no arrays, small arrays and arrays that have rehashed, crossed in all nine
    // pairings.
    for (uint32_t left : {0u, 3u, 200u}) {
        for (uint32_t right : {0u, 2u, 500u}) {
            IdHashMap<uint32_t> a;
            IdHashMap<uint32_t> b;
            for (uint32_t i = 0; i < left; ++i)
                ASSERT_TRUE(a.TryEmplace(i, i * 2).first);
            for (uint32_t i = 0; i < right; ++i)
                ASSERT_TRUE(b.TryEmplace(1000 + i, i * 3).first);
            const size_t leftBuckets = a.BucketCount();
            const size_t rightBuckets = b.BucketCount();
            // Swap must exchange every field together, as the bucket counts checked next show.
            a.Swap(b);
            ASSERT_EQ(a.Size(), right);
            ASSERT_EQ(b.Size(), left);
            EXPECT_EQ(a.BucketCount(), rightBuckets);
            EXPECT_EQ(b.BucketCount(), leftBuckets);
            for (uint32_t i = 0; i < right; ++i)
                ASSERT_TRUE(a.Find(1000 + i) && *a.Find(1000 + i) == i * 3) << left << " " << right << " " << i;
            for (uint32_t i = 0; i < left; ++i)
                ASSERT_TRUE(b.Find(i) && *b.Find(i) == i * 2) << left << " " << right << " " << i;
            // Growing past the swapped arrays rehashes each map on its own.
            for (uint32_t i = 0; i < 300; ++i) {
                // Adding 300 elements to each map forces growth from whatever arrays it received
                // in the swap.
                ASSERT_TRUE(a.TryEmplace(5000 + i, i).first);
                ASSERT_TRUE(b.TryEmplace(7000 + i, i).first);
            }
            EXPECT_EQ(a.Size(), right + 300);
            EXPECT_EQ(b.Size(), left + 300);
            EXPECT_TRUE(a.Find(5299) && b.Find(7299));
        }
    }
}

} // namespace
} // namespace mirzel
