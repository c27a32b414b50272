#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace desktop {

// A request from outside the main loop that the player end as after a normal
// run, and the wait for that end: the console's close, log-off and shutdown
// events on Windows, after which the system ends the process whatever state
// it is in. Any thread.
class ShutdownRequest {
public:
    // Asks the main loop to end, then waits until Finished or until `limit`
    // has passed; true when the shutdown finished in time.
    bool RequestAndWait(std::chrono::milliseconds limit);
    // Whether the main loop was asked to end.
    bool Requested() const { return m_Requested.load(std::memory_order_acquire); }
    // The player's shutdown is complete (logs and storage written): wakes
    // the waiter, and any later request returns at once.
    void Finished();

private:
    std::atomic<bool> m_Requested{false};
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false; // m_Mutex
};

} // namespace desktop
