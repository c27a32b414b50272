/*
 * Polls only the oldest pending timing query and pops it unless the back end says it is not ready;
 * the time is kept only when it is ready.
 */
#include "scene/GpuTimingQueryFifo.h"

#include <mirzel/RendererBackend.h>

#include <cstring>

namespace mirzel {

void GpuTimingQueryFifo::PollOldest(RendererBackend& backend)
{
    if (m_Pending.Empty())
        return;
    const Pending oldest = m_Pending[0];
    float milliseconds = 0.0f;
    const uint32_t result = backend.GetTimingQueryResult(oldest.QueryId, &milliseconds);
    if (result == RendererBackend::TimingNotReady)
        return;
    if (result == RendererBackend::TimingReady) {
        m_LastFrameTag = oldest.FrameTag;
        m_LastMilliseconds = milliseconds;
    }
    // Moves the remaining entries one slot down so that index 0 stays the oldest query.
    std::memmove(&m_Pending[0], &m_Pending[0] + 1, sizeof(Pending) * (m_Pending.Size() - 1));
    m_Pending.Resize(m_Pending.Size() - 1);
}

} // namespace mirzel
