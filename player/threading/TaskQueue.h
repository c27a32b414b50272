#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace app {

// Tasks for one consumer thread. Producers lock Mutex(), Push while
// !IsStopped(), then Signal. The consumer drains the whole queue per wake-up,
// so producers never wait for tasks to run.
class TaskQueue {
public:
    using Task = std::function<void()>;

    TaskQueue() = default;
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    std::mutex& Mutex() { return m_Mutex; }
    // Caller holds Mutex().
    void Push(Task task);
    // Caller holds Mutex().
    bool IsStopped() const { return m_Stopped; }
    // Caller holds Mutex(); wakes the consumer.
    void Stop();
    // Wakes the consumer; with or without Mutex() held.
    void Signal() { m_Condition.notify_one(); }

    // The producer pattern in one call: pushes and signals unless stopped.
    // Returns false when the task was dropped.
    bool Post(Task task);

    // Consumer loop: runs batches of tasks until Stop; the batch queued when
    // it stops still runs.
    void RunUntilStopped();
    // Destroys every queued task without running it.
    void Clear();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::deque<Task> m_Tasks;
    bool m_Stopped = false;
};

} // namespace app
