/*
 * Tests the library logger, which drops messages below a minimum severity, formats the rest into a
 * fixed set of buffers and hands the text with its length to an installed handler. The fixture
 * installs a recording handler with minimum Warning and routes allocations to a counting
 * allocator, checking after Uninstall that none remain. The concurrency tests check that threads
 * never share a buffer and that a third thread waits while both buffers are busy; the lifetime
 * tests cover logging with no logger installed and an Install whose allocations fail.
 */
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirzel {
namespace {

using Logging::LibraryLogger;
using testing::RecordingLogHandler;

class LibraryLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The allocator is set before Install so the logger's allocations are counted; TearDown
        // undoes both in reverse order.
        SetLibraryAllocator(&m_Allocator);
        ASSERT_TRUE(LibraryLogger::Install(Logging::Warning, &m_Handler, false));
    }

    void TearDown() override
    {
        LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    testing::CountingAllocator m_Allocator;
    RecordingLogHandler m_Handler;
};

TEST_F(LibraryLoggerTest, MessagesBelowTheMinimumNeverReachTheHandler)
{
    // Log still answers true for a message it drops.
    EXPECT_TRUE(LibraryLogger::Log(Logging::Info, "dropped"));
    EXPECT_TRUE(LibraryLogger::Log(Logging::AssertFailure, "kept"));
    ASSERT_EQ(m_Handler.Messages().size(), 1u);
    EXPECT_EQ(m_Handler.Messages()[0].Severity, Logging::AssertFailure);
    EXPECT_EQ(m_Handler.Messages()[0].Text, "kept");
}

TEST_F(LibraryLoggerTest, EachMethodWritesItsExactTextAndLength)
{
    struct Case {
        bool (*Write)();
        int Severity;
        std::string Text;
    };
    const Case cases[] = {
        {[] { return LibraryLogger::Log(Logging::Error, "plain"); }, Logging::Error, "plain"},
        {[] { return LibraryLogger::LogUInt(Logging::Warning, "count ", 4294967295u); }, Logging::Warning,
         "count 4294967295"},
        {[] { return LibraryLogger::LogWarning("warn"); }, Logging::Warning, "warn"},
        {[] { return LibraryLogger::LogError("err"); }, Logging::Error, "err"},
        {[] { return LibraryLogger::LogAssert("X"); }, Logging::AssertFailure, "Assert failure: X "},
        {[] { return LibraryLogger::LogAssertIn("rule", "mirzel::A::B"); }, Logging::AssertFailure,
         "Assert failure: rule mirzel::A::B"},
        {[] { return LibraryLogger::LogAssertValue("id", 0); }, Logging::AssertFailure, "Assert failure: id 0"},
    };
    for (const Case& c : cases) {
        m_Handler.Clear();
        EXPECT_TRUE(c.Write());
        const auto messages = m_Handler.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.Text;
        EXPECT_EQ(messages[0].Severity, c.Severity);
        EXPECT_EQ(messages[0].Text, c.Text);
        // Length counts the terminating null, one more than the text's characters.
        EXPECT_EQ(messages[0].Length, c.Text.size() + 1);
    }
}

TEST_F(LibraryLoggerTest, OneLetterAssertionHasLengthNineteen)
{
    LibraryLogger::LogAssert("X");
    ASSERT_EQ(m_Handler.Messages().size(), 1u);
    // "Assert failure: X " is 18 characters, plus the null gives 19.
    EXPECT_EQ(m_Handler.Messages()[0].Length, 19u);
}

TEST_F(LibraryLoggerTest, LongMessagesAreCutAt1023Characters)
{
    const std::string text(2000, 'a');
    LibraryLogger::LogError(text.c_str());
    ASSERT_EQ(m_Handler.Messages().size(), 1u);
    // The text is cut to 1023 characters, so the length with its null is 1024.
    EXPECT_EQ(m_Handler.Messages()[0].Text, std::string(1023, 'a'));
    EXPECT_EQ(m_Handler.Messages()[0].Length, 1024u);
}

// Holds two threads inside the handler until a third thread has started
// logging, so three messages are in flight against two buffers.
class BlockingHandler final : public Logging::ILogHandler {
public:
    // Inside counts threads that have entered WriteLog, and Release holds them there until the
    // test sets it.
    std::atomic<int> Inside{0};
    std::atomic<bool> Release{false};
    std::vector<std::string> Received;
    std::mutex Mutex;

    void WriteLog(int, const char* text, size_t) override
    {
        ++Inside;
        while (!Release.load())
            std::this_thread::yield();
        // Received is guarded by Mutex because the released threads append at the same time.
        std::lock_guard lock(Mutex);
        Received.emplace_back(text);
    }
};

TEST(LibraryLoggerConcurrency, ThreeThreadsLoggingAtOnceAllDeliver)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    BlockingHandler handler;
    ASSERT_TRUE(LibraryLogger::Install(Logging::Trace, &handler, false));

    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([i] { LibraryLogger::LogUInt(Logging::Info, "thread ", static_cast<uint32_t>(i)); });
    // Only two buffers exist: the third message must wait outside the handler.
    while (handler.Inside.load() < 2)
        std::this_thread::yield();
    // The short sleep gives the third thread time to reach the handler if the two-buffer limit
    // failed, so Inside staying at 2 shows it is held outside.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(handler.Inside.load(), 2);
    handler.Release = true;
    for (std::thread& thread : threads)
        thread.join();

    // Arrival order is not fixed, so the messages are sorted before comparing.
    std::sort(handler.Received.begin(), handler.Received.end());
    EXPECT_EQ(handler.Received, (std::vector<std::string>{"thread 0", "thread 1", "thread 2"}));
    LibraryLogger::Uninstall();
    SetLibraryAllocator(nullptr);
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

TEST(LibraryLoggerConcurrency, ManyThreadsNeverShareABuffer)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    RecordingLogHandler handler;
    ASSERT_TRUE(LibraryLogger::Install(Logging::Trace, &handler, false));

    constexpr int Threads = 8;
    constexpr int PerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            // Each thread logs 40 copies of its own letter, so a message with mixed letters would
            // mean two threads wrote one buffer.
            const std::string own(40, static_cast<char>('a' + t));
            for (int i = 0; i < PerThread; ++i)
                LibraryLogger::Log(Logging::Info, own.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();

    const auto messages = handler.Messages();
    ASSERT_EQ(messages.size(), static_cast<size_t>(Threads * PerThread));
    for (const auto& message : messages)
        EXPECT_EQ(message.Text, std::string(40, message.Text[0])) << "a buffer was written by two threads";
    LibraryLogger::Uninstall();
    SetLibraryAllocator(nullptr);
}

TEST(LibraryLoggerLifetime, WithoutALoggerNothingIsDeliveredAndCallsStillAnswerTrue)
{
    EXPECT_FALSE(LibraryLogger::IsInstalled());
    // With no logger installed the call delivers nothing and still returns true.
    EXPECT_TRUE(LibraryLogger::LogAssert("nobody listens"));
}

TEST(LibraryLoggerLifetime, InstallFailsCleanlyWhenTheAllocatorFails)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    RecordingLogHandler handler;
    // With 0 and then 1 allowed successes, Install fails at a different allocation each round, and
    // each time it must report false, leave no logger and free what it had already taken.
    for (int64_t successes = 0; successes < 2; ++successes) {
        allocator.FailAfter(successes);
        EXPECT_FALSE(LibraryLogger::Install(Logging::Trace, &handler, false));
        EXPECT_FALSE(LibraryLogger::IsInstalled());
        EXPECT_EQ(allocator.Outstanding(), 0u);
    }
    SetLibraryAllocator(nullptr);
}

} // namespace
} // namespace mirzel
