/*
 * Runs engine work on up to six threads in one of two ways. In EngineLoops mode each thread enters
 * the library's own work loop for its work type. In SimulatedTaskSystem mode the threads run
 * TaskLoop: they drain a shared queue and sleep on their own condition variable, while Post
 * appends a task and wakes one sleeping worker of that queue's range. Stop raises every worker's
 * stop flag, ends the library's work and joins the threads, and a test hook can run just before a
 * worker sleeps.
 */
#include "engine/WorkerThreadPool.h"

namespace engine {

namespace {

// Guards the test hook, which tests may replace while workers read it.
std::mutex g_HookMutex;
std::function<void(size_t)> g_BeforeWaitHook;

void RunBeforeWaitHook(size_t worker)
{
    // The hook is copied under the lock and called outside it, so a hook may itself call
    // SetBeforeWaitHookForTesting without deadlocking on g_HookMutex.
    std::function<void(size_t)> hook;
    {
        std::lock_guard lock(g_HookMutex);
        hook = g_BeforeWaitHook;
    }
    if (hook)
        hook(worker);
}

} // namespace

void WorkerThreadPool::SetBeforeWaitHookForTesting(std::function<void(size_t worker)> hook)
{
    std::lock_guard lock(g_HookMutex);
    g_BeforeWaitHook = std::move(hook);
}

WorkerThreadPool::WorkerThreadPool(Mode mode, velmor::Library* library, bool dedicatedLayoutThread)
    : m_Mode(mode)
    , m_Library(library)
{
    // Without the dedicated layout thread only two threads start: false gives workers 0 and 1
    // alone, and PostTask then finds m_Threads[2] empty.
    const size_t threads = dedicatedLayoutThread ? WorkerCount : 2;
    if (mode == Mode::EngineLoops) {
        for (size_t i = 0; i < threads; ++i) {
            // Threads 0 and 1 take background work, and threads 2 to 5 take layout work.
            const velmor::WorkType type = i < 2 ? velmor::WT_Background : velmor::WT_Layout;
            m_Threads[i] = std::make_unique<std::thread>([library, type] {
                library->HintThreadUsage(type);
                library->ExecuteWork(type, true, -1);
            });
            // The id is kept so that WorkerThreadId still answers after the thread has been
            // joined.
            m_ThreadIds[i] = m_Threads[i]->get_id();
        }
        return;
    }
    // Queues and all six workers are set up even when only two threads start, so Stop can flag
    // every worker alike.
    m_Queues[0] = std::make_unique<Queue>();
    m_Queues[1] = std::make_unique<Queue>();
    for (size_t i = 0; i < WorkerCount; ++i) {
        m_Workers[i].Serves = i < 2 ? m_Queues[0].get() : m_Queues[1].get();
        m_Workers[i].Awake = false;
        m_Workers[i].StopRequested = false;
    }
    for (size_t i = 0; i < threads; ++i) {
        m_Threads[i] = std::make_unique<std::thread>([this, i] { TaskLoop(i); });
        m_ThreadIds[i] = m_Threads[i]->get_id();
    }
}

WorkerThreadPool::~WorkerThreadPool()
{
    Stop();
}

size_t WorkerThreadPool::ThreadCount() const
{
    size_t count = 0;
    for (const std::unique_ptr<std::thread>& thread : m_Threads)
        count += thread ? 1 : 0;
    return count;
}

std::thread::id WorkerThreadPool::WorkerThreadId(size_t worker) const
{
    // An out-of-range index gives a default id rather than reading past the array.
    return worker < WorkerCount ? m_ThreadIds[worker] : std::thread::id();
}

void WorkerThreadPool::TaskLoop(size_t index)
{
    Worker& worker = m_Workers[index];
    Queue& queue = *worker.Serves;
    while (!worker.StopRequested.load(std::memory_order_acquire)) {
        std::unique_lock queueLock(queue.Mutex);
        if (!queue.Tasks.empty()) {
            std::function<void()> task = std::move(queue.Tasks.front());
            queue.Tasks.pop_front();
            // The task runs with the queue unlocked, so Post and the other workers are not blocked
            // meanwhile.
            queueLock.unlock();
            task();
            continue;
        }
        // The worker mutex is taken before the queue mutex is let go. A Post that pushes now must
        // wait until this worker sleeps before it can test Awake, so its notify is not lost.
        std::unique_lock workerLock(worker.Mutex);
        queueLock.unlock();
        // Tested under the worker's mutex, which Stop takes to set it: a Stop
        // cannot slip in between this test and the wait and go unseen.
        if (worker.StopRequested.load(std::memory_order_acquire))
            return;
        // Marked asleep before the wait so that Post counts this worker as one it may wake.
        worker.Awake.store(false, std::memory_order_release);
        RunBeforeWaitHook(index);
        // Any wake-up, spurious ones included, leads back to the queue.
        worker.Wake.wait(workerLock);
    }
}

void WorkerThreadPool::Post(Queue& queue, size_t firstWorker, size_t lastWorker, std::function<void()> task)
{
    {
        std::lock_guard lock(queue.Mutex);
        queue.Tasks.push_back(std::move(task));
    }
    // Workers are tried in order, and only the first one not marked awake is notified. When all
    // are awake, none is notified, and a running worker takes the task on its next pass through
    // the loop.
    for (size_t i = firstWorker; i <= lastWorker; ++i) {
        Worker& worker = m_Workers[i];
        std::lock_guard lock(worker.Mutex);
        if (!worker.Awake.load(std::memory_order_acquire)) {
            // Marked awake so that the next task wakes another sleeper.
            worker.Awake.store(true, std::memory_order_release);
            worker.Wake.notify_one();
            return;
        }
    }
}

void WorkerThreadPool::OnNotification(int32_t kind, int32_t value)
{
    if (kind == 1) {
        PostTask(value);
        return;
    }
    // Kind 0 is ignored in EngineLoops mode, where the queues were never made.
    if (kind != 0 || m_Mode != Mode::SimulatedTaskSystem)
        return;
    velmor::Library* library = m_Library;
    Post(*m_Queues[0], 0, 1, [library] { library->ExecuteWork(velmor::WT_Background, false, -1); });
}

void WorkerThreadPool::PostTask(int32_t value)
{
    // Without thread 2 no worker serves queue 1, so the task would never run; in EngineLoops mode
    // there is no queue at all.
    if (m_Mode != Mode::SimulatedTaskSystem || !m_Threads[2])
        return;
    velmor::Library* library = m_Library;
    Post(*m_Queues[1], 2, WorkerCount - 1, [library, value] { library->ExecuteWork(velmor::WT_Layout, false, value); });
}

void WorkerThreadPool::Stop()
{
    // m_Running makes later calls return at once, including the destructor's call after an
    // explicit Stop.
    if (!m_Running)
        return;
    m_Running = false;
    // The workers' stop flags go up before the engine's work ends: a task loop
    // that a finished work call returns to then takes no further queued task.
    for (Worker& worker : m_Workers) {
        std::lock_guard lock(worker.Mutex);
        worker.StopRequested.store(true, std::memory_order_release);
        worker.Wake.notify_one();
    }
    m_Library->StopWork();
    // Every slot is checked, since without the layout thread only slots 0 and 1 hold threads.
    for (std::unique_ptr<std::thread>& thread : m_Threads) {
        if (thread)
            thread->join();
    }
}

} // namespace engine
