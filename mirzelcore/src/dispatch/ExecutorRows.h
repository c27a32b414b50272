#pragma once

#include "dispatch/ClipExecutors.h"
#include "dispatch/CompositeBatchDispatch.h"
#include "execution/BlurPass.h"
#include "execution/ExecutorTarget.h"
#include "execution/ImageRectExecutor.h"
#include "execution/PathExecutors.h"
#include "dispatch/SublayerRouting.h"
#include "text/TextDrawExecutor.h"

#include <cstdint>

namespace mirzel {

// What the executor rows of one layer draw into: the frame's executor
// target, the size of the layer's render target (clears open their scissor
// to it) and the layer as image rectangles copy it. Borrowed for the layer.
struct ExecutorRowContext {
    ExecutorRowContext(ExecutorTarget& target, uint32_t targetWidth, uint32_t targetHeight, const ImageRectLayer& layer)
        : Target(&target)
        , TargetWidth(targetWidth)
        , TargetHeight(targetHeight)
        , Layer(layer)
    {
    }

    ExecutorTarget* Target;
    uint32_t TargetWidth;
    uint32_t TargetHeight;
    ImageRectLayer Layer;
    // For the clip rows; without it clips are skipped.
    ClipLayerContext* Clips = nullptr;
    PathLayer Paths; // the layer's path tessellations
    // For sublayer draws; without it they are reported as not supported.
    const SublayerRouting* Sublayers = nullptr;
    // Blur effects blur the render-target image the layer draws into.
    int32_t TargetImageId = -1;
    BlurPassEnvironment Blur;
    TextDrawInputs Text; // samplers and flip of the text rows
    // Draws the layers of the buffers the layer references; null: skipped.
    LayerDispatchHooks* Hooks = nullptr;
};

// The executor table of the recorded types, one row per type; its user is
// an ExecutorRowContext. Rows of types whose executors are not built are
// null, so their runs are reported as not supported and skipped.
ExecutorTable MakeExecutorTable(ExecutorRowContext& context);

} // namespace mirzel
