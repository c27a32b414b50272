#pragma once

#include <cstdint>

namespace mirzel {

// Tracer events around GPU resource creation and destruction. Begin and end
// events carry object -1, a ResourceTracePayload and ResourceTraceMask.
enum ResourceTraceEvent : uint32_t {
    TraceTextureCreated = 54,
    TraceTextureDestroyed = 55,
    TraceVertexBufferCreated = 58,
    TraceVertexBufferDestroyed = 59,
    TraceIndexBufferCreated = 60,
    TraceIndexBufferDestroyed = 61,
    // A value event: the texture count after an image texture is created.
    TraceTextureCount = 62,
};

inline constexpr uint32_t ResourceTraceMask = 0x1ffff;
// The payload kind of a render texture.
inline constexpr uint32_t RenderTextureKind = 3;
// The payload kind of a text atlas texture.
inline constexpr uint32_t AtlasTextureTraceKind = 5;

struct ResourceTracePayload {
    uint32_t Id;
    uint32_t Kind;
    uint64_t Zero;
};
static_assert(sizeof(ResourceTracePayload) == 16);

// Each reaches the library's tracer only while tracing is on and a tracer is
// installed. Any thread.
void TraceResourceBegin(ResourceTraceEvent event, uint32_t id, uint32_t kind);
void TraceResourceEnd(ResourceTraceEvent event, uint32_t id, uint32_t kind);
void TraceResourceValue(ResourceTraceEvent event, uint32_t value);

// Frame events: begin and end with object `objectId`, no payload.
enum FrameTraceEvent : uint32_t {
    TraceExecuteBackendBuffers = 42,
    TraceEndScratchFrame = 47,
    TraceRenderingCommands = 49,
    TraceResourceCommands = 50,
    // Object: the number of reserved draws of the lists.
    TraceGenerateFrameGeometry = 53,
    TraceScratchArenaSize = 69,
};
void TraceFrameBegin(FrameTraceEvent event, uint32_t objectId);
void TraceFrameEnd(FrameTraceEvent event, uint32_t objectId);
void TraceFrameValue(FrameTraceEvent event, uint32_t value);

// Executor events: begin and end around a run, object the scene, payload
// {u32 command count, three u32 0}, mask ExecutorTraceMask.
enum ExecutorTraceEvent : uint32_t {
    // Object the scene, count the path's command count.
    TraceTessellatePath = 8,
    TraceTessellateHairline = 9,
    TraceStrokeLineSegments = 10,
    TraceFillRects = 12,
    TraceFillQuads = 13,
    TraceStrokeRects = 14,
    TraceFillRoundedRects = 15,
    TraceStrokedRoundedRects = 16,
    TraceImages = 18,
    TraceImagesRounded = 19,
    TraceImageRoundedRepeated = 20,
    TraceImagesCircle = 21,
    TraceImagesEllipse = 22,
    TraceImageCircleRepeated = 23,
    TraceImageEllipseRepeated = 24,
    TraceDrawText = 26,
    TraceRepeatedImages = 27,
    TraceTessellatedPaths = 30,
    TraceStencilStroke = 31,
    TraceYuvaImages = 34,
};
inline constexpr uint32_t ExecutorTraceMask = 0x40040;
void TraceExecutorBegin(ExecutorTraceEvent event, uint32_t sceneId, uint32_t commandCount);
void TraceExecutorEnd(ExecutorTraceEvent event, uint32_t sceneId, uint32_t commandCount);

} // namespace mirzel
