#include "BackendStreamTestSupport.h"

#include "scene/FrameGeometryPool.h"

#include <gtest/gtest.h>

namespace mirzel {
namespace {

class FrameGeometryPoolTest : public testing::StreamTest {
protected:
    void TearDown() override
    {
        m_Pool.Drain();
        StreamTest::TearDown();
    }

    // Lists holding `rects` rectangles' storage, as a released frame leaves them.
    static FrameGeometry Released(uint32_t rects)
    {
        FrameGeometry geometry;
        EXPECT_TRUE(geometry.Rects.Reserve(rects));
        geometry.Rects.Resize(rects);
        return geometry;
    }

    FrameGeometryPool m_Pool;
};

TEST_F(FrameGeometryPoolTest, KeepsWithinItsBudgetAndLendsTheStorageEmptied)
{
    const uint64_t bytes = GeometryCapacityBytes(Released(100));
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
        EXPECT_EQ(m_Pool.IdleCount(), c.Kept);
        EXPECT_EQ(m_Pool.HeldBytes(), c.Kept * bytes);
        if (c.Kept) {
            const uint64_t before = m_Allocator.TotalAllocations();
            FrameGeometry fresh;
            m_Pool.Lend(fresh);
            EXPECT_EQ(fresh.Rects.Size(), 0u);
            EXPECT_TRUE(fresh.Rects.Reserve(100));
            EXPECT_EQ(m_Allocator.TotalAllocations(), before);
            EXPECT_EQ(m_Pool.IdleCount(), c.Kept - 1);
        }
        m_Pool.Drain();
    }
}

// Lowering the budget frees what it no longer covers; a fresh frame then
// starts from empty lists.
TEST_F(FrameGeometryPoolTest, ALowerBudgetFreesWhatItNoLongerCovers)
{
    m_Pool.SetBudget(4, 1u << 20);
    for (int i = 0; i < 3; ++i) {
        FrameGeometry released = Released(50);
        m_Pool.Keep(released);
    }
    const size_t outstanding = m_Allocator.Outstanding();
    m_Pool.SetBudget(1, 1u << 20);
    EXPECT_EQ(m_Pool.IdleCount(), 1u);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding - 2);
    m_Pool.SetBudget(0, 0);
    FrameGeometry fresh;
    m_Pool.Lend(fresh);
    EXPECT_EQ(fresh.Rects.Capacity(), 0u);
}

} // namespace
} // namespace mirzel
