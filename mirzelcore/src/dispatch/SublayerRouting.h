#pragma once

#include "batching/LayerRecord.h"
#include "dispatch/PremultipliedImages.h"
#include "execution/BlurPass.h"
#include "execution/ExecutorTarget.h"
#include "execution/SublayerComposition.h"
#include "execution/SublayerCustomEffect.h"
#include "recording/RecordedStructureCommands.h"

#include <mirzel/PixelFormat.h>

#include <cstdint>

namespace mirzel {

// What the sublayer draws of one layer see: the frame's layers (sublayers
// are found by their buffer id) and the scene's compositor.
struct SublayerRouting {
    const LayerRecord* Layers = nullptr;
    uint32_t LayerCount = 0;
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
    // The context's premultiplied copies of images; null copies every time.
    PremultipliedImageCache* PremultipliedImages = nullptr;
};

// A DrawSublayerCommand: finds its layer, checks it and draws it as a simple
// sublayer (its one image), through its shaders, or composes the sublayer's
// target region. A failed check is reported and skips this draw only.
void RouteSublayerDraw(ExecutorTarget& target, const SublayerRouting& routing, const DrawSublayerCommand& command);

// A simple sublayer: its last image drawn straight into the current target
// with the sublayer's transforms and the product of both opacities.
void DrawSimpleSublayer(ExecutorTarget& target, const SublayerRouting& routing, const DrawSublayerCommand& command,
                        const LayerRecord& sublayer, bool requiresComposition);

} // namespace mirzel
