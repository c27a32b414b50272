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

// The preparation of one text draw of a scene (event 33, object the scene's
// id, payload {text length, 0, 0, 0}), begun at construction and ended at
// destruction so that every return path closes it.
class TextRunTraceScope {
public:
    TextRunTraceScope(uint32_t sceneId, uint32_t textLength);
    ~TextRunTraceScope();
    TextRunTraceScope(const TextRunTraceScope&) = delete;
    TextRunTraceScope& operator=(const TextRunTraceScope&) = delete;

private:
    uint32_t m_SceneId;
    uint32_t m_Payload[4];
};

} // namespace mirzel
