#pragma once

#include "backend/DrawCallRecord.h"

#include <cstdint>

namespace mirzel {

class BackendCommandContext;
class DynamicBuffers;
class ScratchBufferManager;
struct ExecutorImages;
struct FrameGeometry;

// What the shape and image executors of one frame context write into: the
// context's commands and draw state, the scene's constant pages and geometry
// ring, the frame's item lists and the context's pending draw. Borrowed for
// one run; used on the thread that processes the frame.
struct ExecutorTarget {
    ExecutorTarget(BackendCommandContext& context, DynamicBuffers& constants, ScratchBufferManager& geometry,
                   FrameGeometry& lists, PendingDraw& pending, uint8_t& transformChanged, uint8_t linearColorTarget,
                   uint32_t sceneId, const ExecutorImages* images = nullptr)
        : Context(context)
        , Constants(constants)
        , Geometry(geometry)
        , Lists(lists)
        , Pending(pending)
        , TransformChanged(transformChanged)
        , LinearColorTarget(linearColorTarget)
        , SceneId(sceneId)
        , Images(images)
    {
    }

    BackendCommandContext& Context;
    DynamicBuffers& Constants;
    ScratchBufferManager& Geometry;
    FrameGeometry& Lists;
    PendingDraw& Pending;
    // Set when the top state's transform changed since the last vertex-stage
    // block was written; the executors write one and clear it.
    uint8_t& TransformChanged;
    // 1 when the target takes linear colour.
    uint8_t LinearColorTarget;
    // Tracer events name the scene.
    uint32_t SceneId;
    // For image draws; without it every image is missing.
    const ExecutorImages* Images;
};

// Deferred draw of a prepared record: ranges that continue the pending draw
// extend it, any other range flushes it and becomes the pending draw.
void AppendGeometryRanges(ExecutorTarget& target, const DrawCallRecord& record);

// A shared mesh drawn once per instance: its buffers and index count.
struct InstancedMesh {
    uint32_t VertexBuffer = InvalidBackendId;
    uint32_t IndexBuffer = InvalidBackendId;
    uint32_t IndexCount = 0;
    uint32_t IndexFormat = IndexFormat16;
};

// Deferred instanced draw: `instances` more instances of `mesh` for each
// instance range of the record. A range that continues the pending draw (same
// constants, buffers, instance buffer and format) only adds its instances;
// any other flushes it and becomes the pending draw.
void AppendPendingDraw(ExecutorTarget& target, const DrawCallRecord& record, const InstancedMesh& mesh,
                       uint32_t instances);

// Whether a rectangle takes the anti-aliased 8-vertex geometry.
bool UsesAntialiasedEdges(int32_t paintKind, uint8_t notScaleTranslate, bool drawNow, bool paintExtraIsZero);

} // namespace mirzel
