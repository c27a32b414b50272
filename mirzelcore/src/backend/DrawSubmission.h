#pragma once

#include "backend/DrawCallRecord.h"
#include "backend/DrawState.h"
#include "memory/MemorySources.h"

#include <cstdint>

namespace mirzel {

class BackendCommandContext;

// The steps every draw of a render context takes before its draw command, and
// the draw-call writers. Called on the thread running the context.

// Requests a pipeline with every pixel-stage sampler slot set to the
// library's default sampler.
void SetPipeline(BackendCommandContext& context, const PipelineStateDesc& desc, uint32_t defaultSamplerId);

// Merges parent clears, applies a due pending clear, then applies the
// requested state.
void PrepareDraw(BackendCommandContext& context);

// Performs the top state's pending clear now (bound with the clear), then
// marks the target dirty and records it as bound.
void ApplyPendingClear(BackendCommandContext& context);

// One BC_DrawIndexed per range of the record, each range's buffers bound.
void DrawGeometryBatch(BackendCommandContext& context, const DrawCallRecord& record);

// A draw record of the clear-rectangle passes.
struct DrawIndexedRecord {
    uint32_t IndexCount;
    uint32_t StartIndex;
    int32_t BaseVertex;
    uint32_t Topology;
};
void EmitDrawIndexed(BackendCommandContext& context, const DrawIndexedRecord& record);

// Draws and empties the pending draw; nothing when it is empty.
void FlushPendingDraw(BackendCommandContext& context, PendingDraw& pending);

// Requests a render target for the next draws. Naming the target already
// requested only merges the clear (and re-sends the target when `resend` is
// set, which it then clears); otherwise a pending clear of the bound target
// is performed first. A target the context lists for a first-bind clear is
// requested with a whole clear (colour; depth and stencil 1 with a
// depth-stencil) merged under `clear`; the entry leaves the list when that
// clear is done, so a request dropped before it (a popped state, another
// target requested first) leaves the next bind to clear, and a target once
// cleared and drawn into is not wiped by a later bind.
void SetRenderTarget(BackendCommandContext& context, const RenderTargetDesc& target, const ClearRequest& clear,
                     bool& resend);

// Requests a render target with no clear of its own: cleared only when it is
// bound for the first time in the frame (see SetRenderTarget).
void BindRenderTargetById(BackendCommandContext& context, const RenderTargetDesc& target, bool& resend);

} // namespace mirzel
