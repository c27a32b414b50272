/*
 * Exercises ConstantCopyPool, which keeps returned constant copies by size so that a later Take of
 * the same size gets one back without a new allocation. Copies come from AllocateConstantCopy or
 * Take and go back through Give. HeldBytes counts what the pool keeps, and Drain frees all of it.
 * Each test compares the allocator's outstanding count with a baseline taken after the base
 * fixture's setup, so any copy the pool refused must already have been freed.
 */
#include "BackendStreamTestSupport.h"

#include "resources/ConstantCopyPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mirzel {
namespace {

class ConstantCopyPoolTest : public testing::StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        // Taken after the base setup, so only blocks allocated by the test itself count against
        // it.
        m_Baseline = m_Allocator.Outstanding();
    }
    void TearDown() override
    {
        // Drain runs before the base teardown, so copies the pool still holds are freed first.
        m_Pool.Drain();
        StreamTest::TearDown();
    }

    ConstantCopyPool m_Pool;
    size_t m_Baseline = 0; // the logger's blocks
};

TEST_F(ConstantCopyPoolTest, AGivenCopyIsTakenAgainForItsSizeOnly)
{
    uint8_t* copy = m_Pool.Take(4096);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ConstantCopySize(copy), 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    m_Pool.Give(copy);
    EXPECT_EQ(m_Pool.HeldBytes(), 4096u);

    const uint64_t before = m_Allocator.TotalAllocations();
    uint8_t* other = m_Pool.Take(2048);
    // No 2048-byte copy is held, so this Take allocates, while the held 4096-byte copy is handed
    // back with no allocation.
    EXPECT_EQ(m_Allocator.TotalAllocations() - before, 1u);
    EXPECT_EQ(m_Pool.Take(4096), copy);
    EXPECT_EQ(m_Allocator.TotalAllocations() - before, 1u);
    EXPECT_EQ(m_Pool.HeldBytes(), 0u);
    m_Pool.Give(other);
    m_Pool.Give(copy);
    // A null Give changes nothing: 4096 + 2048 = 6144 bytes held.
    m_Pool.Give(nullptr);
    EXPECT_EQ(m_Pool.HeldBytes(), 6144u);
    m_Pool.Drain();
    EXPECT_EQ(m_Pool.HeldBytes(), 0u);
    EXPECT_EQ(m_Allocator.Outstanding(), m_Baseline);
}

TEST_F(ConstantCopyPoolTest, WhatThePoolCannotKeepIsFreed)
{
    struct Case {
        const char* Name;
        std::vector<uint64_t> Sizes;
        uint64_t Held;
    };
    const uint64_t limit = ConstantCopyPool::HeldLimit;
    // Four distinct sizes are kept and the fifth is freed. Two halves fill the limit exactly, so
    // the 16 after them is freed. A 4-byte copy is not kept at all.
    const Case cases[] = {
        {"a fifth size", {16, 32, 48, 64, 80}, 16 + 32 + 48 + 64},
        {"past the limit", {limit / 2, limit / 2, 16}, limit},
        {"smaller than a link", {4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (uint64_t size : c.Sizes)
            m_Pool.Give(AllocateConstantCopy(size));
        EXPECT_EQ(m_Pool.HeldBytes(), c.Held);
        m_Pool.Drain();
        EXPECT_EQ(m_Allocator.Outstanding(), m_Baseline);
    }
}

TEST_F(ConstantCopyPoolTest, AnEmptiedSizeMakesRoomForAnother)
{
    for (uint64_t size : {16u, 32u, 48u, 64u})
        m_Pool.Give(AllocateConstantCopy(size));
    // Taking the only 32-byte copy empties that size, so the 80-byte copy given next is kept.
    FreeConstantCopy(m_Pool.Take(32));
    m_Pool.Give(AllocateConstantCopy(80));
    EXPECT_EQ(m_Pool.HeldBytes(), 16u + 48u + 64u + 80u);
    // Without a pool a copy is simply freed.
    ReturnConstantCopy(nullptr, AllocateConstantCopy(16));
}

} // namespace
} // namespace mirzel
