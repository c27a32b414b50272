#pragma once

#include <velmor/Library.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {

// The threads the engine library runs its background and layout work on.
// Mode EngineLoops hands each thread to the engine's own work loop; mode
// SimulatedTaskSystem runs the player's task loops over two queues instead,
// fed by the engine's task notifications (OnNotification): workers 0 and 1
// serve queue 0 (work type 0), workers 2 to 5 queue 1 (work type 1). Without
// the dedicated layout thread only the two type-0 threads exist.
//
// Made and stopped on the main thread; OnNotification and PostTask may come
// from any thread. Lock order: a queue's mutex, then (briefly, while still
// holding it) a worker's own; notifiers take the queue mutex, release it, then
// worker mutexes one at a time.
class WorkerThreadPool {
public:
    enum class Mode : int32_t {
        EngineLoops = 0,
        SimulatedTaskSystem = 1,
    };
    static constexpr size_t WorkerCount = 6;

    // Starts the threads; a thread that cannot be started throws std::system_error.
    WorkerThreadPool(Mode mode, velmor::Library* library, bool dedicatedLayoutThread);
    // Stops the pool when it still runs.
    ~WorkerThreadPool();
    WorkerThreadPool(const WorkerThreadPool&) = delete;
    WorkerThreadPool& operator=(const WorkerThreadPool&) = delete;

    // An engine task notification: kind 0 schedules one pass over pending
    // type-0 work (simulated mode only), kind 1 one type-1 task of `value`
    // items (PostTask); other kinds are ignored.
    void OnNotification(int32_t kind, int32_t value);
    // One task running ExecuteWork (type 1, once, `value`) on a type-1 worker;
    // nothing unless simulated with the type-1 threads.
    void PostTask(int32_t value);
    // Ends the engine's work loops and the task loops and joins every thread.
    // Tasks still queued are dropped. Later calls do nothing. Not from a pool
    // thread.
    void Stop();

    Mode GetMode() const { return m_Mode; }
    size_t ThreadCount() const;
    // The thread of worker 0 to 5 (in EngineLoops mode: 0 and 1 type 0, 2 to
    // 5 type 1), also after Stop; a default id when not started.
    std::thread::id WorkerThreadId(size_t worker) const;

    // Tests: runs on a worker right after it found no task and no stop
    // request, holding its mutex, just before it waits.
    static void SetBeforeWaitHookForTesting(std::function<void(size_t worker)> hook);

private:
    struct Queue {
        std::mutex Mutex;
        std::deque<std::function<void()>> Tasks;
    };
    struct Worker {
        Queue* Serves = nullptr;
        std::atomic<bool> Awake{false};
        std::atomic<bool> StopRequested{false};
        std::mutex Mutex;
        std::condition_variable Wake;
    };

    void TaskLoop(size_t index);
    void Post(Queue& queue, size_t firstWorker, size_t lastWorker, std::function<void()> task);

    const Mode m_Mode;
    velmor::Library* const m_Library;
    bool m_Running = true;
    std::array<std::unique_ptr<std::thread>, WorkerCount> m_Threads; // 0, 1 type 0; 2 to 5 type 1
    std::array<std::thread::id, WorkerCount> m_ThreadIds;            // kept after the joins
    std::unique_ptr<Queue> m_Queues[2];
    std::array<Worker, WorkerCount> m_Workers;
};

} // namespace engine
