/*
 * Tests SizedBlock, a heap block with a chosen alignment whose length is kept in front of the
 * data. Reallocate(length, keep) moves the first keep bytes into new storage and frees the old
 * block. It refuses lengths over MaxLength, keep larger than length, and allocator failure, and in
 * each refused case the block is left exactly as it was. A move leaves the source empty, and Free
 * returns the storage.
 */
#include "BackendStreamTestSupport.h"

#include "stream/SizedBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mirzel {
namespace {

class SizedBlockTest : public testing::StreamTest {};

TEST_F(SizedBlockTest, DataIsAlignedBehindAPrefixThatHoldsTheLength)
{
    for (const uint32_t alignment : {8u, 16u}) {
        for (const uint64_t length : {1ull, 40ull, 1000ull}) {
            SCOPED_TRACE(::testing::Message() << "alignment " << alignment << ", length " << length);
            // A new block holds no storage: null data and length 0.
            SizedBlock block(alignment);
            EXPECT_EQ(block.Data(), nullptr);
            EXPECT_EQ(block.Length(), 0u);
            ASSERT_TRUE(block.Reallocate(length, 0));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Data()) % alignment, 0u);
            EXPECT_EQ(block.Length(), length);
            std::memset(block.Data(), 0x5A, size_t(length)); // the whole length is usable
            // The length prefix is checked only at alignment 8, where it sits directly in front of
            // the data.
            if (alignment == 8) {
                uint64_t prefix = 0;
                std::memcpy(&prefix, block.Data() - 8, sizeof(prefix));
                EXPECT_EQ(prefix, length);
            }
        }
    }
}

TEST_F(SizedBlockTest, ReallocationKeepsTheLeadingBytesOrChangesNothing)
{
    // Outstanding blocks are counted relative to this starting value, so blocks the fixture
    // already holds do not matter.
    const size_t blocksBefore = m_Allocator.Outstanding();
    SizedBlock block(16);
    ASSERT_TRUE(block.Reallocate(32, 0));
    for (uint8_t i = 0; i < 32; ++i)
        block.Data()[i] = i;
    const uint8_t* before = block.Data();
    // This snapshot lets the test prove that none of the three refused calls below allocates
    // anything.
    const uint64_t allocations = m_Allocator.TotalAllocations();

    EXPECT_FALSE(block.Reallocate(SizedBlock::MaxLength + 1, 0));
    // Keeping 16 bytes cannot fit into a length of 8, so the call is refused.
    EXPECT_FALSE(block.Reallocate(8, 16)); // would drop kept bytes
    // FailAfter(0) makes the very next allocation fail, so the growth to 64 bytes fails inside the
    // allocator.
    m_Allocator.FailAfter(0);
    EXPECT_FALSE(block.Reallocate(64, 32));
    m_Allocator.NeverFail();
    EXPECT_EQ(block.Data(), before);
    EXPECT_EQ(block.Length(), 32u);
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations);

    // Only the first 20 of the 32 written bytes are promised to survive. Bytes 20 to 63 are not
    // checked.
    ASSERT_TRUE(block.Reallocate(64, 20));
    EXPECT_EQ(block.Length(), 64u);
    for (uint8_t i = 0; i < 20; ++i)
        EXPECT_EQ(block.Data()[i], i);
    // Exactly one block is outstanding, the new one, which shows that the old block was freed.
    EXPECT_EQ(m_Allocator.Outstanding(), blocksBefore + 1) << "the old block is freed";

    SizedBlock moved(std::move(block));
    EXPECT_EQ(block.Data(), nullptr);
    EXPECT_EQ(moved.Length(), 64u);
    // Freeing here brings the outstanding count back to its starting value before tear-down checks
    // it.
    moved.Free();
    EXPECT_EQ(m_Allocator.Outstanding(), blocksBefore);
}

} // namespace
} // namespace mirzel
