/*
 * Tests MemoryTracker, an allocator wrapper that forwards calls to a wrapped IAllocator and, with
 * its switches on, records total and live allocations per tag and, optionally, their call stacks.
 * The fixture wraps CountingAllocator, a malloc-backed heap that counts the calls reaching it and
 * can be told to fail, so tests can see which calls are forwarded and what the tracker keeps when
 * the heap refuses. Report runs WriteAllocationReport under a RecordingLogHandler and turns each
 * line into "level text" for direct comparison. SetUp replaces the process-wide debugger check and
 * TearDown restores it and clears any forced symbol error, so no test leaks these into the next.
 */
#include "memory/MemoryTracker.h"
#include "memory/PlatformMemory.h"
#include "support/RecordingLogHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using memtrack::MemoryTracker;
using namespace velmor::Memory;

// The C runtime's heap, counting the calls that reach it; can refuse.
class CountingAllocator final : public velmor::IAllocator {
public:
    // Refusing returns null without touching the heap, but the call is still counted.
    void* Allocate(uint32_t size, uint32_t) override
    {
        ++Calls;
        return Refuse ? nullptr : std::malloc(size);
    }
    // A size of 0 frees the block and returns null even while refusing, as realloc to zero
    // releases the block; only growing or shrinking can be refused.
    void* Reallocate(void* pointer, uint32_t size, uint32_t) override
    {
        ++Calls;
        if (Refuse && size != 0)
            return nullptr;
        if (size == 0) {
            std::free(pointer);
            return nullptr;
        }
        return std::realloc(pointer, size);
    }
    void Deallocate(void* pointer, uint32_t) override
    {
        ++Calls;
        std::free(pointer);
    }
    // Alignment is ignored: aligned calls go through Allocate and Deallocate, so each is counted
    // once.
    void* AlignedAllocate(uint32_t size, uint32_t, uint32_t tag) override { return Allocate(size, tag); }
    void AlignedDeallocate(void* pointer, uint32_t tag) override { Deallocate(pointer, tag); }
    // Virtual memory calls are counted and always fail, enough to check they are forwarded.
    void* VirtualAllocate(void*, uint32_t, uint32_t, uint32_t) override
    {
        ++Calls;
        return nullptr;
    }
    bool VirtualFree(void*, uint32_t, uint32_t) override
    {
        ++Calls;
        return false;
    }

    // Atomic because the eight-thread test reaches the heap from several threads at once.
    std::atomic<int> Calls{0};
    // Set only from the test thread between calls, never while other threads allocate.
    bool Refuse = false;
};

class MemoryTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The debugger check is swapped out for one that always answers false and put back in
        // TearDown.
        allocator::Platform::SetDebuggerCheckForTesting([] { return false; });
        m_Tracker.SetWrapped(&m_Heap);
        // The first switch turns recording on, as the forwarding-only test shows by clearing it;
        // the second is set only by the tests that look at call stacks.
        m_Tracker.SetSwitches(true, false);
    }
    void TearDown() override
    {
        allocator::Platform::SetDebuggerCheckForTesting(nullptr);
        memtrack::symbols::ForceInitializationErrorForTesting(0);
    }

    // The recorder lives only for this call, so each report is captured on its own.
    std::vector<std::string> Report()
    {
        RecordingLogHandler recorder;
        memtrack::WriteAllocationReport(m_Tracker);
        std::vector<std::string> lines;
        for (const RecordingLogHandler::Line& line : recorder.Lines())
            lines.push_back(std::to_string(line.Level) + " " + line.Text);
        return lines;
    }

    CountingAllocator m_Heap;
    MemoryTracker m_Tracker;
};

// Builds the level-2 part every report starts with: a header, one total per tag in tag order, then
// the grand total.
std::vector<std::string> TotalsSection(const std::vector<uint64_t>& perTag, uint64_t total)
{
    std::vector<std::string> lines = {"2 Allocations by type"};
    for (uint32_t tag = 0; tag < TagCount; ++tag)
        lines.push_back("2 " + std::string(memtrack::TagNames[tag]) +
                        " Total Allocations: " + std::to_string(perTag[tag]));
    lines.push_back("2 Total allocations: " + std::to_string(total));
    return lines;
}

TEST_F(MemoryTrackerTest, AReportWithoutLeaksEndsAtTheTotal)
{
    void* dom = m_Tracker.Allocate(10, MT_DOM);
    dom = m_Tracker.Reallocate(dom, 20, MT_DOM);
    void* css = m_Tracker.AlignedAllocate(8, 16, MT_CSS);
    m_Tracker.Deallocate(dom, MT_DOM);
    m_Tracker.AlignedDeallocate(css, MT_CSS);

    std::vector<uint64_t> perTag(TagCount, 0);
    // Allocate plus Reallocate counts twice for MT_DOM, and the aligned CSS block once, for a
    // total of 3; with nothing live the report ends at the totals.
    perTag[MT_DOM] = 2; // reallocations count
    perTag[MT_CSS] = 1;
    EXPECT_EQ(Report(), TotalsSection(perTag, 3));
}

TEST_F(MemoryTrackerTest, AReportWithLeaksListsTheLiveBlocksPerTag)
{
    void* a = m_Tracker.Allocate(10, MT_Script);
    void* b = m_Tracker.Allocate(30, MT_Script);
    void* c = m_Tracker.Allocate(7, MT_ScriptEngine);

    std::vector<uint64_t> perTag(TagCount, 0);
    perTag[MT_Script] = 2;
    perTag[MT_ScriptEngine] = 1;
    // Live blocks are 10 + 30 = 40 bytes in two MT_Script blocks and 7 bytes in one
    // MT_ScriptEngine block; the level-4 leak section lists every tag, zeros included.
    std::vector<std::string> expected = TotalsSection(perTag, 3);
    expected.push_back("4 Memory leaks detected: 3!");
    expected.push_back("4 Alive allocations by type:");
    for (uint32_t tag = 0; tag < TagCount; ++tag) {
        const std::string counts = tag == MT_Script         ? "2 Bytes: 40"
                                   : tag == MT_ScriptEngine ? "1 Bytes: 7"
                                                            : "0 Bytes: 0";
        expected.push_back("4 " + std::string(memtrack::TagNames[tag]) + " Allocations: " + counts);
    }
    EXPECT_EQ(Report(), expected);
    for (void* block : {a, b, c})
        m_Tracker.Deallocate(block, MT_Script);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 0u);
}

TEST_F(MemoryTrackerTest, WithSymbolsFailingEachLeakedStackIsRawAddresses)
{
    m_Tracker.SetSwitches(true, true);
    // Symbol initialisation is forced to fail with 126, so the leaked block's stack must come out
    // as raw addresses.
    memtrack::symbols::ForceInitializationErrorForTesting(126);
    void* block = m_Tracker.Allocate(10, MT_JSON);
    const std::vector<std::string> lines = Report();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "4 Callstack for allocations:");
    const std::string& stack = lines.back();
    const std::string head = "4 Error initializing symbols (126).  Dumping unresolved backtrace:\n";
    ASSERT_EQ(stack.compare(0, head.size(), head), 0) << stack;
    std::istringstream frames(stack.substr(head.size()));
    int count = 0;
    for (std::string frame; std::getline(frames, frame); ++count) {
        // Each frame is a tab followed by 16 upper-case hex digits, 17 characters in all.
        ASSERT_EQ(frame.size(), 17u) << frame;
        EXPECT_EQ(frame[0], '\t');
        EXPECT_EQ(frame.find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << frame;
    }
    EXPECT_GT(count, 1);
    m_Tracker.Deallocate(block, MT_JSON);
    // Freeing the only block must also drop its stored call stack.
    EXPECT_TRUE(m_Tracker.LiveCallStacks().empty());
}

TEST(DumpCallStack, FormatsEveryFrameWithSixteenUpperCaseDigits)
{
    memtrack::StackRecord record;
    // 0x1234 prints as 0000000000001234 and 0xabcdef0123 as 000000ABCDEF0123: zero-padded to 16
    // digits and upper-cased.
    record.Frames[0] = 0x1234;
    record.Frames[1] = 0xabcdef0123;
    record.Count = 2;

    memtrack::symbols::ForceInitializationErrorForTesting(5);
    std::ostringstream raw;
    memtrack::DumpCallStack(record, raw);
    EXPECT_EQ(raw.str(), "Error initializing symbols (5).  Dumping unresolved backtrace:\n"
                         "\t0000000000001234\n\t000000ABCDEF0123\n");

    // With no forced error, addresses without symbols print as "(No symbol)" lines between the
    // start and end banners.
    memtrack::symbols::ForceInitializationErrorForTesting(0);
    std::ostringstream resolved;
    memtrack::DumpCallStack(record, resolved);
    EXPECT_EQ(resolved.str(), "\n------Start of trace------------------------------------\n"
                              "\t(No symbol) [0x0000000000001234]\n"
                              "\t(No symbol) [0x000000ABCDEF0123]\n"
                              "\n------End of trace--------------------------------------\n");
}

TEST_F(MemoryTrackerTest, NullResultsAreNeverRecorded)
{
    // With every request refused no record is made, so both the total and the live count stay at
    // 0.
    m_Heap.Refuse = true;
    EXPECT_EQ(m_Tracker.Allocate(10, MT_DOM), nullptr);
    EXPECT_EQ(m_Tracker.AlignedAllocate(10, 16, MT_DOM), nullptr);
    EXPECT_EQ(m_Tracker.Reallocate(nullptr, 10, MT_DOM), nullptr);
    EXPECT_EQ(m_Tracker.TotalAllocationCount(), 0u);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 0u);
}

TEST_F(MemoryTrackerTest, AFailedReallocateKeepsTheOldRecord)
{
    void* block = m_Tracker.Allocate(10, MT_DOM);
    m_Heap.Refuse = true;
    // The failed Reallocate returns null and keeps the original 10-byte record, and that block
    // stays valid to free afterwards.
    EXPECT_EQ(m_Tracker.Reallocate(block, 1000, MT_DOM), nullptr);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 1u);
    EXPECT_EQ(m_Tracker.LiveBytes(), 10u);
    m_Heap.Refuse = false;
    m_Tracker.Deallocate(block, MT_DOM);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 0u);
    EXPECT_EQ(m_Tracker.LiveBytes(), 0u);
}

TEST_F(MemoryTrackerTest, ReallocateToZeroFreesTheRecord)
{
    void* block = m_Tracker.Allocate(10, MT_DOM);
    // Reallocating to zero frees the block, so its record must go too.
    EXPECT_EQ(m_Tracker.Reallocate(block, 0, MT_DOM), nullptr);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 0u);
}

TEST_F(MemoryTrackerTest, ABlockFreedUnderAnotherTagIsFoundUnderItsOwn)
{
    void* block = m_Tracker.Allocate(10, MT_DOM);
    // The tag given on free is not used to find the record; the block is still released from
    // MT_DOM.
    m_Tracker.Deallocate(block, MT_CSS);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 0u);
    EXPECT_EQ(m_Tracker.LiveBytes(), 0u);
}

TEST_F(MemoryTrackerTest, UnknownBlocksAreForwardedAndChangeNoCount)
{
    // Allocated straight from the heap, so the tracker has no record of it.
    void* foreign = m_Heap.Allocate(10, MT_DOM);
    void* tracked = m_Tracker.Allocate(5, MT_DOM);
    const int callsBefore = m_Heap.Calls.load();
    // An unknown block is passed through to the heap, one call, while the tracked block's count
    // and 5 bytes stay untouched.
    m_Tracker.Deallocate(foreign, MT_DOM);
    EXPECT_EQ(m_Heap.Calls.load(), callsBefore + 1);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 1u);
    EXPECT_EQ(m_Tracker.LiveBytes(), 5u);
    m_Tracker.Deallocate(nullptr, MT_DOM);
    EXPECT_EQ(m_Heap.Calls.load(), callsBefore + 1) << "null never reaches the wrapped allocator";
    m_Tracker.Deallocate(tracked, MT_DOM);
}

TEST_F(MemoryTrackerTest, TagsPastTheLastCountAsUnknown)
{
    // 99 lies past the last tag, so it is counted under MT_Unknown and freed the same way.
    void* block = m_Tracker.Allocate(10, 99);
    EXPECT_EQ(m_Tracker.TagAllocationCount(MT_Unknown), 1u);
    EXPECT_EQ(m_Tracker.LiveByTag(MT_Unknown).Bytes, 10u);
    m_Tracker.Deallocate(block, 99);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 0u);
}

TEST_F(MemoryTrackerTest, LiveCountsLeaveOutExcludedTags)
{
    void* dom = m_Tracker.Allocate(1, MT_DOM);
    void* css = m_Tracker.Allocate(1, MT_CSS);
    // Tags flagged in the set are left out of the live count: with MT_CSS excluded only the DOM
    // block counts.
    MemoryTracker::TagFlags excluded{};
    excluded[MT_CSS] = true;
    EXPECT_EQ(m_Tracker.LiveAllocationCount(excluded), 1u);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 2u);
    m_Tracker.Deallocate(dom, MT_DOM);
    m_Tracker.Deallocate(css, MT_CSS);
}

TEST_F(MemoryTrackerTest, WithoutSwitchesItOnlyForwards)
{
    // With both switches off nothing is recorded, yet Allocate, Reallocate and Deallocate still
    // reach the heap: three calls.
    m_Tracker.SetSwitches(false, false);
    void* block = m_Tracker.Allocate(10, MT_DOM);
    block = m_Tracker.Reallocate(block, 20, MT_DOM);
    m_Tracker.Deallocate(block, MT_DOM);
    EXPECT_EQ(m_Tracker.TotalAllocationCount(), 0u);
    EXPECT_EQ(m_Heap.Calls.load(), 3);
    // VirtualAllocate is forwarded as well, making the fourth heap call, and returns the heap's
    // null.
    EXPECT_EQ(m_Tracker.VirtualAllocate(nullptr, 4096, 3, 3), nullptr);
    EXPECT_EQ(m_Heap.Calls.load(), 4);
}

// Eight threads with both switches on must leave every count balanced once they finish.
TEST_F(MemoryTrackerTest, EightThreadsBalanceTheirCounts)
{
    m_Tracker.SetSwitches(true, true);
    constexpr int Rounds = 300;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            // Spreads the threads over tags by t * 3 modulo TagCount, so several threads may share
            // a tag.
            const uint32_t tag = t * 3 % TagCount;
            for (int i = 0; i < Rounds; ++i) {
                void* block = m_Tracker.Allocate(16 + i, tag);
                block = m_Tracker.Reallocate(block, 64 + i, tag);
                void* aligned = m_Tracker.AlignedAllocate(32, 32, tag);
                m_Tracker.Deallocate(block, tag);
                m_Tracker.AlignedDeallocate(aligned, tag);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each round records Allocate, Reallocate and AlignedAllocate: 8 × 300 × 3 = 7200.
    EXPECT_EQ(m_Tracker.TotalAllocationCount(), 8u * Rounds * 3);
    EXPECT_EQ(m_Tracker.LiveAllocationCount(), 0u);
    EXPECT_EQ(m_Tracker.LiveBytes(), 0u);
    EXPECT_TRUE(m_Tracker.LiveCallStacks().empty());
}

} // namespace
