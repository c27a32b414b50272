/*
 * Implements the request-and-wait handshake: the requester sets the atomic flag, then blocks on
 * the condition variable until Finished marks completion.
 */
#include "desktop/ShutdownRequest.h"

namespace desktop {

bool ShutdownRequest::RequestAndWait(std::chrono::milliseconds limit)
{
    m_Requested.store(true, std::memory_order_release);
    std::unique_lock lock(m_Mutex);
    // The predicate covers spurious wakeups and a Finished that came before the wait.
    return m_Done.wait_for(lock, limit, [this] { return m_Finished; });
}

void ShutdownRequest::Finished()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Finished = true;
    }
    m_Done.notify_all();
}

} // namespace desktop
