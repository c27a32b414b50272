#include "ScratchTestSupport.h"

#include "scene/FrameAllocations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace mirzel {
namespace {

using FrameAllocationsTest = testing::ScratchMemoryTest;

// Commands fill the head block until the next does not fit; a command larger
// than a block gets a block of its own size; everything goes at Free, also
// when the object goes.
TEST_F(FrameAllocationsTest, BlocksGrowAtTheHeadAndAreFreedTogether)
{
    const struct {
        uint64_t Bytes;
        uint64_t Blocks; // after the allocation
    } steps[] = {
        {48, 1}, {1000, 2}, {20, 2}, {3, 3}, {1024, 4}, {4000, 5}, {8, 6},
    };
    const size_t outstanding = m_Allocator.Outstanding();
    FrameAllocations blocks;
    EXPECT_EQ(blocks.NodeCount(), 0u);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Bytes);
        auto* at = static_cast<uint8_t*>(blocks.Allocate(step.Bytes));
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % 8, 0u);
        for (uint64_t i = 0; i < step.Bytes; ++i)
            ASSERT_EQ(at[i], 0) << "byte " << i;
        std::memset(at, 0xAB, step.Bytes);
        EXPECT_EQ(blocks.NodeCount(), step.Blocks);
    }
    blocks.Free();
    EXPECT_EQ(blocks.NodeCount(), 0u);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
    // Usable again after Free; the destructor frees what is left.
    ASSERT_NE(blocks.Allocate(16), nullptr);
    EXPECT_EQ(blocks.NodeCount(), 1u);
}

TEST_F(FrameAllocationsTest, AFailedBlockIsLoggedAndLeavesTheOthers)
{
    FrameAllocations blocks;
    ASSERT_NE(blocks.Allocate(1000), nullptr);
    m_Allocator.FailAfter(0);
    EXPECT_EQ(blocks.Allocate(100), nullptr);
    m_Allocator.NeverFail();
    EXPECT_EQ(blocks.NodeCount(), 1u);
    EXPECT_TRUE(Logged("Unable"));
    EXPECT_NE(blocks.Allocate(24), nullptr);
}

} // namespace
} // namespace mirzel
