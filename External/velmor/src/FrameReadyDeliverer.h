#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmor::standin {

// The engine thread that reports frames ready when the stand-in is told to
// report them from a thread of its own. Reports run in the order posted.
class FrameReadyDeliverer {
public:
    FrameReadyDeliverer();
    // Runs what is still queued, then ends the thread.
    ~FrameReadyDeliverer();
    FrameReadyDeliverer(const FrameReadyDeliverer&) = delete;
    FrameReadyDeliverer& operator=(const FrameReadyDeliverer&) = delete;

    void Post(std::function<void()> report);
    // Returns once everything posted before the call has run. Not from the
    // delivering thread itself.
    void Flush();

private:
    void Main();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Queue;
    bool m_Busy = false;
    bool m_Stop = false;
    std::thread m_Thread;
};

} // namespace velmor::standin
