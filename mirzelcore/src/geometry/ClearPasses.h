#pragma once

#include "backend/ClearRequest.h"

#include <mirzel/PipelineStateDesc.h>

namespace mirzel {

class BackendCommandContext;
class BackendResourceBuffer;
class ScratchBufferManager;
struct FrameGeometry;
struct DrawCallRecord;
struct GeometryDrawRecord;

// What a context needs to draw clears as geometry: the scene's geometry
// ring, the resource buffer its new buffers are created in, the frame's item
// lists and the library's clear-quad pipeline. Borrowed for one frame.
struct ClearGeometry {
    ScratchBufferManager* Geometry = nullptr;
    BackendResourceBuffer* Resources = nullptr;
    FrameGeometry* Lists = nullptr;
    PipelineStateDesc ClearPipeline{};
    // When set, receives the clear's record instead of Lists (the glyph
    // drawer keeps its own queue); false when it cannot.
    bool (*AppendDraw)(void* user, const DrawCallRecord& record, const GeometryDrawRecord& draw) = nullptr;
    void* User = nullptr;
};

// Clears by drawing one triangle over the whole target with a pipeline that
// writes only what the request asks for: viewport the whole target, scissor
// `scissor` (x, y, width, height; the whole target when its area is about
// zero). Pushes and pops one draw state. False when nothing was drawn (an
// empty request, no clear geometry, a failed reservation).
bool ClearRects(BackendCommandContext& context, const ClearRequest& clear, const float scissor[4]);

// Gives the context `geometry` (null: none) and the drawer of its pending
// clears over the whole target, for back ends that draw clears as rects.
void UseClearGeometry(BackendCommandContext& context, ClearGeometry* geometry);

} // namespace mirzel
