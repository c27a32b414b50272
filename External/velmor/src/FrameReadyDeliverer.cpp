/*
 * Runs posted reports one at a time, in posting order, on one worker thread. Post queues under
 * m_Mutex and wakes the worker, and Flush waits on m_Idle. The destructor sets m_Stop, and the
 * worker empties the queue before it returns.
 */
#include "FrameReadyDeliverer.h"

namespace velmor::standin {

FrameReadyDeliverer::FrameReadyDeliverer()
    : m_Thread([this] { Main(); })
{
}

FrameReadyDeliverer::~FrameReadyDeliverer()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
}

void FrameReadyDeliverer::Post(std::function<void()> report)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Queue.push_back(std::move(report));
    }
    m_Wake.notify_one();
}

void FrameReadyDeliverer::Flush()
{
    std::unique_lock lock(m_Mutex);
    m_Idle.wait(lock, [this] { return m_Queue.empty() && !m_Busy; });
}

void FrameReadyDeliverer::Main()
{
    std::unique_lock lock(m_Mutex);
    for (;;) {
        m_Wake.wait(lock, [this] { return m_Stop || !m_Queue.empty(); });
        if (m_Queue.empty())
            return; // stopped with nothing left to report
        std::function<void()> report = std::move(m_Queue.front());
        m_Queue.pop_front();
        // m_Busy keeps Flush from returning while the last report it popped still runs unlocked.
        m_Busy = true;
        lock.unlock();
        report();
        lock.lock();
        m_Busy = false;
        if (m_Queue.empty())
            m_Idle.notify_all();
    }
}

} // namespace velmor::standin
