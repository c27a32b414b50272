#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class RendererBackend;

// A scene's GPU timing queries in flight, oldest first, and the last result
// that came back. Only the oldest is polled, once a frame, so the render
// thread never waits for the GPU. Render thread only.
class GpuTimingQueryFifo {
public:
    // Queries that may wait for an answer at once; while this many are
    // pending no new one is started, so a back end that never answers does
    // not make the queue grow without end.
    static constexpr uint32_t MaxPending = 8;

    struct Pending {
        uint32_t FrameTag;
        uint32_t QueryId;
    };

    bool CanStart() const { return m_Pending.Size() < MaxPending; }
    bool Push(uint32_t frameTag, uint32_t queryId) { return m_Pending.PushBack(Pending{frameTag, queryId}); }
    // Asks the back end about the oldest query: ready pops it and keeps its
    // time, unavailable pops it, not ready leaves it.
    void PollOldest(RendererBackend& backend);

    uint32_t PendingCount() const { return m_Pending.Size(); }
    uint32_t LastFrameTag() const { return m_LastFrameTag; }
    float LastMilliseconds() const { return m_LastMilliseconds; }

private:
    pyq::dyn_array_vector<Pending, LibraryMemory> m_Pending;
    uint32_t m_LastFrameTag = 0;
    float m_LastMilliseconds = 0.0f;
};

} // namespace mirzel
