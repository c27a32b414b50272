/*
 * Draws clears as geometry instead of through a back-end clear. ClearRects pushes a draw state,
 * sets a pipeline built from the clear-quad pipeline that writes only the parts the request asks
 * for, and reserves clear geometry. It appends the draw record to either the hook or the frame
 * lists, issues one indexed draw per page range, then pops the state. DrawWholeTargetClear wraps
 * ClearRects for pending clears over the whole target, and UseClearGeometry installs it in the
 * context with the geometry it needs.
 */
#include "geometry/ClearPasses.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "math/Tolerances.h"
#include "resources/ScratchBufferManager.h"

#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Pipeline-description encodings of the stencil and depth fields.
constexpr uint32_t StencilReplace = 2;
constexpr uint32_t CompareAlways = 7;

// Starts from a copy of the base pipeline and overrides only what a requested part needs. For
// stencil, each face gets StencilReplace in its first three fields and CompareAlways in its
// fourth. For depth, depth writes are on and the test always passes. Without a color clear the
// write mask is 0, so color stays untouched.
PipelineStateDesc ClearPipelineFor(const PipelineStateDesc& base, const ClearRequest& clear)
{
    PipelineStateDesc desc = base;
    if (clear.ClearStencil) {
        desc.StencilEnable = 1;
        for (uint32_t* face : {desc.FrontStencil, desc.BackStencil}) {
            face[0] = StencilReplace;
            face[1] = StencilReplace;
            face[2] = StencilReplace;
            face[3] = CompareAlways;
        }
    }
    if (clear.ClearDepth) {
        desc.DepthEnable = 1;
        desc.DepthWrite = 1;
        desc.DepthComparison = CompareAlways;
    }
    if (!clear.ClearColor)
        desc.ColorWriteMask = 0;
    return desc;
}

} // namespace

bool ClearRects(BackendCommandContext& context, const ClearRequest& clear, const float scissor[4])
{
    if (!HasAnyClear(clear))
        return !LibraryLogger::LogAssert("Will not clear anything!");
    ClearGeometry* geometry = context.GetClearGeometry();
    StateHandler& state = context.State();
    // Needs the ring, the resource buffer, and at least one of Lists or AppendDraw. When both are
    // set, the hook wins (see the append below).
    if (!geometry || !geometry->Geometry || (!geometry->Lists && !geometry->AppendDraw) || !geometry->Resources)
        return !LibraryLogger::LogAssert("Clears drawn as geometry need the frame's geometry!");
    // Every state change after this point is undone by the PopState at the end, which runs on each
    // path past here.
    if (!state.PushState())
        return false;
    DrawState* top = state.Top();
    state.SetPipelineDesc(ClearPipelineFor(geometry->ClearPipeline, clear));
    // The reference is set only when it differs from the current one, so an unchanged value costs
    // no state change.
    if (clear.ClearStencil && top->StencilReference != clear.StencilValue)
        state.SetStencilReference(clear.StencilValue);

    DrawCallRecord record;
    bool drawn = false;
    if (!geometry->Geometry->AllocateClearGeometry(record, *geometry->Resources)) {
        // The reserver has reported the failure.
    } else {
        top = state.Top();
        const float width = float(top->RenderTarget.Texture.Width);
        const float height = float(top->RenderTarget.Texture.Height);
        state.SetViewport(0, 0, width, height);
        // The clip's bounds do not limit a clear.
        const float bounds[5] = {0, 0, 0, width, height};
        state.SetScissorBounds(bounds);
        // A scissor whose area is within GeometryTolerance means the whole target with scissoring
        // off. For example, DrawWholeTargetClear passes {0, 0, 0, 0}, giving an area of 0 and so a
        // viewport-sized scissor with flags 0.
        const bool empty = std::fabs(scissor[2] * scissor[3]) <= GeometryTolerance;
        const float whole[4] = {0, 0, width, height};
        state.SetScissor(empty ? whole : scissor, empty ? 0u : uint32_t(ScissorEnabled));

        GeometryDrawRecord draw{};
        draw.First = 0;
        draw.Second = UINT32_MAX;
        draw.Third = UINT32_MAX;
        draw.ScaleX = top->ClipScale[0];
        draw.ScaleY = top->ClipScale[1];
        draw.Value = clear.Depth;
        // Words in record order (alpha first); the generator reverses them.
        for (uint32_t k = 0; k < 4; ++k)
            std::memcpy(&draw.Words[k], &clear.Color[3 - k], sizeof(float));
        if (geometry->AppendDraw ? geometry->AppendDraw(geometry->User, record, draw)
                                : geometry->Lists->AppendDraw(record, draw)) {
            // The clear may itself be the pending clear of a draw: the draw
            // below must not apply it again.
            const bool wasDrawingClear = state.DrawingPendingClear();
            state.SetDrawingPendingClear(true);
            // One indexed draw per page range, starting at the range's first index, with no second
            // vertex buffer.
            for (const PageRange& range : record.Ranges) {
                state.SetVertexBuffers(range.VertexBufferId, InvalidBackendId);
                state.SetIndexBuffer(range.IndexBufferId, record.IndexFormat);
                EmitDrawIndexed(context, DrawIndexedRecord{range.IndexCount, range.FirstIndex, 0, 0});
            }
            // Restores the earlier flag rather than clearing it, so a clear drawn inside another
            // pending-clear draw leaves the outer flag intact.
            state.SetDrawingPendingClear(wasDrawingClear);
            drawn = true;
        }
    }
    state.PopState();
    // True only when the append succeeded. A failed reservation or a refused append returns false
    // after the state is popped.
    return drawn;
}

namespace {

void DrawWholeTargetClear(BackendCommandContext& context, const ClearRequest& clear)
{
    // The whole target: the clear's scissor is not a clip, so the guard of a
    // clipped draw must let it through.
    StateHandler& state = context.State();
    const float whole[4] = {0, 0, 0, 0};
    // The guard is lifted only for this call, then set to false rather than to its earlier value.
    state.SetScissorChangeAllowed(true);
    ClearRects(context, clear, whole);
    state.SetScissorChangeAllowed(false);
}

} // namespace

void UseClearGeometry(BackendCommandContext& context, ClearGeometry* geometry)
{
    // Pairs the geometry with DrawWholeTargetClear as the drawer of the context's pending clears.
    context.SetClearGeometry(geometry, &DrawWholeTargetClear);
}

} // namespace mirzel
