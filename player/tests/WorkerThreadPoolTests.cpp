/*
 * Tests a worker thread pool against a fake engine library that records every work call together
 * with the thread that made it. In engine-loop mode each pool thread makes one looping work call
 * that blocks until StopWork. In simulated-task mode, notifications and posted tasks become single
 * work items that run on the workers reserved for their kind. Stop must call StopWork once and
 * join every thread. A static hook, called just before a worker waits, lets tests detect or delay
 * that moment.
 */
#include "engine/WorkerThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace engine;

namespace {

using namespace std::chrono_literals;
using Mode = WorkerThreadPool::Mode;

// An engine library that records the work calls. Work loops block until
// StopWork; single work items can be held until several run at once.
class FakeLibrary final : public velmor::Library {
public:
    // One recorded ExecuteWork call, with the calling thread so tests can tell which workers ran
    // it.
    struct WorkCall {
        velmor::WorkType Type;
        bool Loop;
        int32_t Count;
        std::thread::id Thread;
    };

    const char* GetLibraryVersion() override { return "1.65.2.1"; }
    void HintThreadUsage(velmor::WorkType type) override
    {
        std::lock_guard lock(m_Mutex);
        Hints.push_back(type);
    }
    // Records the call, then blocks if it is a loop or a held layout item. Loops wait for
    // StopWork. Held items wait until m_Running reaches ReleaseAt. Since m_Running never drops,
    // with ReleaseAt 4 the first three items wait and the fourth brings the count to 4, which
    // wakes all of them.
    void ExecuteWork(velmor::WorkType type, bool loop, int32_t count) override
    {
        std::unique_lock lock(m_Mutex);
        Calls.push_back({type, loop, count, std::this_thread::get_id()});
        // Wakes WaitForCalls so it can recount.
        m_Changed.notify_all();
        if (loop || (type == velmor::WT_Layout && HoldLayoutItems)) {
            ++m_Running;
            // Wakes items already held so they can recheck m_Running against ReleaseAt.
            m_Changed.notify_all();
            m_Changed.wait(lock, [this, loop] { return m_Stopped || (!loop && m_Running >= ReleaseAt); });
            m_Changed.notify_all();
        }
    }
    // Releases every blocked ExecuteWork, loops included. m_Stopped is never reset, so any held
    // call that starts later returns at once.
    void StopWork() override
    {
        std::lock_guard lock(m_Mutex);
        ++StopWorkCalls;
        m_Stopped = true;
        m_Changed.notify_all();
    }
    velmor::System* CreateSystem(const velmor::SystemSettings&) override { return nullptr; }
    void SetTracing(bool, const char*, int32_t) override {}
    velmor::FrameCapture* GetFrameCaptureObject(int32_t) override { return nullptr; }
    velmor::DebugTool* GetDebugToolA() override { return nullptr; }
    velmor::DebugTool* GetDebugToolB() override { return nullptr; }
    void Uninitialize(bool) override {}

    // Waits until `count` calls match.
    template <typename Predicate> bool WaitForCalls(size_t count, Predicate matches)
    {
        std::unique_lock lock(m_Mutex);
        // Gives up after ten seconds and returns false, so a test fails instead of hanging. The
        // predicate is rechecked on each notify from ExecuteWork.
        return m_Changed.wait_for(lock, 10s, [&] {
            return static_cast<size_t>(std::count_if(Calls.begin(), Calls.end(), matches)) >= count;
        });
    }

    // Copies under the lock so tests can inspect calls while workers may still be adding to them.
    std::vector<WorkCall> CallsCopy()
    {
        std::lock_guard lock(m_Mutex);
        return Calls;
    }

    std::vector<velmor::WorkType> Hints;
    std::vector<WorkCall> Calls;
    int StopWorkCalls = 0;
    // When true, single WT_Layout items block like loops do.
    bool HoldLayoutItems = false;
    // How many blocked calls must have started before held layout items return. Loop calls count
    // toward it as well.
    int ReleaseAt = 1;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Counts every call that blocked. It only grows.
    int m_Running = 0;
    bool m_Stopped = false;
};

struct ThreadCountCase {
    Mode PoolMode;
    bool LayoutThread;
    // Expected pool thread count for this mode and layout flag.
    size_t Threads;
};

class PoolThreads : public ::testing::TestWithParam<ThreadCountCase> {};

// With no layout thread there are two threads, and six with one. In EngineLoops each thread makes
// one loop call; exactly two of them are background, and every one has count -1.
TEST_P(PoolThreads, TwoOrSix)
{
    FakeLibrary library;
    WorkerThreadPool pool(GetParam().PoolMode, &library, GetParam().LayoutThread);
    EXPECT_EQ(pool.ThreadCount(), GetParam().Threads);
    if (GetParam().PoolMode == Mode::EngineLoops) {
        // Waits until every thread is inside its loop so the copied list is complete.
        ASSERT_TRUE(library.WaitForCalls(GetParam().Threads, [](const auto& call) { return call.Loop; }));
        const std::vector<FakeLibrary::WorkCall> calls = library.CallsCopy();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const auto& call) { return call.Type == velmor::WT_Background; }),
                  2);
        for (const FakeLibrary::WorkCall& call : calls)
            EXPECT_EQ(call.Count, -1);
    }
    pool.Stop();
    EXPECT_EQ(library.StopWorkCalls, 1);
    pool.Stop();
    EXPECT_EQ(library.StopWorkCalls, 1) << "a second Stop does nothing";
}

INSTANTIATE_TEST_SUITE_P(WorkerThreadPool, PoolThreads,
                         ::testing::Values(ThreadCountCase{Mode::EngineLoops, false, 2},
                                           ThreadCountCase{Mode::EngineLoops, true, 6},
                                           ThreadCountCase{Mode::SimulatedTaskSystem, false, 2},
                                           ThreadCountCase{Mode::SimulatedTaskSystem, true, 6}));

// Worker indexes are inclusive at both ends: first..last.
bool OnWorkers(const WorkerThreadPool& pool, std::thread::id thread, size_t first, size_t last)
{
    for (size_t worker = first; worker <= last; ++worker) {
        if (pool.WorkerThreadId(worker) == thread)
            return true;
    }
    return false;
}

// Workers 0-1 serve kind 0 as background work with count -1. Workers 2-5 serve kind 1 as layout
// work with the given count, here 7. Ten rounds give exactly 20 calls; kind 5 adds none, which the
// exact size check confirms.
TEST(WorkerThreadPool, EachKindRunsOnItsOwnWorkers)
{
    FakeLibrary library;
    WorkerThreadPool pool(Mode::SimulatedTaskSystem, &library, true);
    for (int i = 0; i < 10; ++i) {
        pool.OnNotification(0, 0);
        pool.OnNotification(1, 7);
        pool.OnNotification(5, 1); // unknown kinds are ignored
    }
    ASSERT_TRUE(library.WaitForCalls(20, [](const auto&) { return true; }));
    pool.Stop();
    const std::vector<FakeLibrary::WorkCall> calls = library.CallsCopy();
    ASSERT_EQ(calls.size(), 20u);
    for (const FakeLibrary::WorkCall& call : calls) {
        EXPECT_FALSE(call.Loop);
        if (call.Type == velmor::WT_Background) {
            EXPECT_EQ(call.Count, -1);
            EXPECT_TRUE(OnWorkers(pool, call.Thread, 0, 1));
        } else {
            EXPECT_EQ(call.Count, 7);
            EXPECT_TRUE(OnWorkers(pool, call.Thread, 2, 5));
        }
    }
}

TEST(WorkerThreadPool, LayoutTasksRunOnDistinctWorkersAtOnce)
{
    FakeLibrary library;
    library.HoldLayoutItems = true;
    // The four tasks can only all return if they run at the same moment on four different workers.
    // A post that wakes no worker leaves its task queued, and the wait times out.
    library.ReleaseAt = 4; // each task waits until four run together
    // Every type-1 worker asleep first: each post then has to wake one.
    std::mutex mutex;
    std::condition_variable asleep;
    std::set<size_t> sleepers;
    // Records each worker that reaches its wait. Posting begins only after all WorkerCount workers
    // are asleep, and the hook is cleared before that.
    WorkerThreadPool::SetBeforeWaitHookForTesting([&](size_t worker) {
        std::lock_guard lock(mutex);
        sleepers.insert(worker);
        asleep.notify_all();
    });
    WorkerThreadPool pool(Mode::SimulatedTaskSystem, &library, true);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(asleep.wait_for(lock, 10s, [&] { return sleepers.size() == WorkerThreadPool::WorkerCount; }));
    }
    WorkerThreadPool::SetBeforeWaitHookForTesting(nullptr);
    for (int i = 0; i < 4; ++i)
        pool.PostTask(1);
    EXPECT_TRUE(library.WaitForCalls(4, [](const auto& call) { return call.Type == velmor::WT_Layout; }))
        << "a posted task found no worker awake to run it";
    pool.Stop();
    std::set<std::thread::id> threads;
    for (const FakeLibrary::WorkCall& call : library.CallsCopy()) {
        EXPECT_TRUE(OnWorkers(pool, call.Thread, 2, 5));
        threads.insert(call.Thread);
    }
    // Four distinct threads prove that no worker ran two of the tasks.
    EXPECT_EQ(threads.size(), 4u);
}

TEST(WorkerThreadPool, WithoutLayoutThreadsOrInEngineLoopsPostTaskDoesNothing)
{
    // A simulated pool without layout threads, and an engine-loop pool, must turn neither PostTask
    // nor a kind-1 notification into a single layout item. Layout loop calls in engine-loop mode
    // are allowed.
    for (const auto& [mode, layout] :
         {std::pair{Mode::SimulatedTaskSystem, false}, std::pair{Mode::EngineLoops, true}}) {
        FakeLibrary library;
        WorkerThreadPool pool(mode, &library, layout);
        pool.PostTask(3);
        pool.OnNotification(1, 3);
        if (mode == Mode::SimulatedTaskSystem) {
            pool.OnNotification(0, 0); // still runs, on a type-0 worker
            ASSERT_TRUE(library.WaitForCalls(1, [](const auto& call) { return call.Type == velmor::WT_Background; }));
        }
        // Gives any wrongly queued layout item time to run before the check.
        std::this_thread::sleep_for(20ms);
        pool.Stop();
        for (const FakeLibrary::WorkCall& call : library.CallsCopy())
            EXPECT_FALSE(call.Type == velmor::WT_Layout && !call.Loop);
    }
}

TEST(WorkerThreadPool, TasksStillQueuedAtStopAreDropped)
{
    FakeLibrary library;
    library.HoldLayoutItems = true;
    // Four layout workers can never reach 100, so the first four tasks block until StopWork. The
    // other six stay queued and Stop must discard them, which leaves exactly four calls.
    library.ReleaseAt = 100; // held until StopWork
    WorkerThreadPool pool(Mode::SimulatedTaskSystem, &library, true);
    for (int i = 0; i < 10; ++i)
        pool.PostTask(1);
    ASSERT_TRUE(library.WaitForCalls(4, [](const auto& call) { return call.Type == velmor::WT_Layout; }));
    pool.Stop();
    EXPECT_EQ(library.CallsCopy().size(), 4u);
}

// A Stop that comes between a worker's test for it and its wait must still
// end that worker: the hook holds the worker there while Stop starts.
TEST(WorkerThreadPool, AStopJustBeforeAWorkerWaitsIsNotLost)
{
    FakeLibrary library;
    std::atomic<WorkerThreadPool*> current{nullptr};
    std::atomic<bool> fired{false};
    std::thread stopper;
    std::promise<void> stopped;
    WorkerThreadPool::SetBeforeWaitHookForTesting([&](size_t worker) {
        // Only the first wait of worker 0 triggers the stop; the exchange makes that happen once.
        if (worker != 0 || fired.exchange(true))
            return;
        stopper = std::thread([&] {
            // The hook can fire before the pool's address is stored, so the stopper spins until it
            // is.
            while (!current.load())
                std::this_thread::yield();
            current.load()->Stop();
            stopped.set_value();
        });
        std::this_thread::sleep_for(50ms); // Stop is under way meanwhile
    });
    {
        WorkerThreadPool pool(Mode::SimulatedTaskSystem, &library, false);
        current.store(&pool);
        pool.OnNotification(0, 0); // worker 0 runs it, finds the queue empty and goes to sleep
        const bool done = stopped.get_future().wait_for(10s) == std::future_status::ready;
        WorkerThreadPool::SetBeforeWaitHookForTesting(nullptr);
        EXPECT_TRUE(done) << "Stop hangs joining a worker that missed its wake-up";
        // Leaving the scope would destroy the pool, whose join would hang, so the run ends here
        // instead.
        if (!done)
            std::abort(); // joining would hang the test run
        // Joined inside the scope so the stopper's Stop has finished before the pool is destroyed.
        stopper.join();
    }
}

} // namespace
