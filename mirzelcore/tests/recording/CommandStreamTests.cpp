/*
 * Tests CommandStream, a growable byte buffer of recorded commands, through the library allocator
 * and the logger that the fixture installs for each test. A stream is first Initialize'd. It is
 * then filled through Reserve, which hands back zeroed bytes at the current length, or through
 * Append, which also counts a record. Growth moves the data into a new 16-aligned block and frees
 * the old one. The tests check capacities and block layout by number, check that earlier bytes
 * survive both growth and failure, and check that failed or refused requests are logged.
 */
#include "recording/CommandStream.h"
#include "backend/PaintKinds.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

bool IsAligned16(const void* address)
{
    return reinterpret_cast<uintptr_t>(address) % 16 == 0;
}

// Copies only the used bytes, from Data() up to Length(), so comparisons ignore the spare capacity
// behind them.
std::vector<uint8_t> Bytes(const CommandStream& stream)
{
    return {stream.Data(), stream.Data() + stream.Length()};
}

// Returns true for a count of 0, since all_of over an empty range is true; used to check spare
// capacity after initialization, growth or Clear.
bool AllZero(const uint8_t* first, uint64_t count)
{
    return std::all_of(first, first + count, [](uint8_t byte) { return byte == 0; });
}

class CommandStreamTest : public ::testing::Test {
protected:
    // Each test gets a fresh counting allocator as the library allocator and a recording log
    // handler at Trace level, so tests can inspect both allocations and messages.
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        ASSERT_TRUE(LibraryLogger::Install(Logging::Trace, &m_Log, false));
    }

    // The final check requires every block allocated during the test, including each stream's, to
    // be freed by now; it holds because every stream is a local destroyed before TearDown runs.
    void TearDown() override
    {
        LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    // Builds a FillRectCommand whose fields are fixed except the rectangle's first two values,
    // which follow x, so records appended with different x differ in their bytes.
    static FillRectCommand Rect(float x)
    {
        FillRectCommand record;
        record.PaintKind = PaintKindSourceOver;
        record.Rect = {x, x + 1, 0, 10, 20};
        record.Color = {1, 0.5f, 0.25f, 0.125f};
        return record;
    }

    // Counts live blocks and total allocations, and can be told to fail, which the growth-failure
    // tests rely on.
    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Log;
};

TEST_F(CommandStreamTest, InitialCapacityIsAtLeastSixteenBytes)
{
    // Requests below 16 are raised to 16, while 17 and 1000 are kept as asked, so the minimum is
    // the only adjustment.
    const struct {
        uint64_t Requested;
        uint64_t Capacity;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 16}, {17, 17}, {1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Requested);
        CommandStream stream;
        ASSERT_TRUE(stream.Initialize(c.Requested));
        EXPECT_EQ(stream.Capacity(), c.Capacity);
        EXPECT_EQ(stream.Length(), 0u);
        EXPECT_EQ(stream.RecordCount(), 0u);
        EXPECT_TRUE(IsAligned16(stream.Data()));
        // A new stream's whole capacity reads as zero, not just its used part.
        EXPECT_TRUE(AllZero(stream.Data(), stream.Capacity()));
    }
}

// Remembers the last block handed out, filled with 0xCD so that prefix bytes
// the stream leaves unwritten show up.
class BlockWatcher final : public IAllocator {
public:
    // Forwards every call to inner; only the two allocating paths are watched, so a Reallocate of
    // the block is not seen.
    explicit BlockWatcher(testing::CountingAllocator& inner)
        : m_Inner(inner)
    {
    }
    void* Allocate(size_t size) override { return Watch(m_Inner.Allocate(size), size); }
    void* Reallocate(void* pointer, size_t size) override { return m_Inner.Reallocate(pointer, size); }
    void Free(void* pointer) override { m_Inner.Free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return Watch(m_Inner.AllocateAligned(size, alignment), size);
    }
    void FreeAligned(void* pointer) override { m_Inner.FreeAligned(pointer); }

    const uint8_t* LastBlock = nullptr;
    size_t LastSize = 0;

private:
    // Records the block even when it is null, so LastBlock is null after a failed allocation; a
    // successful block is filled with 0xCD over all size bytes.
    void* Watch(void* block, size_t size)
    {
        if (block)
            std::memset(block, 0xCD, size);
        LastBlock = static_cast<const uint8_t*>(block);
        LastSize = size;
        return block;
    }
    testing::CountingAllocator& m_Inner;
};

TEST_F(CommandStreamTest, TheBlockStartsWithTheCapacityAndTheDataWithTheNextSixteenByteBoundary)
{
    BlockWatcher watcher(m_Allocator);
    SetLibraryAllocator(&watcher);
    // 0x12345 needs three prefix bytes, so byte order is checked beyond the first byte.
    for (const uint64_t capacity : {16ull, 100ull, 0x12345ull}) {
        SCOPED_TRACE(capacity);
        CommandStream stream;
        ASSERT_TRUE(stream.Initialize(capacity));
        const uint8_t* block = watcher.LastBlock;
        ASSERT_NE(block, nullptr);
        // Room for the prefix and for skipping up to 8 bytes behind it.
        EXPECT_EQ(watcher.LastSize, capacity + 16);
        // The prefix is the capacity in little-endian order: for 0x12345 it reads 45 23 01,
        // followed by five zero bytes, because the capacities here fit in three bytes.
        const uint8_t expectedPrefix[8] = {
            uint8_t(capacity), uint8_t(capacity >> 8), uint8_t(capacity >> 16), 0, 0, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(expectedPrefix, expectedPrefix + 8));
        // Data follows the 8-byte prefix directly when that address is 16-aligned, and otherwise
        // skips another 8 bytes.
        const uint8_t* expectedData = block + 8 + (reinterpret_cast<uintptr_t>(block + 8) % 16 == 0 ? 0 : 8);
        EXPECT_EQ(stream.Data(), expectedData);
        EXPECT_EQ(stream.Capacity(), capacity);
    }
    // Restores the counting allocator before the watcher goes out of scope, so the library does
    // not keep pointing at the watcher once it is destroyed.
    SetLibraryAllocator(&m_Allocator);
}

TEST_F(CommandStreamTest, FillingExactlyToCapacityDoesNotGrowAndOneByteMoreDoubles)
{
    const size_t blocksBefore = m_Allocator.Outstanding();
    CommandStream stream;
    ASSERT_TRUE(stream.Initialize(64));
    const uint8_t* data = stream.Data();
    // Taken after Initialize, so any later rise means that Reserve allocated.
    const uint64_t allocations = m_Allocator.TotalAllocations();

    // 48 + 16 fills the 64 bytes exactly; Reserve returns the address at the old length, 0 and
    // then 48, without taking a new block.
    ASSERT_EQ(stream.Reserve(48), data);
    ASSERT_EQ(stream.Reserve(16), data + 48);
    EXPECT_EQ(stream.Capacity(), 64u);
    EXPECT_EQ(stream.Data(), data);
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations);

    // One byte past capacity grows to 2 * (capacity + request) = 2 * (64 + 1) = 130, and the
    // returned pointer sits at offset 64 of the moved data.
    uint8_t* extra = stream.Reserve(1);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(stream.Capacity(), 2u * (64 + 1));
    EXPECT_EQ(stream.Length(), 65u);
    EXPECT_EQ(extra, stream.Data() + 64);
    EXPECT_EQ(m_Allocator.Outstanding(), blocksBefore + 1) << "the old block is freed";
}

TEST_F(CommandStreamTest, GrowthKeepsEarlierRecordsAndAlignment)
{
    const size_t blocksBefore = m_Allocator.Outstanding();
    CommandStream stream;
    ASSERT_TRUE(stream.Initialize(0));
    std::vector<uint8_t> expected;
    uint64_t growths = 0;
    // Mixes the two record types so growth happens at varying lengths; expected is built from each
    // struct's own bytes, so Append must copy the struct byte for byte.
    for (int i = 0; i < 200; ++i) {
        const uint64_t capacity = stream.Capacity();
        if (i % 3 == 0) {
            SetTransformCommand transform;
            transform.Matrix.Elements[3] = static_cast<float>(i);
            ASSERT_TRUE(stream.Append(transform));
            const auto* bytes = reinterpret_cast<const uint8_t*>(&transform);
            expected.insert(expected.end(), bytes, bytes + sizeof(transform));
        } else {
            const FillRectCommand rect = Rect(static_cast<float>(i));
            ASSERT_TRUE(stream.Append(rect));
            const auto* bytes = reinterpret_cast<const uint8_t*>(&rect);
            expected.insert(expected.end(), bytes, bytes + sizeof(rect));
        }
        // Only on a capacity change: the new block must be 16-aligned, must hold all earlier
        // records byte for byte, and must be zero past Length.
        if (stream.Capacity() != capacity) {
            ++growths;
            ASSERT_TRUE(IsAligned16(stream.Data()));
            ASSERT_EQ(Bytes(stream), expected) << "after growth to " << stream.Capacity();
            ASSERT_TRUE(AllZero(stream.Data() + stream.Length(), stream.Capacity() - stream.Length()));
        }
    }
    EXPECT_GT(growths, 3u);
    EXPECT_EQ(Bytes(stream), expected);
    EXPECT_EQ(stream.RecordCount(), 200u);
    // Only one block remains live despite several growths, so each growth freed the block before
    // it.
    EXPECT_EQ(m_Allocator.Outstanding(), blocksBefore + 1);
}

TEST_F(CommandStreamTest, ReserveZeroesItsBytesAndLeavesTheCountToTheWriter)
{
    CommandStream stream;
    ASSERT_TRUE(stream.Initialize(64));
    uint8_t* first = stream.Reserve(32);
    ASSERT_NE(first, nullptr);
    // Dirties the reserved bytes; Clear then resets the length, so the next Reserve starts again
    // at the same address.
    std::fill(first, first + 32, uint8_t{0xAA});
    stream.Clear();

    uint8_t* again = stream.Reserve(48);
    ASSERT_EQ(again, first);
    // The 32 bytes written with 0xAA read as zero again, along with the 16 bytes after them.
    EXPECT_TRUE(AllZero(again, 48));
    EXPECT_EQ(stream.RecordCount(), 0u);
    // Reserve alone leaves RecordCount unchanged, so a caller that writes a record through Reserve
    // must call CountRecord itself.
    stream.CountRecord();
    EXPECT_EQ(stream.RecordCount(), 1u);
}

TEST_F(CommandStreamTest, ClearKeepsTheStorage)
{
    CommandStream stream;
    ASSERT_TRUE(stream.Initialize(16));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(stream.Append(Rect(1)));
    const uint64_t capacity = stream.Capacity();
    const uint8_t* data = stream.Data();

    // Clear resets length and count but keeps the block and the capacity reached by growth, and
    // leaves every byte zero.
    stream.Clear();
    EXPECT_EQ(stream.Length(), 0u);
    EXPECT_EQ(stream.RecordCount(), 0u);
    EXPECT_EQ(stream.Capacity(), capacity);
    EXPECT_EQ(stream.Data(), data);
    EXPECT_TRUE(AllZero(stream.Data(), stream.Capacity()));
}

TEST_F(CommandStreamTest, FailedGrowthLeavesTheStreamIntactAndReportsIt)
{
    CommandStream stream;
    ASSERT_TRUE(stream.Initialize(64));
    ASSERT_TRUE(stream.Append(Rect(5)));
    const std::vector<uint8_t> before = Bytes(stream);
    const uint8_t* data = stream.Data();

    // FailAfter(0) makes the next allocation fail, so every growth attempt below fails.
    m_Allocator.FailAfter(0);
    // Appending a 48-byte record at capacity 64 asks for 2 * (64 + 48) = 224 bytes, and
    // Reserve(17) asks for 2 * (64 + 17) = 162, as the log lines show; Grow asks for exactly its
    // argument.
    EXPECT_FALSE(stream.Append(Rect(6)));
    EXPECT_EQ(stream.Reserve(17), nullptr);
    EXPECT_FALSE(stream.Grow(4096));

    // A failed growth keeps the old block, capacity, count and bytes, and Append does not count a
    // record it could not store.
    EXPECT_EQ(stream.Data(), data);
    EXPECT_EQ(stream.Capacity(), 64u);
    EXPECT_EQ(stream.RecordCount(), 1u);
    EXPECT_EQ(Bytes(stream), before);
    const std::vector<std::string> expectedLog = {"Unable to grow command stream to 224 bytes!",
                                                  "Unable to grow command stream to 162 bytes!",
                                                  "Unable to grow command stream to 4096 bytes!"};
    EXPECT_EQ(m_Log.Texts(), expectedLog);
    for (const auto& message : m_Log.Messages())
        EXPECT_EQ(message.Severity, Logging::Error);

    // Still usable once memory is back.
    m_Allocator.NeverFail();
    // Once memory is back the same Append succeeds, and the first record's 48 bytes survive the
    // move.
    ASSERT_TRUE(stream.Append(Rect(6)));
    EXPECT_EQ(std::vector<uint8_t>(stream.Data(), stream.Data() + 48), before);
    EXPECT_EQ(stream.RecordCount(), 2u);
}

TEST_F(CommandStreamTest, FailedInitializationLeavesAnEmptyStreamThatCanStillGrow)
{
    CommandStream stream;
    // With the first allocation failing, Initialize returns false and leaves no block; Reserve
    // then has to allocate from nothing, and it fails too.
    m_Allocator.FailAfter(0);
    EXPECT_FALSE(stream.Initialize(32));
    EXPECT_EQ(stream.Data(), nullptr);
    EXPECT_EQ(stream.Capacity(), 0u);
    EXPECT_EQ(stream.Reserve(16), nullptr);

    m_Allocator.NeverFail();
    ASSERT_NE(stream.Reserve(16), nullptr);
    // Growth from capacity 0 follows the same rule, 2 * (0 + 16) = 32, and the block it gets is
    // aligned like an initialized one.
    EXPECT_EQ(stream.Capacity(), 2u * (0 + 16));
    EXPECT_TRUE(IsAligned16(stream.Data()));
}

TEST_F(CommandStreamTest, RefusesToDropBytesInUseOrToOverflow)
{
    CommandStream stream;
    ASSERT_TRUE(stream.Initialize(64));
    ASSERT_NE(stream.Reserve(48), nullptr);
    const uint64_t allocations = m_Allocator.TotalAllocations();

    // Each of these four requests is refused without allocating: Grow below the 48 bytes in use,
    // Grow beyond MaximumCapacity, Reserve of UINT64_MAX, and a Reserve where 48 +
    // (MaximumCapacity - 47) exceeds MaximumCapacity by one.
    EXPECT_FALSE(stream.Grow(32));
    EXPECT_FALSE(stream.Grow(CommandStream::MaximumCapacity + 1));
    EXPECT_EQ(stream.Reserve(UINT64_MAX), nullptr);
    EXPECT_EQ(stream.Reserve(CommandStream::MaximumCapacity - 47), nullptr);

    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations);
    EXPECT_EQ(stream.Length(), 48u);
    EXPECT_EQ(stream.Capacity(), 64u);
    // One message per refusal; the first names the Grow target and the third names the raw Reserve
    // size.
    ASSERT_EQ(m_Log.Messages().size(), 4u);
    EXPECT_EQ(m_Log.Texts()[0], "Unable to grow command stream to 32 bytes!");
    EXPECT_EQ(m_Log.Texts()[2], "Unable to reserve 18446744073709551615 bytes in command stream!");
}

} // namespace
} // namespace mirzel
