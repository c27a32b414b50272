/*
 * Unit tests for small standalone parts of the player: the window-title formatter, the
 * tick-to-nanosecond conversion, the cross-thread shutdown handshake and the task queue. Each test
 * builds its object on the stack and checks results directly. The shutdown and queue tests run a
 * second thread and synchronize by polling, sleeping or joining. Both task-queue tests call Stop
 * while holding the queue's own mutex, so callers are expected to do the same.
 */
#include "application/WindowTitle.h"
#include "desktop/Desktop.h"
#include "threading/TaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace app;

namespace {

// Only the frame time is set. FPS is derived as 1e9 / 16,000,000 ns = 62.5. Every other statistic
// keeps its default, which prints as zero, and the last-frame allocation count is padded to five
// digits.
TEST(WindowTitle, ShowsTheFrameStatisticsWithFourDecimals)
{
    WindowStats stats;
    stats.FrameNanoseconds = 16'000'000;
    EXPECT_EQ(FormatWindowTitle(stats),
              "Velmor Dx11 Dt (Frame): 16.0000ms; FPS: 62.5000 Memory used: 0.0000MB Alloc. count: 0 Alloc. l.fr.: "
              "00000 Time l.fr.a: 0.0000 ms GPU memory: 0.0000MB");
}

TEST(WindowTitle, NamesTheBackEndAndShowsMemoryAndProfiling)
{
    struct Case {
        int32_t Kind;
        const char* Name;
    };
    // Kinds 3 and 6 expect no back-end word at all, so nothing appears between the fixed prefix
    // and " Dt".
    const Case cases[] = {{0, " Dx11"}, {1, " Dx12"}, {2, " OpenGL"}, {3, ""}, {4, " Metal"}, {5, " Vulkan"}, {6, ""}};
    for (const Case& c : cases) {
        WindowStats stats;
        stats.RendererKind = c.Kind;
        stats.FrameNanoseconds = 1'000'000;
        // rfind starting at position 0 can only match at the very start, so a result of 0 means
        // the title begins with the expected prefix.
        EXPECT_EQ(FormatWindowTitle(stats).rfind(std::string("Velmor") + c.Name + " Dt (Frame): 1.0000ms;", 0), 0u)
            << c.Kind;
    }

    WindowStats stats;
    stats.RendererKind = 2;
    stats.FrameNanoseconds = 8'000'000;
    // 1.5 × 1024 × 1024 bytes prints as 1.5000MB, so MB here means 1024 × 1024 bytes. Likewise
    // 250,000 ns of allocation time prints as 0.2500 ms, and 42 allocations print as 00042.
    stats.MemoryBytes = 3 * 1024 * 1024 / 2;
    stats.AllocationCount = 1234;
    stats.LastFrameAllocations = 42;
    stats.LastFrameAllocationNanoseconds = 250'000;
    stats.GpuBytes = 64ull * 1024 * 1024;
    // Profiling appends the [Profiling] marker after the GPU memory figure.
    stats.Profiling = true;
    EXPECT_EQ(FormatWindowTitle(stats),
              "Velmor OpenGL Dt (Frame): 8.0000ms; FPS: 125.0000 Memory used: 1.5000MB Alloc. count: 1234 Alloc. "
              "l.fr.: 00042 Time l.fr.a: 0.2500 ms GPU memory: 64.0000MB [Profiling]");
}

TEST(TicksToNanoseconds, ConvertsEachCounterFrequencyExactly)
{
    struct Case {
        uint64_t Ticks;
        uint64_t Frequency;
        uint64_t Nanoseconds;
    };
    // Results truncate toward zero. For example, 1 tick at 3 MHz is 333.3 ns and yields 333, and
    // 24,000,001 ticks at 24 MHz is 1,000,000,041.7 ns and yields 1,000,000,041. The uptime case
    // would overflow 64 bits if computed as ticks × 1e9 first (2.6e23). A zero frequency yields 0
    // instead of dividing by zero.
    const Case cases[] = {
        {10'000'000, 10'000'000, 1'000'000'000},
        {123, 10'000'000, 12'300},
        {24'000'000, 24'000'000, 1'000'000'000},
        {3, 24'000'000, 125},
        {24'000'001, 24'000'000, 1'000'000'041},
        {3'579'545, 3'579'545, 1'000'000'000},
        {1, 3'000'000, 333},
        // A day of uptime on a 3 GHz counter: no overflow on the way.
        {259'200'000'000'000ull, 3'000'000'000ull, 86'400'000'000'000ull},
        {5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktop::TicksToNanoseconds(c.Ticks, c.Frequency), c.Nanoseconds) << c.Ticks << " / " << c.Frequency;
}

// A console event's thread asks for the shutdown and waits for it; the main
// loop sees the request and finishes.
TEST(ShutdownRequest, TheWaitEndsWhenTheShutdownFinishes)
{
    desktop::ShutdownRequest request;
    EXPECT_FALSE(request.Requested());
    std::atomic<int> answer{-1};
    // The event thread blocks in RequestAndWait. answer stays -1 until that call returns, then
    // becomes 1 for a finished shutdown or 0 for a timeout.
    std::thread event([&] { answer = request.RequestAndWait(std::chrono::seconds(30)) ? 1 : 0; });
    // Polls up to 20,000 times at 1 ms, about 20 s in all, for the other thread to raise the
    // request flag.
    for (int i = 0; i < 20000 && !request.Requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(request.Requested());
    // The 20 ms pause gives the wait time to end early if it were not blocked on Finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answer.load(), -1) << "the wait ended before the shutdown did";
    // Finished releases the waiter, which then reports success with 1.
    request.Finished();
    event.join();
    EXPECT_EQ(answer.load(), 1);
}

TEST(ShutdownRequest, TheWaitGivesUpAtItsLimit)
{
    desktop::ShutdownRequest request;
    const auto start = std::chrono::steady_clock::now();
    // Nobody calls Finished, so the wait runs its full 50 ms and returns false. The request flag
    // stays raised afterwards.
    EXPECT_FALSE(request.RequestAndWait(std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(request.Requested());
}

TEST(ShutdownRequest, ARequestAfterTheShutdownReturnsAtOnce)
{
    desktop::ShutdownRequest request;
    // Finished comes before any request, so the later wait must return true without blocking. The
    // 10 s bound is loose and well under the 30 s limit.
    request.Finished();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(request.RequestAndWait(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TaskQueue, RunsTasksInOrderAndTheLastBatchAfterStop)
{
    TaskQueue queue;
    std::vector<int> ran;
    std::mutex ranMutex;
    // The consumer runs tasks on its own thread while this thread posts, which is why ran is
    // guarded by a separate mutex.
    std::thread consumer([&] { queue.RunUntilStopped(); });
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(queue.Post([&, i] {
            std::lock_guard lock(ranMutex);
            ran.push_back(i);
        }));
    {
        // All 100 tasks must still run in posting order, even if Stop lands before the consumer
        // has drained them.
        std::lock_guard lock(queue.Mutex());
        queue.Stop();
    }
    consumer.join();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

TEST(TaskQueue, TasksQueuedBeforeStopRunOnceAndLaterOnesAreDropped)
{
    TaskQueue queue;
    int runs = 0;
    // No consumer runs yet, so both tasks only wait in the queue.
    queue.Post([&] { ++runs; });
    queue.Post([&] { ++runs; });
    {
        std::lock_guard lock(queue.Mutex());
        queue.Stop();
    }
    // Post returns false once the queue is stopped. The task is dropped; if it ran, the += 100
    // would show in runs.
    EXPECT_FALSE(queue.Post([&] { runs += 100; }));
    // The queue is already stopped, so RunUntilStopped runs the two pending tasks and returns
    // instead of blocking.
    queue.RunUntilStopped();
    EXPECT_EQ(runs, 2);
    // A second run finds nothing left, which shows that each task runs only once.
    queue.RunUntilStopped();
    EXPECT_EQ(runs, 2);
}

} // namespace
