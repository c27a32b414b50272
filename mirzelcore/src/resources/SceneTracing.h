#pragma once

#include <cstdint>

namespace mirzel {

// Trace events of scene processing, each with a 16-byte payload.
enum SceneTraceEvent : uint32_t {
    TraceProcessBuffers = 0,
    TraceProcessFrame = 1,
    TraceBeginSceneFrameResources = 2,
    TraceTopLevelBuffer = 3,
    TraceResourceRequests = 4,
    TracePrepassCommands = 6,
    TraceApplyTransform = 28,
    TraceClipRects = 29,
    TraceDrawSimpleSublayer = 41,
};

struct SceneTracePayload {
    uint32_t Values[4] = {};
};
static_assert(sizeof(SceneTracePayload) == 16);

// Reach the library's tracer only while tracing is on and one is installed.
void TraceSceneBegin(SceneTraceEvent event, uint32_t objectId, const SceneTracePayload& payload, uint32_t mask);
void TraceSceneEnd(SceneTraceEvent event, uint32_t objectId, const SceneTracePayload& payload, uint32_t mask);

// Begins at construction, ends with the same payload at destruction, so
// every return path closes the event.
class SceneTraceScope {
public:
    SceneTraceScope(SceneTraceEvent event, uint32_t objectId, const SceneTracePayload& payload, uint32_t mask)
        : m_Event(event)
        , m_ObjectId(objectId)
        , m_Payload(payload)
        , m_Mask(mask)
    {
        TraceSceneBegin(event, objectId, payload, mask);
    }
    ~SceneTraceScope() { TraceSceneEnd(m_Event, m_ObjectId, m_Payload, m_Mask); }
    SceneTraceScope(const SceneTraceScope&) = delete;
    SceneTraceScope& operator=(const SceneTraceScope&) = delete;

private:
    SceneTraceEvent m_Event;
    uint32_t m_ObjectId;
    SceneTracePayload m_Payload;
    uint32_t m_Mask;
};

} // namespace mirzel
