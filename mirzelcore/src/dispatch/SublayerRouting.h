#pragma once

#include "batching/LayerRecord.h"
#include "execution/BlurPass.h"
#include "execution/ExecutorTarget.h"
#include "execution/SublayerComposition.h"
#include "recording/RecordedStructureCommands.h"

#include <mirzel/PixelFormat.h>

#include <cstdint>

namespace mirzel {

// What the sublayer draws of one layer see: the frame's layers (sublayers
// are found by their buffer id), the scene's compositor and the gaps already
// reported in this processing call.
struct SublayerRouting {
    const LayerRecord* Layers = nullptr;
    uint32_t LayerCount = 0;
    SublayerCompositorHost Host;
    uint32_t* LoggedGaps = nullptr;
    // Bits of LoggedGaps: sublayer shaders, premultiplied copies of images.
    uint32_t ShaderGap = 0;
    uint32_t PremultiplyGap = 0;
    // For the shader steps: the parent's target and buffer (blur radii follow
    // its scale), scratch textures for intermediates in the scene's format,
    // and whether sampled targets read mirrored.
    const RenderTextureDesc* ParentTarget = nullptr;
    CommandBufferImpl* ParentBuffer = nullptr;
    BlurPassEnvironment Blur;
    PixelFormat ScratchFormat = PixelFormat::RGBA8;
    uint32_t ScratchFlags = 0;
    uint8_t FlipTargetTexCoordV = 0;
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
