/*
 * Post locks, checks the stop flag, pushes and signals; RunUntilStopped swaps each batch out under
 * the lock and runs it unlocked, so running tasks may Post again.
 */
#include "threading/TaskQueue.h"

namespace app {

TaskQueue::~TaskQueue()
{
    Clear();
}

void TaskQueue::Push(Task task)
{
    m_Tasks.push_back(std::move(task));
}

void TaskQueue::Stop()
{
    m_Stopped = true;
    m_Condition.notify_one();
}

bool TaskQueue::Post(Task task)
{
    std::lock_guard lock(m_Mutex);
    if (m_Stopped)
        return false;
    Push(std::move(task));
    Signal();
    return true;
}

void TaskQueue::RunUntilStopped()
{
    for (;;) {
        std::deque<Task> batch;
        bool stopped = false;
        {
            std::unique_lock lock(m_Mutex);
            m_Condition.wait(lock, [this] { return m_Stopped || !m_Tasks.empty(); });
            batch.swap(m_Tasks);
            stopped = m_Stopped;
        }
        for (Task& task : batch)
            task();
        if (stopped)
            return;
    }
}

void TaskQueue::Clear()
{
    // Declared before the lock, the swapped tasks are destroyed after it is released, so their
    // destructors run unlocked.
    std::deque<Task> tasks;
    std::lock_guard lock(m_Mutex);
    tasks.swap(m_Tasks);
}

} // namespace app
