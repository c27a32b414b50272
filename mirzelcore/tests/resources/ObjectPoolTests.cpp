/*
 * Checks ObjectPool, which holds released objects for reuse within both a count budget and a byte
 * budget and destroys what does not fit. Each PooledThing records its byte size into the fixture's
 * m_Destroyed list when DestroyPooled runs, and the checks read that list to see which objects
 * were destroyed and in what order. The fixture routes LibraryNew and LibraryDelete through a
 * CountingAllocator, and its teardown requires every block to be freed. So any object taken out
 * with Obtain has to be deleted or released again.
 */
#include "memory/LibraryAllocation.h"
#include "resources/ObjectPool.h"

#include <mirzel/testing/CountingAllocator.h>

#include <gtest/gtest.h>

#include <vector>

namespace mirzel {
namespace {

// Bytes is the size the pool budgets with; Destroyed points at the fixture's list of destroyed
// sizes.
struct PooledThing {
    uint64_t Bytes;
    std::vector<uint64_t>* Destroyed;
};

uint64_t PooledBytes(const PooledThing& thing)
{
    return thing.Bytes;
}

void DestroyPooled(PooledThing* thing)
{
    // The size is recorded before the object is freed, through LibraryDelete to match LibraryNew
    // in Make.
    thing->Destroyed->push_back(thing->Bytes);
    LibraryDelete(thing);
}

class ObjectPoolTest : public ::testing::Test {
protected:
    void SetUp() override { SetLibraryAllocator(&m_Allocator); }
    void TearDown() override
    {
        // This runs after the test body has ended, so any pool there is already destroyed and must
        // have freed everything it held.
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    PooledThing* Make(uint64_t bytes) { return LibraryNew<PooledThing>(PooledThing{bytes, &m_Destroyed}); }

    // GetBytes reports both figures; only the current total is wanted here.
    static uint64_t PoolBytes(ObjectPool<PooledThing>& pool)
    {
        uint64_t bytes = 0;
        uint64_t maximum = 0;
        pool.GetBytes(bytes, maximum);
        return bytes;
    }

    testing::CountingAllocator m_Allocator;
    std::vector<uint64_t> m_Destroyed;
};

TEST_F(ObjectPoolTest, WithBothBudgetsAtZeroNothingIsPooled)
{
    // Neither budget is set, so both stay at zero.
    ObjectPool<PooledThing> pool(true);
    const auto lookup = pool.Obtain(100);
    EXPECT_EQ(lookup.Reused, nullptr);
    EXPECT_FALSE(lookup.Poolable);
    pool.Release(Make(100));
    EXPECT_EQ(m_Destroyed, std::vector<uint64_t>{100}) << "a released object without room is destroyed";
}

TEST_F(ObjectPoolTest, ReleaseNeverTakesThePoolOverItsBudget)
{
    ObjectPool<PooledThing> pool(true);
    pool.SetMaximumCount(2);
    pool.SetMaximumBytes(500);
    // Count 2, bytes 500: the first 300 is kept, the second would make 600 and is destroyed, 100
    // fits (400 in two objects), and 50 finds the count full.
    pool.Release(Make(300));
    pool.Release(Make(300));
    pool.Release(Make(100));
    pool.Release(Make(50));
    EXPECT_EQ(m_Destroyed, (std::vector<uint64_t>{300, 50}));
    EXPECT_EQ(PoolBytes(pool), 400u);
    // Added to 400, UINT64_MAX would wrap to 399 and seem to fit; it must be refused.
    pool.Release(Make(UINT64_MAX));
    EXPECT_EQ(m_Destroyed.back(), UINT64_MAX) << "a huge object must not wrap the budget test";
}

TEST_F(ObjectPoolTest, ObtainTakesTheFirstLargeEnoughOrElseTheLargest)
{
    struct Case {
        uint64_t Request;
        uint64_t Expected;
    };
    // With 64 and 256 held, each expected value is the smallest object at least as large as the
    // request, or the largest one (256) when none is, as for 512.
    const Case cases[] = {{100, 256}, {512, 256}, {64, 64}, {1, 64}, {256, 256}};
    for (const Case& c : cases) {
        ObjectPool<PooledThing> pool(false);
        pool.SetMaximumCount(3);
        pool.SetMaximumBytes(1 << 20);
        pool.Release(Make(256));
        pool.Release(Make(64));
        const auto lookup = pool.Obtain(c.Request);
        ASSERT_NE(lookup.Reused, nullptr) << c.Request;
        EXPECT_EQ(lookup.Reused->Bytes, c.Expected) << c.Request;
        EXPECT_TRUE(lookup.Poolable);
        // The byte figure counts only what is still inside the pool.
        EXPECT_EQ(PoolBytes(pool), 320 - c.Expected) << c.Request;
        // Obtain hands the object to the caller, so it is freed here for the teardown check.
        LibraryDelete(lookup.Reused);
    }
}

TEST_F(ObjectPoolTest, AFullPoolStillServesRequests)
{
    ObjectPool<PooledThing> pool(true);
    pool.SetMaximumCount(2);
    pool.SetMaximumBytes(1000);
    pool.Release(Make(600));
    pool.Release(Make(10));
    // The count budget is full, yet a request is still served, here by the 10-byte object; 600
    // stays behind, and releasing the object back fits again (610).
    const auto lookup = pool.Obtain(1);
    ASSERT_NE(lookup.Reused, nullptr);
    EXPECT_EQ(lookup.Reused->Bytes, 10u);
    EXPECT_TRUE(lookup.Poolable);
    EXPECT_EQ(PoolBytes(pool), 600u);
    pool.Release(lookup.Reused);
    EXPECT_EQ(PoolBytes(pool), 610u);
}

TEST_F(ObjectPoolTest, ANewObjectIsPoolableOnlyWithRoomInCountAndBytes)
{
    ObjectPool<PooledThing> pool(true);
    pool.SetMaximumCount(1);
    pool.SetMaximumBytes(1000);
    // On an empty pool with a 1000-byte budget, 999 counts as poolable and 1000 does not, so this
    // room test is strict.
    EXPECT_TRUE(pool.Obtain(999).Poolable);
    EXPECT_FALSE(pool.Obtain(1000).Poolable);
    pool.SetMaximumCount(0);
    // A zero count budget makes nothing poolable, whatever the size.
    EXPECT_FALSE(pool.Obtain(1).Poolable);
}

TEST_F(ObjectPoolTest, TrimDestroysTheLargestWhileOverEitherBudget)
{
    ObjectPool<PooledThing> pool(true);
    pool.SetMaximumCount(10);
    pool.SetMaximumBytes(10000);
    // 1000 bytes in four objects, well inside both budgets.
    for (uint64_t bytes : {100, 400, 200, 300})
        pool.Release(Make(bytes));

    // Lowering a budget trims at once: the count drops to 3 by destroying the largest, 400.
    pool.SetMaximumCount(3);
    EXPECT_EQ(m_Destroyed, std::vector<uint64_t>{400});
    // 100+200+300 = 600 exceeds 350, so 300 goes, leaving 300 in two objects.
    pool.SetMaximumBytes(350);
    EXPECT_EQ(m_Destroyed, (std::vector<uint64_t>{400, 300}));
    EXPECT_EQ(PoolBytes(pool), 300u);

    uint32_t count = 0;
    uint32_t maximum = 0;
    pool.GetCount(count, maximum);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(maximum, 3u);
}

TEST_F(ObjectPoolTest, ClearDestroysEverythingAndKeepsTheArray)
{
    ObjectPool<PooledThing> pool(true);
    pool.SetMaximumCount(10);
    pool.SetMaximumBytes(10000);
    pool.Release(Make(1));
    pool.Release(Make(2));
    // The count includes the two objects and the pool's own storage; after Clear exactly the two
    // objects are gone.
    const size_t blocksWithArray = m_Allocator.Outstanding();
    pool.Clear();
    EXPECT_EQ(m_Destroyed.size(), 2u);
    EXPECT_TRUE(pool.Obtain(1).Poolable) << "a cleared pool takes objects again";
    EXPECT_EQ(PoolBytes(pool), 0u);
    EXPECT_EQ(m_Allocator.Outstanding(), blocksWithArray - 2) << "the pool's array stays allocated";
}

TEST_F(ObjectPoolTest, DestroyingThePoolDestroysWhatItHolds)
{
    {
        // The budgets let both objects in, so the pool's destructor has two to destroy.
        ObjectPool<PooledThing> pool(false);
        pool.SetMaximumCount(4);
        pool.SetMaximumBytes(100);
        pool.Release(Make(5));
        pool.Release(Make(7));
    }
    EXPECT_EQ(m_Destroyed.size(), 2u);
}

} // namespace
} // namespace mirzel
