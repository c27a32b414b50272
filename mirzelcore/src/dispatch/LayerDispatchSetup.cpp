/*
 * Prepares one layer's render target before its batches run: an optional scratch depth-stencil,
 * the scissor bounds, the bound target with its viewport and scissor, and the clears the target
 * needs. AcquireLayerDepthStencil has to run before SetUpLayerTarget, so that the acquired
 * depth-stencil and its clear request are already in the setup when the target is bound.
 * ApplyUndrawnTargetClear runs after the last batch. Scissor, pipeline and clear changes all go
 * into the StateHandler's top draw state, and the steps that need a top state are skipped when
 * there is none.
 */
#include "dispatch/LayerDispatchSetup.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "backend/StateHandler.h"
#include "dispatch/LayerExecutionChecks.h"
#include "logging/LibraryLogger.h"
#include "math/BackendId.h"
#include "prepass/PipelineDecoding.h"
#include "resources/ScratchTextureManager.h"

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Starts at 0,0 and uses the content size, falling back to the full texture size where a content
// dimension is 0; a 512x256 texture with ContentWidth 300 and ContentHeight 0 gives {0, 0, 300,
// 256}.
void Viewport(const LayerTargetSetup& layer, float (&viewport)[4])
{
    const TextureDesc& texture = layer.Target.Texture;
    viewport[0] = 0.0f;
    viewport[1] = 0.0f;
    viewport[2] = float(texture.ContentWidth ? texture.ContentWidth : texture.Width);
    viewport[3] = float(texture.ContentHeight ? texture.ContentHeight : texture.Height);
}

} // namespace

// A null scratch manager is handled the same way as a refused acquisition: the error is logged and
// no depth-stencil is set.
bool AcquireLayerDepthStencil(LayerTargetSetup& layer, ScratchTextureManager* scratch, uint32_t sceneKey)
{
    const TextureDesc& texture = layer.Target.Texture;
    const DepthStencilDesc desc{texture.Width, texture.Height, texture.SampleCount, 0};
    ScratchDepthEntry entry{};
    if (!scratch || !scratch->AcquireDepthStencilTexture(desc, entry, sceneKey))
        return !LibraryLogger::LogError("Unable to get Depth-Stencil texture for layer!");
    // The target takes the acquired texture, and the clear is set to depth 1.0 and stencil 1; Run
    // later uses this StencilValue as the stencil reference.
    layer.Target.DepthStencil = entry.Desc;
    layer.Target.DepthStencilId = entry.Id;
    layer.Clear.ClearDepth = 1;
    layer.Clear.ClearStencil = 1;
    layer.Clear.Depth = 1.0f;
    layer.Clear.StencilValue = 1;
    return true;
}

// At level 0 the bounds are the viewport with Z set to 0; an 800x600 texture with no content size
// gives {0, 0, 0, 800, 600}.
void LayerScissorBounds(const LayerTargetSetup& layer, float (&bounds)[5])
{
    if (layer.Level > 0) {
        bounds[0] = layer.Region.X;
        bounds[1] = layer.Region.Y;
        bounds[2] = layer.Region.Z;
        bounds[3] = layer.Region.Width;
        bounds[4] = layer.Region.Height;
        return;
    }
    float viewport[4];
    Viewport(layer, viewport);
    bounds[0] = viewport[0];
    bounds[1] = viewport[1];
    bounds[2] = 0.0f;
    bounds[3] = viewport[2];
    bounds[4] = viewport[3];
}

Matrix4 SetUpLayerTarget(BackendCommandContext& context, const LayerTargetSetup& layer, const PipelineDescTable& table,
                         uint32_t defaultSamplerId, ClearedLevelTargets& cleared, bool& resendRenderTarget)
{
    StateHandler& state = context.State();
    SetRenderTarget(context, layer.Target, layer.Clear, resendRenderTarget);

    // The target's viewport: its content area.
    float viewport[4];
    Viewport(layer, viewport);
    float bounds[5];
    LayerScissorBounds(layer, bounds);
    if (state.Top()) {
        state.SetScissorBounds(bounds);
        state.SetScissor(viewport, 0);
    }

    // Builds an identity matrix whose elements 3 and 7 hold the region origin minus the content
    // origin; region X 100 and content X 40 give a shift of 60.
    Matrix4 m;
    std::memset(m.M, 0, sizeof(m.M));
    m.M[0] = m.M[5] = m.M[10] = m.M[15] = 1.0f;
    m.M[3] = layer.Region.X - layer.Content.X;
    m.M[7] = layer.Region.Y - layer.Content.Y;

    DrawState* top = state.Top();
    // For a shared sublayer target without composition bounds, a source-over rect pipeline in the
    // target's format is set. The colour clear goes out only when Claim reports a new (target,
    // level) pair, so a second layer on the same target and level does not wipe the first one's
    // pixels.
    if (layer.Level > 0 && !layer.CompositionBounds && top) {
        PipelineStateDesc desc = table.Get(RectPipeline);
        ApplyBlendRow(desc, uint32_t(PaintKindSourceOver));
        desc.RenderTargetFormat = uint32_t(layer.Target.Texture.Format);
        if (desc.VertexShader == InvalidShaderId || desc.PixelShader == InvalidShaderId)
            LibraryLogger::LogAssert("Invalid VS or PS for PSO");
        SetPipeline(context, desc, defaultSamplerId);
        if (cleared.Claim(layer.Target.ColorId, layer.Level)) {
            ClearRequest clear{};
            clear.ClearColor = 1;
            // Depth and stencil are added to that clear only when the bound target has a
            // depth-stencil.
            if (state.Top()->RenderTarget.DepthStencilId != InvalidBackendId) {
                clear.ClearDepth = 1;
                clear.ClearStencil = 1;
                clear.Depth = 1.0f;
                clear.StencilValue = 1;
            }
            state.MergeClearRequest(clear);
        }
        state.SetStencilReference(1);
    }
    top = state.Top();
    // Layers with composition bounds get a depth and stencil clear, without colour, every time
    // their target has a depth-stencil.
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
    // An empty state stack is reported and nothing is applied.
    if (state.Depth() == 0) {
        LibraryLogger::LogAssertIn("The collection should never be empty when we try to access top state!",
                                   "WillApplyingDrawStateChangeRenderTarget");
        return;
    }
    // The clear is applied only when one is pending and applying the draw state would change the
    // render target; in every other case nothing is issued here.
    if (state.WillApplyingDrawStateChangeRenderTarget() && HasAnyClear(state.Top()->PendingClear))
        ApplyPendingClear(context);
}

} // namespace mirzel
