/*
 * Sets up a layer's render target before its batches run and flushes clears still pending once
 * they are done. SetUpLayerTarget binds the target, then sets the viewport and scissor from
 * LayerScissorBounds. It builds the matrix that moves layer content into its region. For a
 * sublayer on a shared target, it also binds a clearing pipeline and clears the target once per
 * colour target and level. ApplyUndrawnTargetClear runs after the last batch, so a target that was
 * bound but never drawn to still gets its clear.
 */
#include "scene/LayerDispatchSetup.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineDescTable.h"
#include "backend/StateHandler.h"
#include "logging/LibraryLogger.h"
#include "math/BackendId.h"
#include "scene/LayerExecutionChecks.h"
#include "scene/PipelineDecoding.h"

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

void LayerScissorBounds(const LayerTargetSetup& layer, float out[5])
{
    // The target's content area; a sublayer's region within a shared target.
    const TextureDesc& texture = layer.Target.Texture;
    // A sublayer (level above 0) is scissored to its own region of the shared target. For example,
    // region (64, 32, 0, 128, 128) becomes the bounds as they stand.
    if (layer.Level > 0) {
        const float bounds[5] = {layer.Region.X, layer.Region.Y, layer.Region.Z, layer.Region.Width,
                                 layer.Region.Height};
        std::memcpy(out, bounds, sizeof(bounds));
        return;
    }
    // A content size of 0 means the whole texture is used. A 512-wide texture with ContentWidth
    // 300 gives width 300; with ContentWidth 0 it gives 512.
    const float bounds[5] = {0.0f, 0.0f, 0.0f, float(texture.ContentWidth ? texture.ContentWidth : texture.Width),
                             float(texture.ContentHeight ? texture.ContentHeight : texture.Height)};
    std::memcpy(out, bounds, sizeof(bounds));
}

Matrix4 SetUpLayerTarget(BackendCommandContext& context, const LayerTargetSetup& layer, const PipelineDescTable& table,
                         uint32_t defaultSamplerId, ClearedLevelTargets& cleared, bool& resendRenderTarget)
{
    StateHandler& state = context.State();
    SetRenderTarget(context, layer.Target, layer.Clear, resendRenderTarget);

    const TextureDesc& texture = layer.Target.Texture;
    const float viewport[4] = {0.0f, 0.0f, float(texture.ContentWidth ? texture.ContentWidth : texture.Width),
                               float(texture.ContentHeight ? texture.ContentHeight : texture.Height)};
    float bounds[5];
    LayerScissorBounds(layer, bounds);
    // Without a top draw state, there is nothing to scissor; the viewport rectangle is passed as
    // the scissor.
    if (state.Top()) {
        state.SetScissorBounds(bounds);
        state.SetScissor(viewport, 0);
    }

    // An identity matrix whose entries 3 and 7 hold the offset from content to region. Region (64,
    // 32) with content (10, 0) gives an offset of (54, 32).
    Matrix4 m;
    std::memset(m.M, 0, sizeof(m.M));
    m.M[0] = m.M[5] = m.M[10] = m.M[15] = 1.0f;
    m.M[3] = layer.Region.X - layer.Content.X;
    m.M[7] = layer.Region.Y - layer.Content.Y;

    DrawState* top = state.Top();
    // The table's entry 0 uses blend row 3 (factors one and inverse source alpha) in the target's
    // own format.
    if (layer.Level > 0 && !layer.CompositionBounds && top) {
        PipelineStateDesc desc = table.Get(0);
        ApplyBlendRow(desc, 3);
        desc.RenderTargetFormat = uint32_t(layer.Target.Texture.Format);
        if (desc.VertexShader == InvalidShaderId || desc.PixelShader == InvalidShaderId)
            LibraryLogger::LogAssert("Invalid VS or PS for PSO");
        SetPipeline(context, desc, defaultSamplerId);
        // Only the first sublayer to claim a colour target and level clears it, so later sublayers
        // keep what earlier ones drew. Depth and stencil are cleared only when the target has a
        // depth-stencil.
        if (cleared.Claim(layer.Target.ColorId, layer.Level)) {
            ClearRequest clear{};
            clear.ClearColor = 1;
            if (state.Top()->RenderTarget.DepthStencilId != InvalidBackendId) {
                clear.ClearDepth = 1;
                clear.ClearStencil = 1;
                clear.Depth = 1.0f;
                clear.StencilValue = 1;
            }
            state.MergeClearRequest(clear);
        }
        // Matches the stencil value that the clear above writes.
        state.SetStencilReference(1);
    }
    top = state.Top();
    // Unlike the claim above, a layer with composition bounds clears depth and stencil every time
    // it is set up.
    if (top && top->RenderTarget.DepthStencilId != InvalidBackendId && layer.CompositionBounds) {
        ClearRequest clear{};
        clear.ClearDepth = 1;
        clear.ClearStencil = 1;
        clear.Depth = 1.0f;
        clear.StencilValue = 1;
        state.MergeClearRequest(clear);
    }
    return m;
}

void ApplyUndrawnTargetClear(BackendCommandContext& context)
{
    StateHandler& state = context.State();
    // An empty state stack has no top whose clear could be read.
    if (state.Depth() == 0) {
        LibraryLogger::LogAssertIn("The collection should never be empty when we try to access top state!",
                                   "WillApplyingDrawStateChangeRenderTarget");
        return;
    }
    // The clear is flushed only when the next state would switch targets and a clear is still
    // waiting.
    if (state.WillApplyingDrawStateChangeRenderTarget() && HasAnyClear(state.Top()->PendingClear))
        ApplyPendingClear(context);
}

} // namespace mirzel
