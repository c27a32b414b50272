#pragma once

#include "scene/CompositeBatchDispatch.h"
#include "scene/LayerDispatchSetup.h"

#include <cstdint>

namespace mirzel {

// One layer's execution: the batch walk with the steps around it.
struct LayerExecution {
    BatchDispatch Dispatch;
    LayerTargetSetup Setup;
    const BatchItem* Batches = nullptr;
    uint32_t BatchCount = 0;
    bool HasUserTarget = false;
    int32_t TargetImageId = -1;
    int32_t NestingDepth = 0;
    uint32_t SceneId = 0;
    uint32_t BufferTag = 0;
    ClearedLevelTargets* Cleared = nullptr;
    // A layer that clips through the stencil needs a depth-stencil on its
    // target; the hook gives `Setup.Target` one (false when none can be had).
    bool UsesStencilClipping = false;
    void* DepthStencilUser = nullptr;
    bool (*AcquireDepthStencil)(void* user, RenderTargetDesc& target) = nullptr;
    // Releases the objects the layer holds for the frame; called on every path.
    void* HeldUser = nullptr;
    void (*ReleaseHeld)(void* user) = nullptr;
};

// Trace event 5 around everything; the null-target check; an empty sublayer
// region ends the layer; the depth-stencil of a stencil-clipped layer (none
// ends the layer); the target setup; the batches; the clear of a
// target that was never drawn to; the held objects released last. False
// when the layer was skipped or ended early.
bool ExecuteLayerBatches(LayerExecution& layer, const PipelineDescTable& table);

} // namespace mirzel
