#include "ScratchTestSupport.h"

#include "memory/AddressPoisoning.h"
#include "memory/RecycledBlocks.h"

#include <gtest/gtest.h>

namespace mirzel {
namespace {

class RecycledBlocksTest : public testing::ScratchMemoryTest {
protected:
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        DrainRecycledBlocks();
    }
};

TEST_F(RecycledBlocksTest, AFreedBlockServesTheNextRequestOfItsSize)
{
    const struct {
        size_t First;
        size_t Second;
        bool Same;
    } cases[] = {
        {100, 128, true},  // one power of two
        {1, 32, true},     // the smallest block
        {100, 129, false}, // the next size up
        {RecycledBlockMaxSize, RecycledBlockMaxSize, true},
        {RecycledBlockMaxSize + 1, RecycledBlockMaxSize + 1, false}, // not kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.First);
        void* first = AllocateRecycled(c.First);
        ASSERT_NE(first, nullptr);
        FreeRecycled(first, c.First);
        const uint64_t allocations = m_Allocator.TotalAllocations();
        void* second = AllocateRecycled(c.Second);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(m_Allocator.TotalAllocations() == allocations, c.Same);
        FreeRecycled(second, c.Second);
        DrainRecycledBlocks();
    }
    EXPECT_EQ(RecycledBlockSize(100), 128u);
    EXPECT_EQ(RecycledBlockSize(RecycledBlockMaxSize + 3), RecycledBlockMaxSize + 3);
}

#if defined(MIRZEL_ADDRESS_SANITIZER)
// Under either compiler's AddressSanitizer, so that a use of a block after it
// was given back is caught. Its first word links the kept blocks and stays
// readable: the leak checker follows no pointer kept in poisoned memory, and
// would report every kept block past the first.
TEST_F(RecycledBlocksTest, AKeptBlockIsPoisonedPastItsLinkUntilItIsHandedOutAgain)
{
    void* block = AllocateRecycled(100);
    ASSERT_NE(block, nullptr);
    FreeRecycled(block, 100);
    EXPECT_EQ(__asan_region_is_poisoned(block, sizeof(void*)), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(block) + sizeof(void*)));
    EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(block) + 127));
    void* again = AllocateRecycled(100);
    ASSERT_EQ(again, block);
    EXPECT_FALSE(__asan_address_is_poisoned(static_cast<char*>(again) + 64));
    FreeRecycled(again, 100);
}
#endif

// Kept blocks go back to the allocator that made them before another one
// is installed, and the next one starts empty.
TEST_F(RecycledBlocksTest, ChangingTheAllocatorGivesTheKeptBlocksBack)
{
    struct Holder {
        uint64_t Values[6];
    };
    const size_t outstanding = m_Allocator.Outstanding();
    Holder* held = RecycledNew<Holder>();
    ASSERT_NE(held, nullptr);
    RecycledDelete(held);
    EXPECT_EQ(RecycledBytesKept(), 64u);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding + 1);

    testing::TrackingAllocator other;
    SetLibraryAllocator(&other);
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
    EXPECT_EQ(RecycledBytesKept(), 0u);
    void* block = AllocateRecycled(48);
    EXPECT_EQ(other.TotalAllocations(), 1u);
    FreeRecycled(block, 48);
    SetLibraryAllocator(&m_Allocator);
    EXPECT_EQ(other.Outstanding(), 0u);
}

} // namespace
} // namespace mirzel
