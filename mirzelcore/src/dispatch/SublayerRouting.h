#pragma once

#include "batching/LayerIdIndex.h"
#include "batching/LayerRecord.h"
#include "dispatch/PremultipliedImages.h"
#include "execution/BlurPass.h"
#include "execution/ExecutorTarget.h"
#include "execution/SublayerComposition.h"
#include "execution/SublayerCustomEffect.h"
#include "execution/SublayerShaders.h"
#include "recording/RecordedStructureCommands.h"

#include <mirzel/PixelFormat.h>

#include <cstdint>

namespace mirzel {

// What the sublayer draws of one layer see: the frame's layers (sublayers
// are found by their buffer id) and the scene's compositor.
struct SublayerRouting {
    SublayerRouting(const LayerRecord* layers, uint32_t layerCount, const LayerIdIndex* index)
        : Layers(layers)
        , LayerCount(layerCount)
        , Index(index)
    {
    }

    const LayerRecord* Layers;
    uint32_t LayerCount;
    // The frame's layers by buffer id; used only when built over `Layers`.
    const LayerIdIndex* Index;
    SublayerCompositorHost Host;
    // For the shader steps: the parent's target and buffer (blur radii follow
    // its scale), scratch textures for intermediates in the scene's format,
    // and whether sampled targets read mirrored.
    const RenderTextureDesc* ParentTarget = nullptr;
    CommandBufferImpl* ParentBuffer = nullptr;
    BlurPassEnvironment Blur;
    PixelFormat ScratchFormat = PixelFormat::RGBA8;
    uint32_t ScratchFlags = 0;
    uint8_t FlipTargetTexCoordV = 0;
    CustomEffectHost CustomEffects;
    CompositionTextureSource CompositionTextures;
    // The context's premultiplied copies of images; null copies every time.
    PremultipliedImageCache* PremultipliedImages = nullptr;
    // The layer's sublayer draws rendered ahead of its batches; null: none.
    AheadOfTimeList* AheadOfTime = nullptr;
};

// A DrawSublayerCommand: finds its layer, checks it and draws it as a simple
// sublayer (its one image), through its shaders, or composes the sublayer's
// target region. A failed check is reported and skips this draw only.
// `aheadOfTime` is the batch's 1-based entry of what was rendered for it
// before the batches ran (0: none): that result is drawn, or the shaders
// after a filter run reading its intermediate.
void RouteSublayerDraw(ExecutorTarget& target, const SublayerRouting& routing, const DrawSublayerCommand& command,
                       uint64_t aheadOfTime = 0);

// A simple sublayer: its last image drawn straight into the current target
// with the sublayer's transforms and the product of both opacities. Ahead of
// time its filter's final draw is returned instead of drawn.
SublayerDrawDesc DrawSimpleSublayer(ExecutorTarget& target, const SublayerRouting& routing,
                                    const DrawSublayerCommand& command, const LayerRecord& sublayer,
                                    bool requiresComposition, bool aheadOfTime = false);

// Renders the sublayer draws of `routing.AheadOfTime` before the layer's
// batches run, each from the item its entry names, and keeps their results
// in the entries. A composited sublayer without a compositor ends the walk.
void ExecuteDrawSublayer(ExecutorTarget& target, const SublayerRouting& routing, const BatchItem* items,
                         uint32_t itemCount);

} // namespace mirzel
