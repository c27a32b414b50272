#pragma once

#include <cstdint>

namespace mirzel {

// Tracer events of the glyph drawer (object -1). Each carries one u32
// payload, or none for TraceNoPayload.
enum GlyphTraceEvent : uint32_t {
    TraceGenerateSdfOnGpu = 35,
    TraceSubmitGlyphImages = 43,
    TraceGlyphResourceCommands = 44,
    TraceGlyphHandOver = 45,
    TraceCopyGlyphGeometry = 46,
};
inline constexpr uint64_t TraceNoPayload = UINT64_MAX;

void TraceGlyphDrawerBegin(GlyphTraceEvent event, uint64_t payload);
void TraceGlyphDrawerEnd(GlyphTraceEvent event, uint64_t payload);

} // namespace mirzel
