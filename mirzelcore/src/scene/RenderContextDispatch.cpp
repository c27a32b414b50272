#include "backend/DrawSubmission.h"
#include "base/LibrarySettings.h"
#include "dispatch/ExecutorRows.h"
#include "dispatch/LayerExecution.h"
#include "logging/LibraryLogger.h"
#include "recording/CommandBufferImpl.h"
#include "resources/ScratchTextureManager.h"
#include "scene/ExecutorImageLookups.h"
#include "scene/FrameDrawLists.h"
#include "scene/RenderContext.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"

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

} // namespace

void RenderContext::ExecuteCompositeBatch(LayerRecord& layer)
{
    DynamicBuffers* constants = m_Scene->GetDynamicBuffers();
    if (!constants || !m_FrameDrawLists) {
        Logging::LibraryLogger::LogAllocationFailure();
        return;
    }
    layer.ClipTrackingValid = 1;
    LayerExecution execution;
    BatchDispatch& dispatch = execution.Dispatch;
    // The dispatcher owns the flag for the layer; the executors clear it
    // once they wrote a vertex-stage block.
    ExecutorTarget target{m_Context,
                          *constants,
                          m_Scene->GeometryRing(),
                          m_FrameDrawLists->Geometry,
                          m_PendingDraw,
                          dispatch.TransformChanged,
                          m_LinearColorTarget,
                          m_Scene->Id()};
    // A top-level layer's content is its whole target.
    const Rect content = layer.NestingDepth != 0 ? layer.Bounds
                                                 : Rect{0.0f, 0.0f, 0.0f, float(layer.Target.Texture.Width),
                                                        float(layer.Target.Texture.Height)};
    ExecutorRowContext rows{
        target, layer.Target.Texture.Width, layer.Target.Texture.Height,
        ImageRectLayer{&execution.Setup.Target, content, layer.TargetRegion.X, layer.TargetRegion.Y}};
    rows.Paths = PathLayer{&layer.Spans, layer.PathSource, uint32_t(layer.Target.Texture.Format)};
    const ExecutorTable table = MakeExecutorTable(rows);
    PendingFlush flush{&m_Context, &m_PendingDraw};
    bool resend = m_ResendRenderTarget != 0;

    const PipelineDescTable& pipelines = m_Library->Pipelines().Table();
    const uint32_t defaultSampler = m_Library->LibrarySamplerId(LinearClampSamplerIndex);
    ExecutorImages images = MakeExecutorImages(*m_Scene, *m_Library, &m_ResolvedTargets, defaultSampler);
    images.ResendRenderTarget = &resend;
    target.Images = &images;
    dispatch.Context = &m_Context;
    // Batches bind the target as the setup settled it (with its acquired
    // depth-stencil).
    dispatch.Target = &execution.Setup.Target;
    dispatch.ResendRenderTarget = &resend;
    dispatch.DefaultSamplerId = defaultSampler;
    dispatch.Commands = &m_Context.Commands();
    dispatch.State = &m_Context.State();
    dispatch.Pipelines = &pipelines;
    dispatch.Executors = &table;
    dispatch.AaClipping = GetLibrarySettings().EnableAAClipping;
    dispatch.StencilClipping = layer.UsesStencilClipping != 0;
    dispatch.UsesClipMask = layer.UsesClipMasks != 0;
    dispatch.TargetFormat = uint32_t(layer.Target.Texture.Format);
    dispatch.TargetWidth = float(layer.Target.Texture.Width);
    dispatch.TargetHeight = float(layer.Target.Texture.Height);
    dispatch.PendingUser = &flush;
    dispatch.EmptyPendingDraw = EmptyContextPendingDraw;
    dispatch.FlushPendingDraw = FlushContextPendingDraw;
    dispatch.ReportedTypes = &m_ReportedTypes;

    execution.Setup.Target = layer.Target;
    execution.Setup.Level = uint32_t(layer.NestingDepth);
    execution.Setup.Region = layer.TargetRegion;
    execution.Setup.Content = layer.Bounds;
    execution.Setup.CompositionBounds = layer.CompositionBounds != 0;
    execution.Batches = layer.Batches.Items;
    execution.BatchCount = layer.Batches.Count;
    execution.HasUserTarget = m_Scene->HasFrameUserTarget();
    execution.TargetImageId = layer.TargetImageId;
    execution.NestingDepth = layer.NestingDepth;
    execution.SceneId = m_Scene->Id();
    execution.BufferTag = layer.Buffer ? uint32_t(layer.Buffer->TraceId()) : 0;
    execution.Cleared = &m_ClearedLevelTargets;
    execution.DepthStencils = m_Library->GetScratchTextureManager();
    ExecuteLayerBatches(execution, pipelines);
    layer.Target.DepthStencilId = execution.Setup.Target.DepthStencilId;
    layer.Target.DepthStencil = execution.Setup.Target.DepthStencil;

    m_ResendRenderTarget = resend ? 1 : 0;
    m_TransformChanged = dispatch.TransformChanged;
}

} // namespace mirzel
