#pragma once

#include "dispatch/ClipExecutors.h"
#include "dispatch/CompositeBatchDispatch.h"
#include "dispatch/LayerDispatchSetup.h"

#include <cstdint>

namespace mirzel {

class ScratchTextureManager;

// One layer's execution: the batch walk with the steps around it. The
// setup lives with the caller, since the executors' image rows and the
// batches' target requests point into it.
struct LayerExecution {
    LayerExecution(const BatchDispatch& dispatch, LayerTargetSetup& setup, const BatchItem* batches,
                   uint32_t batchCount, ClearedLevelTargets& cleared)
        : Dispatch(dispatch)
        , Setup(setup)
        , Batches(batches)
        , BatchCount(batchCount)
        , Cleared(cleared)
    {
    }
    LayerExecution(const LayerExecution&) = delete;
    LayerExecution& operator=(const LayerExecution&) = delete;

    BatchDispatch Dispatch;
    LayerTargetSetup& Setup;
    const BatchItem* Batches;
    uint32_t BatchCount;
    ClearedLevelTargets& Cleared;
    bool HasUserTarget = false;
    int32_t TargetImageId = -1;
    int32_t NestingDepth = 0;
    uint32_t SceneId = 0;
    uint32_t BufferTag = 0;
    // Where a layer with stencil clipping (Dispatch.StencilClipping) and no
    // depth-stencil gets one, for the scene `SceneId`. The acquired one is
    // left in Setup.Target, which the batches then request.
    ScratchTextureManager* DepthStencils = nullptr;
    // The clip rows' context. The walk applies the layer matrix and the
    // recorded transforms to its own copy of the dispatch, so the clips are
    // pointed at that copy, not at the record it was taken from.
    ClipLayerContext* Clips = nullptr;
    // The layer's sublayer draws that go ahead of its batches are rendered
    // through Dispatch.Hooks, in a pushed state before the target is set;
    // its held objects are released through them on every path.
};

// Trace event 5 around everything; the null-target check; an empty sublayer
// region ends the layer; the target setup; the batches; the clear of a
// target that was never drawn to; the held objects released last. False
// when the layer was skipped or ended early.
bool ExecuteLayerBatches(LayerExecution& layer, const PipelineDescTable& table);

} // namespace mirzel
