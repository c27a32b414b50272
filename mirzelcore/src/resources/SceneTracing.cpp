/*
 * Passes scene trace events, with the object, payload and mask the caller chooses, to the active
 * tracer when one exists. SceneTraceScope pairs each begin with its end.
 */
#include "resources/SceneTracing.h"

#include "base/LibrarySettings.h"

#include <mirzel/Tracing.h>

namespace mirzel {
void TraceSceneBegin(SceneTraceEvent event, uint32_t objectId, const SceneTracePayload& payload, uint32_t mask)
{
    if (ITracer* tracer = ActiveTracer())
        tracer->BeginEvent(event, objectId, &payload, mask);
}

void TraceSceneEnd(SceneTraceEvent event, uint32_t objectId, const SceneTracePayload& payload, uint32_t mask)
{
    if (ITracer* tracer = ActiveTracer())
        tracer->EndEvent(event, objectId, &payload, mask);
}

} // namespace mirzel
