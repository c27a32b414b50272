/*
 * Forwards glyph drawer events and text-run spans to the active tracer, and does nothing while no
 * tracer is active; the object id is InvalidBackendId for the drawer and the scene id for a text
 * run.
 */
#include "text/GlyphTracing.h"

#include "base/LibrarySettings.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/Tracing.h>

namespace mirzel {
namespace {

constexpr uint32_t TraceTextRunEvent = 33;
constexpr uint32_t TextRunTraceMask = 0x40040;

uint32_t MaskOf(GlyphTraceEvent event)
{
    // GPU distance-field generation shares the text run's mask; every other glyph event gets the
    // second mask.
    return event == TraceGenerateSdfOnGpu ? 0x40040u : 0x20080u;
}

} // namespace

void TraceGlyphDrawerBegin(GlyphTraceEvent event, uint64_t payload)
{
    if (ITracer* tracer = ActiveTracer()) {
        const uint32_t value = uint32_t(payload);
        // Only the low 32 bits of the payload are passed on; TraceNoPayload sends no payload
        // pointer rather than its truncated value.
        tracer->BeginEvent(event, InvalidBackendId, payload == TraceNoPayload ? nullptr : &value, MaskOf(event));
    }
}

void TraceGlyphDrawerEnd(GlyphTraceEvent event, uint64_t payload)
{
    if (ITracer* tracer = ActiveTracer()) {
        const uint32_t value = uint32_t(payload);
        tracer->EndEvent(event, InvalidBackendId, payload == TraceNoPayload ? nullptr : &value, MaskOf(event));
    }
}

TextRunTraceScope::TextRunTraceScope(uint32_t sceneId, uint32_t textLength)
    : m_SceneId(sceneId)
    , m_Payload{textLength, 0, 0, 0}
{
    if (ITracer* tracer = ActiveTracer())
        tracer->BeginEvent(TraceTextRunEvent, m_SceneId, m_Payload, TextRunTraceMask);
}

TextRunTraceScope::~TextRunTraceScope()
{
    if (ITracer* tracer = ActiveTracer())
        tracer->EndEvent(TraceTextRunEvent, m_SceneId, m_Payload, TextRunTraceMask);
}

} // namespace mirzel
