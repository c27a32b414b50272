#pragma once

#include "backend/DrawState.h"
#include "math/Matrix4.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class BackendCommandContext;
class PipelineDescTable;
struct ClearedLevelTargets;

// What the setup of one layer's target reads.
struct LayerTargetSetup {
    RenderTargetDesc Target{};
    ClearRequest Clear{}; // of an acquired depth-stencil, else empty
    uint32_t Level = 0;
    Rect Region{};
    Rect Content{};
    bool CompositionBounds = false;
};

// The scissor bounds of a layer (x, y, z, width, height): its target's content
// area, or its region within a shared sublayer target.
void LayerScissorBounds(const LayerTargetSetup& layer, float out[5]);

// Binds the layer's target and sets viewport, scissor bounds and scissor,
// then for a shared sublayer target the clearing pipeline and its clear once
// per (target, level), and the depth-stencil clear of a layer with
// composition bounds. Returns the layer matrix M.
Matrix4 SetUpLayerTarget(BackendCommandContext& context, const LayerTargetSetup& layer, const PipelineDescTable& table,
                         uint32_t defaultSamplerId, ClearedLevelTargets& cleared, bool& resendRenderTarget);

// After the last batch: a target that was requested but never drawn to
// still gets its pending clear.
void ApplyUndrawnTargetClear(BackendCommandContext& context);

} // namespace mirzel
