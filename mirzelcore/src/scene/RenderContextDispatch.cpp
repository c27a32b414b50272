#include "backend/DrawSubmission.h"
#include "base/LibrarySettings.h"
#include "dispatch/ExecutorRows.h"
#include "dispatch/LayerDispatchHooks.h"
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

#include <optional>

// The composite-batch execution of one prepared layer as the frame pipeline
// runs it: the dispatcher's inputs taken from the context, the scene and the
// library, and the executors' target, built in one object per layer.

namespace mirzel {

namespace {

bool FindSceneCompositionTexture(void* user, int32_t id, const char* name, RenderTextureDesc& out)
{
    return static_cast<CompositorTextureManager*>(user)->FindCompositionTexture(id, name, out);
}

// A top-level layer's content is its whole target.
Rect LayerContent(const LayerRecord& layer)
{
    return layer.NestingDepth != 0
               ? layer.Bounds
               : Rect{0.0f, 0.0f, 0.0f, float(layer.Target.Texture.Width), float(layer.Target.Texture.Height)};
}

LayerTargetSetup MakeTargetSetup(const LayerRecord& layer)
{
    return LayerTargetSetup(layer.Target, uint32_t(layer.NestingDepth), layer.TargetRegion, layer.Bounds,
                            layer.CompositionBounds != 0);
}

} // namespace

// The records of one layer's dispatch, built together since they point into
// each other; it answers the dispatch's hooks for the context. Not movable:
// the records keep its members' addresses.
class RenderContext::LayerDispatch final : public LayerDispatchHooks {
public:
    LayerDispatch(RenderContext& context, LayerRecord& layer, DynamicBuffers& constants)
        : m_Owner(context)
        , m_Layer(layer)
        , m_Setup(MakeTargetSetup(layer))
        , m_Resend(context.m_ResendRenderTarget != 0)
        , m_Pipelines(context.m_Library->Pipelines().Table())
        , m_DefaultSampler(context.m_Library->LibrarySamplerId(LinearClampSamplerIndex))
        , m_AaClipping(GetLibrarySettings().EnableAAClipping && layer.Buffer)
        , m_Target{context.m_Context,
                   constants,
                   context.m_Scene->GeometryRing(),
                   context.m_FrameDrawLists->Geometry,
                   context.m_PendingDraw,
                   m_TransformChanged,
                   context.m_LinearColorTarget,
                   context.m_Scene->Id()}
        , m_Rows(m_Target, layer.Target.Texture.Width, layer.Target.Texture.Height,
                 ImageRectLayer{&m_Setup.Target, LayerContent(layer), layer.TargetRegion.X, layer.TargetRegion.Y})
        , m_Masks{context.m_ClipMaskTargets, &layer, &m_Pipelines, m_DefaultSampler}
        , m_Images(
              MakeExecutorImages(*context.m_Scene, *context.m_Library, &context.m_ResolvedTargets, m_DefaultSampler))
        , m_Table()
        , m_Dispatch(context.m_Context.Commands(), context.m_Context.State(), m_Pipelines, m_Table,
                     context.m_ReportedTypes, m_TransformChanged)
        // The layer matrix is the walk's: the execution points the clips at it.
        , m_Clips(layer, &m_Setup.Target, LayerContent(layer), float(layer.Target.Texture.Width),
                  float(layer.Target.Texture.Height), nullptr, &m_Masks)
        // An internal layer's groups are internal layers too.
        , m_Sublayers(layer.Buffer ? context.m_Layers : context.m_InternalLayers.Layers(),
                      layer.Buffer ? context.m_LayerCount : context.m_InternalLayers.Count(), &context.m_LayerIndex)
    {
        SetUpClips(context);
        SetUpSublayers(context);
        SetUpRows(context);
        m_Table = MakeExecutorTable(m_Rows);
        m_Images.ResendRenderTarget = &m_Resend;
        m_Target.Images = &m_Images;
        SetUpDispatch();
        SetUpExecution();
    }
    LayerDispatch(const LayerDispatch&) = delete;
    LayerDispatch& operator=(const LayerDispatch&) = delete;

    // Runs the layer's batches, then leaves the context what they changed.
    void Execute()
    {
        ExecuteLayerBatches(*m_Execution, m_Pipelines);
        m_Layer.Target.DepthStencilId = m_Setup.Target.DepthStencilId;
        m_Layer.Target.DepthStencil = m_Setup.Target.DepthStencil;
        m_Owner.m_ResendRenderTarget = m_Resend ? 1 : 0;
        m_Owner.m_TransformChanged = m_TransformChanged;
    }

    // Forgets the pending draw without drawing it.
    void EmptyPendingDraw() override { m_Owner.m_PendingDraw = PendingDraw{}; }
    void FlushPendingDraw() override { mirzel::FlushPendingDraw(m_Owner.m_Context, m_Owner.m_PendingDraw); }
    bool HasAheadOfTimeDraws() const override { return m_Sublayers.AheadOfTime != nullptr; }
    // Intermediates placed now stay apart from the ones the batches place.
    void DrawAheadOfTime() override
    {
        const uint32_t flags = m_Sublayers.ScratchFlags;
        m_Sublayers.ScratchFlags = AtlasCreateOptionA;
        ExecuteDrawSublayer(m_Target, m_Sublayers, m_Layer.Batches.Items, m_Layer.Batches.Count);
        m_Sublayers.ScratchFlags = flags;
    }
    bool DrawNestedBuffer(uint64_t index) override
    {
        DrawCommandBufferCommand command;
        command.NestedBufferIndex = index;
        m_Owner.ExecuteDrawCommandBuffer(command, m_Layer);
        return true;
    }

private:
    void SetUpClips(RenderContext& context)
    {
        // An internal layer clips with the stencil: the frame's masks span
        // the recorded targets, not its atlas texture.
        m_Clips.AaClipping = m_AaClipping;
        m_Clips.DeferredStencil = context.m_DeferredResolve != 0;
        m_Clips.ReportedTypes = &context.m_ReportedTypes;
        m_Clips.SceneId = context.m_Scene->Id();
    }

    void SetUpSublayers(RenderContext& context)
    {
        SceneImpl& scene = *context.m_Scene;
        SceneLibrary& library = *context.m_Library;
        m_Sublayers.Host = SublayerCompositorHost{scene.GetHostPair0(), scene.CompositorValue()};
        m_Sublayers.PremultipliedImages = &context.m_PremultipliedImages;
        m_Sublayers.AheadOfTime = m_Layer.AheadOfTime.Count != 0 ? &m_Layer.AheadOfTime : nullptr;
        m_Sublayers.ParentTarget = &m_Setup.Target;
        m_Sublayers.ParentBuffer = m_Layer.Buffer;
        m_Sublayers.Blur = BlurEnvironment(context);
        m_Sublayers.ScratchFormat = scene.FrameTarget().Texture.Format;
        m_Sublayers.FlipTargetTexCoordV = library.Caps().FlipsTextureY;
        m_Sublayers.CustomEffects =
            CustomEffectHost{static_cast<SceneCustomEffectHandler*>(scene.GetHostPair1()), scene.CustomEffectValue()};
        if (CompositorTextureManager* compositions = scene.Compositor())
            m_Sublayers.CompositionTextures = CompositionTextureSource{compositions, FindSceneCompositionTexture};
    }

    void SetUpRows(RenderContext& context)
    {
        SceneLibrary& library = *context.m_Library;
        m_Rows.Clips = &m_Clips;
        m_Rows.Paths = PathLayer{&m_Layer.Spans, m_Layer.PathSource, uint32_t(m_Layer.Target.Texture.Format),
                                 &context.m_PathAtlas, m_Layer.BufferId};
        m_Rows.Sublayers = &m_Sublayers;
        m_Rows.TargetImageId = m_Layer.TargetImageId;
        m_Rows.Blur = BlurEnvironment(context);
        // Text samples with the clamped samplers of filter 0, 1 and 2.
        m_Rows.Text.Samplers[0] = library.LibrarySamplerId(PointClampSamplerIndex);
        m_Rows.Text.Samplers[1] = library.LibrarySamplerId(LinearPointMipClampSamplerIndex);
        m_Rows.Text.Samplers[2] = library.LibrarySamplerId(LinearClampSamplerIndex);
        m_Rows.Text.FlipV = library.Caps().FlipsTextureY;
        m_Rows.Hooks = this;
    }

    void SetUpDispatch()
    {
        m_Dispatch.Context = &m_Owner.m_Context;
        m_Dispatch.Target = &m_Setup.Target;
        m_Dispatch.ResendRenderTarget = &m_Resend;
        m_Dispatch.DefaultSamplerId = m_DefaultSampler;
        m_Dispatch.AaClipping = m_AaClipping;
        m_Dispatch.StencilClipping = m_Layer.UsesStencilClipping != 0;
        m_Dispatch.ClipMasks = &m_Masks;
        m_Dispatch.TargetFormat = uint32_t(m_Layer.Target.Texture.Format);
        m_Dispatch.TargetWidth = float(m_Layer.Target.Texture.Width);
        m_Dispatch.TargetHeight = float(m_Layer.Target.Texture.Height);
        m_Dispatch.Hooks = this;
    }

    // The walk works on its own copy of the dispatch, taken once it is set up;
    // the clips read the transforms it applies there.
    void SetUpExecution()
    {
        SceneImpl& scene = *m_Owner.m_Scene;
        LayerExecution& execution = m_Execution.emplace(m_Dispatch, m_Setup, m_Layer.Batches.Items,
                                                        m_Layer.Batches.Count, m_Owner.m_ClearedLevelTargets);
        // An internal layer draws into its own texture, never the user's target.
        execution.HasUserTarget = scene.HasFrameUserTarget() || !m_Layer.Buffer;
        execution.TargetImageId = m_Layer.TargetImageId;
        execution.NestingDepth = m_Layer.NestingDepth;
        execution.SceneId = scene.Id();
        execution.BufferTag = m_Layer.Buffer ? uint32_t(m_Layer.Buffer->TraceId()) : 0;
        execution.DepthStencils = m_Owner.m_Library->GetScratchTextureManager();
        execution.Clips = &m_Clips;
    }

    static BlurPassEnvironment BlurEnvironment(RenderContext& context)
    {
        BlurPassEnvironment blur;
        blur.Scratch = context.m_Library->GetScratchTextureManager();
        blur.SceneKey = context.m_Scene->Id();
        blur.MaxBlurWidth = uint32_t(GetLibrarySettings().MaxBlurRadiusSize);
        return blur;
    }

    RenderContext& m_Owner;
    LayerRecord& m_Layer;
    // The setup as the layer's target settles it (with its acquired
    // depth-stencil): the batches bind it and the image rows read it.
    LayerTargetSetup m_Setup;
    // The dispatcher sets the flag for the layer; the executors clear it once
    // they wrote a vertex-stage block.
    uint8_t m_TransformChanged = 0;
    bool m_Resend;
    const PipelineDescTable& m_Pipelines;
    uint32_t m_DefaultSampler;
    bool m_AaClipping;
    ExecutorTarget m_Target;
    ExecutorRowContext m_Rows;
    LayerClipMasks m_Masks;
    ExecutorImages m_Images;
    ExecutorTable m_Table;
    BatchDispatch m_Dispatch;
    ClipLayerContext m_Clips;
    SublayerRouting m_Sublayers;
    std::optional<LayerExecution> m_Execution;
};

void RenderContext::ExecuteCompositeBatch(LayerRecord& layer)
{
    DynamicBuffers* constants = m_Scene->GetDynamicBuffers();
    if (!constants || !m_FrameDrawLists) {
        Logging::LibraryLogger::LogAllocationFailure();
        return;
    }
    layer.TrackedClips.Valid = 1;
    LayerDispatch dispatch(*this, layer, *constants);
    dispatch.Execute();
}

} // namespace mirzel
