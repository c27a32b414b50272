/*
 * Forwards resource, frame and executor trace events to the active tracer. Every call does nothing
 * while ActiveTracer returns null.
 */
#include "resources/ResourceTracing.h"

#include "base/LibrarySettings.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/Tracing.h>

namespace mirzel {
void TraceResourceBegin(ResourceTraceEvent event, uint32_t id, uint32_t kind)
{
    if (ITracer* tracer = ActiveTracer()) {
        // The payload's third field is always 0. Resource begin and end events carry object -1 and
        // ResourceTraceMask.
        const ResourceTracePayload payload{id, kind, 0};
        tracer->BeginEvent(event, InvalidBackendId, &payload, ResourceTraceMask);
    }
}

void TraceResourceEnd(ResourceTraceEvent event, uint32_t id, uint32_t kind)
{
    if (ITracer* tracer = ActiveTracer()) {
        const ResourceTracePayload payload{id, kind, 0};
        tracer->EndEvent(event, InvalidBackendId, &payload, ResourceTraceMask);
    }
}

void TraceResourceValue(ResourceTraceEvent event, uint32_t value)
{
    // Value events pass only the event and the value, with no object, payload or mask.
    if (ITracer* tracer = ActiveTracer())
        tracer->ReportValue(event, value);
}

void TraceFrameBegin(FrameTraceEvent event, uint32_t objectId)
{
    // Frame events pass a null payload, and the caller's object id identifies the event's subject.
    if (ITracer* tracer = ActiveTracer())
        tracer->BeginEvent(event, objectId, nullptr, ResourceTraceMask);
}

void TraceFrameEnd(FrameTraceEvent event, uint32_t objectId)
{
    if (ITracer* tracer = ActiveTracer())
        tracer->EndEvent(event, objectId, nullptr, ResourceTraceMask);
}

void TraceFrameValue(FrameTraceEvent event, uint32_t value)
{
    if (ITracer* tracer = ActiveTracer())
        tracer->ReportValue(event, value);
}

void TraceExecutorBegin(ExecutorTraceEvent event, uint32_t sceneId, uint32_t commandCount)
{
    if (ITracer* tracer = ActiveTracer()) {
        // The executor payload is four u32 values, 16 bytes in all: the command count first and
        // three zeros after it.
        const uint32_t payload[4] = {commandCount, 0, 0, 0};
        // The object is the scene, and the mask is ExecutorTraceMask rather than
        // ResourceTraceMask.
        tracer->BeginEvent(event, sceneId, payload, ExecutorTraceMask);
    }
}

void TraceExecutorEnd(ExecutorTraceEvent event, uint32_t sceneId, uint32_t commandCount)
{
    if (ITracer* tracer = ActiveTracer()) {
        const uint32_t payload[4] = {commandCount, 0, 0, 0};
        tracer->EndEvent(event, sceneId, payload, ExecutorTraceMask);
    }
}

} // namespace mirzel
