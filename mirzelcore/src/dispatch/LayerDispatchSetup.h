#pragma once

#include "backend/DrawState.h"
#include "math/Matrix4.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class BackendCommandContext;
class PipelineDescTable;
class ScratchTextureManager;
struct ClearedLevelTargets;

// What the setup of one layer's target reads.
struct LayerTargetSetup {
    LayerTargetSetup(const RenderTargetDesc& target, uint32_t level, Rect region, Rect content, bool compositionBounds)
        : Target(target)
        , Level(level)
        , Region(region)
        , Content(content)
        , CompositionBounds(compositionBounds)
    {
    }

    RenderTargetDesc Target;
    ClearRequest Clear{}; // of an acquired depth-stencil, else empty
    uint32_t Level;
    Rect Region;
    Rect Content;
    bool CompositionBounds;
};

// A layer with stencil clipping whose target has no depth-stencil gets one
// of the target's size and sample count from the scene's scratch textures;
// the target takes it and the layer's clear then clears depth and stencil.
// False (reported) when none can be had: the layer cannot be drawn.
bool AcquireLayerDepthStencil(LayerTargetSetup& layer, ScratchTextureManager* scratch, uint32_t sceneKey);

// The scissor bounds of the layer: its region inside a shared target (level
// above 0), else the target's viewport.
void LayerScissorBounds(const LayerTargetSetup& layer, float (&bounds)[5]);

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
