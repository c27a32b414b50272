#pragma once

#include "execution/BlurPass.h"
#include "execution/ExecutorTarget.h"
#include "execution/SublayerComposition.h"
#include "execution/SublayerCustomEffect.h"
#include "execution/TextureSampling.h"
#include "recording/RecordedStructureCommands.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/PixelFormat.h>

#include <cstdint>

namespace mirzel {

// What the shader steps of one sublayer draw need beyond the frame context.
// Borrowed for one sublayer draw.
struct SublayerShaderEnvironment {
    SublayerCompositorHost Host;
    // Scratch textures for intermediates and blurs, placed for the scene.
    BlurPassEnvironment Blur;
    // The target the parent layer draws into.
    RenderTextureDesc ParentTarget{};
    // The parent buffer's scale: blur radii and shadow offsets follow it.
    Vec2 ParentScale{1.0f, 1.0f};
    // Intermediates take the scene's pixel format.
    PixelFormat ScratchFormat = PixelFormat::RGBA8;
    uint32_t ScratchFlags = 0;
    // Sampled render targets come out mirrored: target coordinates read 1 - v.
    uint8_t FlipTargetTexCoordV = 0;
    CustomEffectHost CustomEffects;
    CompositionTextureSource CompositionTextures;
};

// One shader step: what it reads (a render target, or a plain image when
// its colour id is -1) and where its result goes.
struct SublayerShaderDesc {
    const DrawSublayerCommand* Command = nullptr;
    uint64_t ShaderIndex = UINT64_MAX;
    RenderTextureDesc Destination{};
    RenderTextureDesc Source{};
    Rect SourceRect{};
    Rect DestinationRect{};
    uint32_t Sampling = 0;
    TilingDescription Tiling{15, 0.0f, 0.0f, 1.0f, 1.0f, 0};
    bool Last = false;
    bool AheadOfTime = false;
    bool RequiresComposition = false;

    SublayerShaderDesc();
};

// A final draw kept for later, or the mark that the host composed it.
struct SublayerDrawDesc {
    RenderTextureDesc Target{};
    RenderTextureDesc Source{};
    Rect Destination{};
    Rect SourceRect{};
    const float* ColorMatrix = nullptr; // 20 values of a filter entry
    uint32_t PaintKind = 0;
    float Opacity = 0.0f;
    int32_t Clipped = 0;
    uint32_t Sampling = 0;
    TilingDescription Tiling{15, 0.0f, 0.0f, 1.0f, 1.0f, 0};
    uint8_t Composed = 0;

    SublayerDrawDesc();
};

// A sublayer draw rendered before the layer's batches run: its final draw,
// kept for the batch position. A filter with shaders after it runs whole into
// its own intermediate instead; those shaders run at the batch position,
// reading it.
struct AheadOfTimeEntry {
    uint32_t BatchIndex = 0;
    SublayerDrawDesc Result;
    uint8_t FilterDone = 0;
    RenderTextureDesc FilterTarget{};
    Rect FilterArea{};

    AheadOfTimeEntry();
};

// Draws a kept final draw into the current target with the current state:
// nothing for a composed one; a report for one never produced.
void DrawAheadOfTimeResult(ExecutorTarget& target, const SublayerDrawDesc& result);

// The passes of one filter between two intermediates; the last lands in the
// destination, goes to the host, or is returned for later. `size` is the
// sublayer's, `margin` the room its filters need around it. When an
// intermediate cannot be placed the chain stops and what it has so far is
// composed without the rest.
SublayerDrawDesc DrawSublayerWithShaders(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                                         const SublayerShaderDesc& desc, Vec2 size, Vec2 margin);

// The blend step: blend mode 0 places the sublayer plainly, a composited
// sublayer goes to the host with its blend mode, any other mode is blended
// through a scratch region and copied back into the target.
void DrawSublayerWithBlendMode(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                               const SublayerShaderDesc& desc, uint32_t blendMode);

// The colour-matrix block of the textured-quad draw from a filter entry's
// 4 x 4 matrix (row vectors) and offsets: one row per output channel.
void MakeColorMatrixBlock(const float values[20], uint8_t out[144]);

} // namespace mirzel
