/*
 * Runs one layer's batches between a trace scope and the release of the layer's held objects.
 * ExecuteLayerBatches opens the trace scope, calls Run, and then calls ReleaseHeld whatever Run
 * returned, so every early return still releases. Run checks the null-target rule and the sublayer
 * region, acquires a depth-stencil when stencil clipping needs one, and resets the transform
 * tracking of the dispatch copy. It then draws the ahead-of-time sublayers, sets up the target and
 * dispatches the batches.
 */
#include "dispatch/LayerExecution.h"

#include "backend/StateHandler.h"
#include "base/LibrarySettings.h"
#include "dispatch/LayerExecutionChecks.h"
#include "math/BackendId.h"
#include "math/Tolerances.h"

#include <mirzel/Tracing.h>

#include <cmath>
#include <cstring>

namespace mirzel {

namespace {

struct LayerTrace {
    uint32_t Tag;
    uint32_t BatchCount;
    uint64_t Zero;
};

// Begin on construction, the matching end on every exit.
class LayerTraceScope {
public:
    LayerTraceScope(uint32_t sceneId, const LayerTrace& payload)
        : m_SceneId(sceneId)
        , m_Payload(payload)
    {
        // Tracing is checked with a relaxed load and the tracer is read with acquire. With tracing
        // off or no tracer installed, neither begin nor end is emitted, so the two events always
        // come as a pair.
        if (TracingEnabled().load(std::memory_order_relaxed))
            m_Tracer = LibraryTracer().load(std::memory_order_acquire);
        if (m_Tracer)
            m_Tracer->BeginEvent(5, m_SceneId, &m_Payload, 0x20040);
    }
    ~LayerTraceScope()
    {
        if (m_Tracer)
            m_Tracer->EndEvent(5, m_SceneId, &m_Payload, 0x20040);
    }
    LayerTraceScope(const LayerTraceScope&) = delete;
    LayerTraceScope& operator=(const LayerTraceScope&) = delete;

private:
    ITracer* m_Tracer = nullptr;
    uint32_t m_SceneId;
    LayerTrace m_Payload;
};

bool Run(LayerExecution& layer, const PipelineDescTable& table)
{
    if (!CheckNullUserTargetLayer(layer.HasUserTarget, layer.TargetImageId, layer.NestingDepth, layer.Batches,
                                  layer.BatchCount))
        return false;
    const Rect& region = layer.Setup.Region;
    // Only sublayer regions are checked. Width 0 and height 50 give an area of 0, which is within
    // the tolerance, so the layer ends here with false.
    if (layer.Setup.Level > 0 && std::fabs(region.Width * region.Height) <= GeometryTolerance)
        return false;
    BatchDispatch& d = layer.Dispatch;
    if (d.StencilClipping && layer.Setup.Target.DepthStencilId == InvalidBackendId) {
        if (!AcquireLayerDepthStencil(layer.Setup, layer.DepthStencils, layer.SceneId))
            return false;
        // The dispatch is a copy, so its target is pointed at the setup whose depth-stencil was
        // just filled in.
        d.Target = &layer.Setup.Target;
    }
    d.SceneId = layer.SceneId;
    LayerScissorBounds(layer.Setup, d.ScissorBounds);
    // Clearing the last-applied pointer and the raw transform forces the first transform batch to
    // be sent again instead of matching stale state.
    d.TransformChanged = 1;
    d.LastAppliedTransform = nullptr;
    std::memset(d.RawTransform.M, 0, sizeof(d.RawTransform.M));
    if (layer.Clips) {
        layer.Clips->LayerMatrix = &d.LayerMatrix;
        layer.Clips->LastAppliedTransform = &d.LastAppliedTransform;
        layer.Clips->RawTransform = &d.RawTransform;
    }
    // Ahead-of-time draws run only when the hooks report some and a state can be pushed. The
    // transform is marked changed again because those draws run in between.
    if (d.Hooks && d.Hooks->HasAheadOfTimeDraws() && d.State && d.State->PushState()) {
        d.Hooks->DrawAheadOfTime();
        d.TransformChanged = 1;
        d.State->PopState();
    }
    if (d.Context) {
        // The local flag stands in when the dispatch has no shared resend flag.
        bool resend = false;
        d.LayerMatrix = SetUpLayerTarget(*d.Context, layer.Setup, table, d.DefaultSamplerId, layer.Cleared,
                                         d.ResendRenderTarget ? *d.ResendRenderTarget : resend);
        // Clips compare against the value the stencil is cleared to; from any
        // other reference a first intersecting clip would leave no region.
        if (layer.Setup.Clear.ClearStencil && d.State)
            d.State->SetStencilReference(layer.Setup.Clear.StencilValue);
        // A sublayer's clips start from an all-visible mask.
        const LayerClipMasks* masks = d.ClipMasks;
        // The mask is pushed only with AA clipping on a sublayer whose layer uses clip masks and
        // whose first mask target has a colour texture. The mask is cleared to all ones.
        if (d.AaClipping && layer.Setup.Level > 0 && masks && masks->Layer && masks->Layer->UsesClipMasks &&
            masks->Targets && masks->Targets[0].Target.ColorId != InvalidBackendId) {
            ClearRequest clear;
            clear.ClearColor = 1;
            for (float& channel : clear.Color)
                channel = 1.0f;
            PushClip(*d.Context, nullptr, masks->Targets[0].Target, clear,
                     d.ResendRenderTarget ? *d.ResendRenderTarget : resend);
        }
    }
    const bool complete = DispatchBatches(d, layer.Batches, layer.BatchCount);
    // A layer that ended early gets no undrawn-target clear.
    if (complete && d.Context)
        ApplyUndrawnTargetClear(*d.Context);
    return complete;
}

} // namespace

bool ExecuteLayerBatches(LayerExecution& layer, const PipelineDescTable& table)
{
    LayerTraceScope trace(layer.SceneId, LayerTrace{layer.BufferTag, layer.BatchCount, 0});
    const bool done = Run(layer, table);
    // Released before the trace scope closes, so the end event follows the release.
    if (layer.Dispatch.Hooks)
        layer.Dispatch.Hooks->ReleaseHeld();
    return done;
}

} // namespace mirzel
