/*
 * Tests FrameGeometryPool, which holds the storage of released frames' geometry lists under a
 * count and byte budget and hands it to later frames. The usual order is SetBudget, Keep for each
 * released FrameGeometry, then Lend into a fresh one; Drain frees everything held. IdleCount and
 * HeldBytes report what the pool holds, in the units GeometryCapacityBytes measures. The last test
 * checks that FrameOutputPool strips geometry storage from draw lists it keeps.
 */
#include "BackendStreamTestSupport.h"

#include "memory/LibraryAllocation.h"
#include "scene/FrameDrawLists.h"
#include "scene/FrameGeometryPool.h"
#include "scene/FrameOutputPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace mirzel {
namespace {

class FrameGeometryPoolTest : public testing::StreamTest {
protected:
    void TearDown() override
    {
        // Draining first returns pooled storage to the allocator before the base fixture's
        // teardown runs.
        m_Pool.Drain();
        StreamTest::TearDown();
    }

    // Lists holding `rects` rectangles' storage, as a released frame leaves them.
    static FrameGeometry Released(uint32_t rects)
    {
        FrameGeometry geometry;
        // Reserve and Resize together leave both capacity and live elements, so the pool must
        // empty what it lends back.
        EXPECT_TRUE(geometry.Rects.Reserve(rects));
        geometry.Rects.Resize(rects);
        return geometry;
    }

    FrameGeometryPool m_Pool;
};

TEST_F(FrameGeometryPoolTest, KeepsWithinItsBudgetAndLendsTheStorageEmptied)
{
    // The byte limits in the table are expressed in this unit: the capacity of one released set of
    // 100 rectangles.
    const uint64_t bytes = GeometryCapacityBytes(Released(100));
    // Six sets are kept per case. With a limit of bytes - 1, even the first set is over, so none
    // is kept. With a limit of exactly bytes, the first fits and the second would make 2 * bytes,
    // so one is kept. In the last case the pool's own MaximumIdle caps the count.
    const struct {
        uint32_t Count;
        uint64_t Bytes;
        uint32_t Kept;
    } cases[] = {
        {0, 1u << 20, 0},  // no budget set: nothing is kept
        {4, bytes - 1, 0}, // one list over the byte limit
        {4, bytes, 1},     // exactly at it
        {1, 1u << 20, 1},  // the count limit
        {100, 1u << 20, FrameGeometryPool::MaximumIdle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Count << " lists, " << c.Bytes << " bytes");
        m_Pool.SetBudget(c.Count, c.Bytes);
        for (int i = 0; i < 6; ++i) {
            FrameGeometry released = Released(100);
            m_Pool.Keep(released);
        }
        // Each kept set adds its full capacity to HeldBytes, so c.Kept sets hold c.Kept * bytes.
        EXPECT_EQ(m_Pool.IdleCount(), c.Kept);
        EXPECT_EQ(m_Pool.HeldBytes(), c.Kept * bytes);
        if (c.Kept) {
            const uint64_t before = m_Allocator.TotalAllocations();
            FrameGeometry fresh;
            // Lend moves one held set into `fresh` with size 0. Because the capacity comes with
            // it, the Reserve(100) below needs no new allocation.
            m_Pool.Lend(fresh);
            EXPECT_EQ(fresh.Rects.Size(), 0u);
            EXPECT_TRUE(fresh.Rects.Reserve(100));
            EXPECT_EQ(m_Allocator.TotalAllocations(), before);
            EXPECT_EQ(m_Pool.IdleCount(), c.Kept - 1);
        }
        // Each case starts from an empty pool.
        m_Pool.Drain();
    }
}

// Each list's storage, text draws included, is counted and travels through
// the pool to the next frame.
TEST_F(FrameGeometryPoolTest, EveryListsStorageIsCountedAndLentBack)
{
    // A budget of one set, so each check's single Keep is accepted and its Lend empties the pool.
    m_Pool.SetBudget(1, 1u << 20);
    // `list` picks one member list of a FrameGeometry. The same picker is applied to the released
    // geometry and to the fresh one, so the storage pointer can be compared across the pool.
    const auto check = [&](const char* name, auto list) {
        SCOPED_TRACE(name);
        FrameGeometry released;
        auto& kept = list(released);
        ASSERT_TRUE(kept.Reserve(10));
        const auto* storage = kept.Data();
        const uint64_t bytes = GeometryCapacityBytes(released);
        // Only this list has capacity, so the geometry's counted bytes equal that list's capacity
        // times its element size; a list left out of GeometryCapacityBytes would fail here.
        EXPECT_EQ(bytes, uint64_t(kept.Capacity()) * sizeof(*storage));
        m_Pool.Keep(released);
        EXPECT_EQ(m_Pool.HeldBytes(), bytes);
        FrameGeometry fresh;
        m_Pool.Lend(fresh);
        EXPECT_EQ(list(fresh).Data(), storage);
        // Keep took the storage, so the released geometry counts nothing afterwards.
        EXPECT_EQ(GeometryCapacityBytes(released), 0u);
        EXPECT_EQ(m_Pool.IdleCount(), 0u);
    };
    check(
        "Rects", [](FrameGeometry & g) -> auto& { return g.Rects; });
    check(
        "RoundedRects", [](FrameGeometry & g) -> auto& { return g.RoundedRects; });
    check(
        "Quads", [](FrameGeometry & g) -> auto& { return g.Quads; });
    check(
        "Ellipses", [](FrameGeometry & g) -> auto& { return g.Ellipses; });
    check(
        "StrokedRects", [](FrameGeometry & g) -> auto& { return g.StrokedRects; });
    check(
        "StrokedRoundedRects", [](FrameGeometry & g) -> auto& { return g.StrokedRoundedRects; });
    check(
        "StrokedEllipses", [](FrameGeometry & g) -> auto& { return g.StrokedEllipses; });
    check(
        "EdgeFlags", [](FrameGeometry & g) -> auto& { return g.EdgeFlags; });
    check(
        "PathAtlasMeshes", [](FrameGeometry & g) -> auto& { return g.PathAtlasMeshes; });
    check(
        "Floats", [](FrameGeometry & g) -> auto& { return g.Floats; });
    check(
        "TextDraws", [](FrameGeometry & g) -> auto& { return g.TextDraws; });
    check(
        "Draws", [](FrameGeometry & g) -> auto& { return g.Draws; });
    check(
        "DrawRecords", [](FrameGeometry & g) -> auto& { return g.DrawRecords; });
    check(
        "Ranges", [](FrameGeometry & g) -> auto& { return g.Ranges; });
}

// Lowering the budget frees what it no longer covers; a fresh frame then
// starts from empty lists.
TEST_F(FrameGeometryPoolTest, ALowerBudgetFreesWhatItNoLongerCovers)
{
    // Three sets of 50 rectangles are held under a count limit of four.
    m_Pool.SetBudget(4, 1u << 20);
    for (int i = 0; i < 3; ++i) {
        FrameGeometry released = Released(50);
        m_Pool.Keep(released);
    }
    const size_t outstanding = m_Allocator.Outstanding();
    // Cutting the count limit to one frees two held sets. Each set owns a single allocation for
    // its rectangle list, so the outstanding count falls by exactly 2.
    m_Pool.SetBudget(1, 1u << 20);
    EXPECT_EQ(m_Pool.IdleCount(), 1u);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding - 2);
    // With a zero budget no set stays held, so Lend has nothing to give and the fresh list has no
    // capacity.
    m_Pool.SetBudget(0, 0);
    FrameGeometry fresh;
    m_Pool.Lend(fresh);
    EXPECT_EQ(fresh.Rects.Capacity(), 0u);
}

// Atlas mesh memory is kept through the pool and counted in its budget: a
// lent frame places the same meshes again without allocating, and no two
// meshes of a frame share bytes.
TEST_F(FrameGeometryPoolTest, AtlasMeshBlocksAreReusedAndCounted)
{
    // Sizes range from 7 bytes to 3 MiB, so blocks of different sizes must coexist. The 3 MiB
    // block makes the counted bytes at least 3 << 20.
    const uint64_t sizes[] = {24, 7, 600000, 600000, 3u << 20, 16};
    // Every block is filled with its own byte value i + 1 before any is checked, so a later block
    // that overlapped an earlier one would show up in the earlier block's last byte.
    auto fill = [&](FrameGeometry& geometry) {
        uint8_t* blocks[std::size(sizes)];
        for (size_t i = 0; i < std::size(sizes); ++i) {
            blocks[i] = static_cast<uint8_t*>(geometry.AllocatePathAtlasBlock(sizes[i]));
            EXPECT_NE(blocks[i], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % alignof(uint64_t), 0u);
            std::memset(blocks[i], int(i + 1), sizes[i]);
        }
        for (size_t i = 0; i < std::size(sizes); ++i)
            EXPECT_EQ(blocks[i][sizes[i] - 1], uint8_t(i + 1)) << "mesh " << i << " was overwritten";
    };
    // A 64 MiB byte limit covers all six blocks, so the first geometry is kept.
    m_Pool.SetBudget(1, 64u << 20);
    FrameGeometry first;
    fill(first);
    const uint64_t bytes = GeometryCapacityBytes(first);
    EXPECT_GE(bytes, 3u << 20);
    m_Pool.Keep(first);
    EXPECT_EQ(m_Pool.HeldBytes(), bytes);

    FrameGeometry second;
    // `second` receives the first frame's blocks. Placing the same sizes again must take no
    // allocation and reach the same counted total.
    m_Pool.Lend(second);
    const uint64_t before = m_Allocator.TotalAllocations();
    fill(second);
    EXPECT_EQ(m_Allocator.TotalAllocations(), before);
    EXPECT_EQ(GeometryCapacityBytes(second), bytes);

    // A limit one byte below this geometry's size makes Keep refuse it. The pool is empty after
    // the Lend above, so IdleCount stays 0.
    m_Pool.SetBudget(1, bytes - 1);
    m_Pool.Keep(second);
    EXPECT_EQ(m_Pool.IdleCount(), 0u);
}

// Lists that come back still holding geometry storage (the geometry pool
// full or absent) give it up before they are kept: the output pool counts
// stream bytes only, so geometry kept with them would escape every budget.
TEST_F(FrameGeometryPoolTest, KeptDrawListsComeBackWithoutGeometryStorage)
{
    // Every combination of list storage and atlas blocks on the kept draw lists.
    const struct {
        const char* Name;
        bool Rects;
        bool AtlasBlocks;
    } cases[] = {
        {"no storage", false, false},
        {"a list", true, false},
        {"atlas mesh blocks", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Everything allocated inside the inner scope must be freed by its end.
        const size_t outstanding = m_Allocator.Outstanding();
        {
            FrameOutputPool outputs;
            outputs.SetBudget(1, 1u << 20);
            // A new output pool has no idle draw lists, so the test allocates its own.
            FrameDrawLists* lists = outputs.TakeDrawLists();
            ASSERT_EQ(lists, nullptr);
            lists = LibraryNew<FrameDrawLists>();
            ASSERT_NE(lists, nullptr);
            if (c.Rects) {
                ASSERT_TRUE(lists->Geometry.Rects.Reserve(100));
            }
            if (c.AtlasBlocks) {
                ASSERT_NE(lists->Geometry.AllocatePathAtlasBlock(64), nullptr);
            }
            // KeepDrawLists counts stream bytes only, so it drops the geometry storage before
            // holding the lists.
            outputs.KeepDrawLists(lists);
            ASSERT_EQ(outputs.IdleDrawLists(), 1u);

            FrameDrawLists* taken = outputs.TakeDrawLists();
            ASSERT_EQ(taken, lists);
            // The lists come back with no geometry capacity and no atlas blocks, whichever storage
            // they went in with.
            EXPECT_EQ(GeometryCapacityBytes(taken->Geometry), 0u);
            EXPECT_EQ(taken->Geometry.PathAtlasBlocks.Size(), 0u);
            // Returning the lists lets the pool's destructor free them, which the outstanding
            // check below depends on.
            outputs.KeepDrawLists(taken);
        }
        EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
    }
}

} // namespace
} // namespace mirzel
