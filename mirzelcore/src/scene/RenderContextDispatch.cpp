#include "backend/DrawSubmission.h"
#include "base/LibrarySettings.h"
#include "dispatch/ExecutorRows.h"
#include "dispatch/LayerExecution.h"
#include "dispatch/SublayerRouting.h"
#include "logging/LibraryLogger.h"
#include "recording/CommandBufferImpl.h"
#include "resources/ScratchTextureManager.h"
#include "scene/CompositorTextureManager.h"
#include "scene/ExecutorImageLookups.h"
#include "scene/FrameDrawLists.h"
#include "scene/RenderContext.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"

#include <mirzel/CustomEffectHandler.h>

// The composite-batch execution of one prepared layer as the frame pipeline
// runs it: the dispatcher's inputs taken from the context, the scene and the
// library, and the executors' target.

namespace mirzel {

namespace {

struct PendingFlush {
    BackendCommandContext* Context;
    PendingDraw* Pending;
};

// Forgets the pending draw without drawing it.
void EmptyContextPendingDraw(void* user)
{
    *static_cast<PendingFlush*>(user)->Pending = PendingDraw{};
}

void FlushContextPendingDraw(void* user)
{
    auto* flush = static_cast<PendingFlush*>(user);
    FlushPendingDraw(*flush->Context, *flush->Pending);
}

struct AheadOfTimeDraws {
    ExecutorTarget* Target;
    SublayerRouting* Routing;
    const LayerRecord* Layer;
};

// Intermediates placed now stay apart from the ones the batches place.
void DrawAheadOfTimeSublayers(void* user)
{
    auto* draws = static_cast<AheadOfTimeDraws*>(user);
    const uint32_t flags = draws->Routing->ScratchFlags;
    draws->Routing->ScratchFlags = AtlasCreateOptionA;
    ExecuteDrawSublayer(*draws->Target, *draws->Routing, draws->Layer->Batches.Items, draws->Layer->Batches.Count);
    draws->Routing->ScratchFlags = flags;
}

bool FindSceneCompositionTexture(void* user, int32_t id, const char* name, RenderTextureDesc& out)
{
    return static_cast<CompositorTextureManager*>(user)->FindCompositionTexture(id, name, out);
}

struct NestedBufferCall {
    RenderContext* Context;
    LayerRecord* Layer;
};

} // namespace

void RenderContext::ExecuteCompositeBatch(LayerRecord& layer)
{
    DynamicBuffers* constants = m_Scene->GetDynamicBuffers();
    if (!constants || !m_FrameDrawLists) {
        Logging::LibraryLogger::LogAllocationFailure();
        return;
    }
    layer.TrackedClips.Valid = 1;
    // The setup as the layer's target settles it (with its acquired
    // depth-stencil): the batches bind it and the image rows read it.
    LayerTargetSetup setup;
    setup.Target = layer.Target;
    setup.Level = uint32_t(layer.NestingDepth);
    setup.Region = layer.TargetRegion;
    setup.Content = layer.Bounds;
    setup.CompositionBounds = layer.CompositionBounds != 0;
    // The dispatcher sets the flag for the layer; the executors clear it once
    // they wrote a vertex-stage block.
    uint8_t transformChanged = 0;
    ExecutorTarget target{m_Context,
                          *constants,
                          m_Scene->GeometryRing(),
                          m_FrameDrawLists->Geometry,
                          m_PendingDraw,
                          transformChanged,
                          m_LinearColorTarget,
                          m_Scene->Id()};
    // A top-level layer's content is its whole target.
    const Rect content = layer.NestingDepth != 0 ? layer.Bounds
                                                 : Rect{0.0f, 0.0f, 0.0f, float(layer.Target.Texture.Width),
                                                        float(layer.Target.Texture.Height)};
    ExecutorRowContext rows{target, layer.Target.Texture.Width, layer.Target.Texture.Height,
                            ImageRectLayer{&setup.Target, content, layer.TargetRegion.X, layer.TargetRegion.Y}};
    // The dispatch's transform fields are pointed at once the dispatch exists.
    ClipLayerContext clips;
    clips.Layer = &layer;
    clips.Target = &setup.Target;
    clips.Content = content;
    clips.TargetWidth = float(layer.Target.Texture.Width);
    clips.TargetHeight = float(layer.Target.Texture.Height);
    // An internal layer clips with the stencil: the frame's masks span the
    // recorded targets, not its atlas texture.
    const bool aaClipping = GetLibrarySettings().EnableAAClipping && layer.Buffer;
    clips.AaClipping = aaClipping;
    clips.DeferredStencil = m_DeferredResolve != 0;
    clips.ReportedTypes = &m_ReportedTypes;
    clips.SceneId = m_Scene->Id();
    rows.Clips = &clips;
    rows.Paths = PathLayer{&layer.Spans, layer.PathSource, uint32_t(layer.Target.Texture.Format), &m_PathAtlas,
                           layer.BufferId};
    SublayerRouting sublayers;
    // An internal layer's groups are internal layers too.
    sublayers.Layers = layer.Buffer ? m_Layers : m_InternalLayers.Layers();
    sublayers.LayerCount = layer.Buffer ? m_LayerCount : m_InternalLayers.Count();
    sublayers.Index = &m_LayerIndex;
    sublayers.Host = SublayerCompositorHost{m_Scene->GetHostPair0(), m_Scene->CompositorValue()};
    sublayers.PremultipliedImages = &m_PremultipliedImages;
    sublayers.AheadOfTime = layer.AheadOfTime.Count != 0 ? &layer.AheadOfTime : nullptr;
    rows.Sublayers = &sublayers;
    rows.TargetImageId = layer.TargetImageId;
    rows.Blur.Scratch = m_Library->GetScratchTextureManager();
    rows.Blur.SceneKey = m_Scene->Id();
    rows.Blur.MaxBlurWidth = uint32_t(GetLibrarySettings().MaxBlurRadiusSize);
    sublayers.ParentTarget = &setup.Target;
    sublayers.ParentBuffer = layer.Buffer;
    sublayers.Blur = rows.Blur;
    sublayers.ScratchFormat = m_Scene->FrameTarget().Texture.Format;
    sublayers.FlipTargetTexCoordV = m_Library->Caps().FlipsTextureY;
    sublayers.CustomEffects = CustomEffectHost{static_cast<SceneCustomEffectHandler*>(m_Scene->GetHostPair1()),
                                               m_Scene->CustomEffectValue()};
    if (CompositorTextureManager* compositions = m_Scene->Compositor())
        sublayers.CompositionTextures = CompositionTextureSource{compositions, FindSceneCompositionTexture};
    // Text samples with the clamped samplers of filter 0, 1 and 2.
    rows.Text.Samplers[0] = m_Library->LibrarySamplerId(PointClampSamplerIndex);
    rows.Text.Samplers[1] = m_Library->LibrarySamplerId(LinearPointMipClampSamplerIndex);
    rows.Text.Samplers[2] = m_Library->LibrarySamplerId(LinearClampSamplerIndex);
    rows.Text.FlipV = m_Library->Caps().FlipsTextureY;
    NestedBufferCall nestedCall{this, &layer};
    rows.NestedBuffers.User = &nestedCall;
    rows.NestedBuffers.Draw = [](void* user, uint64_t index) {
        auto* call = static_cast<NestedBufferCall*>(user);
        DrawCommandBufferCommand command;
        command.NestedBufferIndex = index;
        call->Context->ExecuteDrawCommandBuffer(command, *call->Layer);
    };
    const ExecutorTable table = MakeExecutorTable(rows);
    PendingFlush flush{&m_Context, &m_PendingDraw};
    bool resend = m_ResendRenderTarget != 0;

    const PipelineDescTable& pipelines = m_Library->Pipelines().Table();
    const uint32_t defaultSampler = m_Library->LibrarySamplerId(LinearClampSamplerIndex);
    ExecutorImages images = MakeExecutorImages(*m_Scene, *m_Library, &m_ResolvedTargets, defaultSampler);
    images.ResendRenderTarget = &resend;
    target.Images = &images;

    BatchDispatch dispatch(m_Context.Commands(), m_Context.State(), pipelines, table, m_ReportedTypes,
                           transformChanged);
    dispatch.Context = &m_Context;
    dispatch.Target = &setup.Target;
    dispatch.ResendRenderTarget = &resend;
    dispatch.DefaultSamplerId = defaultSampler;
    dispatch.AaClipping = aaClipping;
    dispatch.StencilClipping = layer.UsesStencilClipping != 0;
    LayerClipMasks masks{m_ClipMaskTargets, &layer, &pipelines, defaultSampler};
    dispatch.ClipMasks = &masks;
    clips.Masks = &masks;
    dispatch.TargetFormat = uint32_t(layer.Target.Texture.Format);
    dispatch.TargetWidth = float(layer.Target.Texture.Width);
    dispatch.TargetHeight = float(layer.Target.Texture.Height);
    dispatch.PendingUser = &flush;
    dispatch.EmptyPendingDraw = EmptyContextPendingDraw;
    dispatch.FlushPendingDraw = FlushContextPendingDraw;
    clips.LayerMatrix = &dispatch.LayerMatrix;
    clips.LastAppliedTransform = &dispatch.LastAppliedTransform;
    clips.RawTransform = &dispatch.RawTransform;

    LayerExecution execution(dispatch, setup, layer.Batches.Items, layer.Batches.Count, m_ClearedLevelTargets);
    // An internal layer draws into its own texture, never the user's target.
    execution.HasUserTarget = m_Scene->HasFrameUserTarget() || !layer.Buffer;
    execution.TargetImageId = layer.TargetImageId;
    execution.NestingDepth = layer.NestingDepth;
    execution.SceneId = m_Scene->Id();
    execution.BufferTag = layer.Buffer ? uint32_t(layer.Buffer->TraceId()) : 0;
    execution.DepthStencils = m_Library->GetScratchTextureManager();
    AheadOfTimeDraws aheadOfTime{&target, &sublayers, &layer};
    if (sublayers.AheadOfTime) {
        execution.AheadOfTimeUser = &aheadOfTime;
        execution.DrawAheadOfTime = DrawAheadOfTimeSublayers;
    }
    ExecuteLayerBatches(execution, pipelines);
    layer.Target.DepthStencilId = setup.Target.DepthStencilId;
    layer.Target.DepthStencil = setup.Target.DepthStencil;

    m_ResendRenderTarget = resend ? 1 : 0;
    m_TransformChanged = transformChanged;
}

} // namespace mirzel
