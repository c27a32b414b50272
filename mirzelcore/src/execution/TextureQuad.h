#pragma once

#include "backend/PaintKinds.h"
#include "execution/ExecutorTarget.h"
#include "execution/TextureSampling.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel {

// The blend mode of a pipeline description: the index of the first of the
// 14 predefined blend parts equal to its blend part (the seven words exactly,
// then the four blend constants), or 15 for none.
uint32_t FindBlendModeIndex(const PipelineStateDesc& desc);

// One texture drawn into a rectangle of a render target.
struct TextureQuadDraw {
    const RenderTextureDesc* Target = nullptr;
    const TextureRecord* Source = nullptr;
    Rect Destination{};
    Rect SourceRect{}; // in image pixels
    // 144 bytes (three coefficient rows, two offset rows) applied to the
    // unpremultiplied texel; null for none.
    const uint8_t* ColorMatrix = nullptr;
    // A blend row's kind, or the luminance kind (with KeepState only).
    uint32_t PaintKind = PaintKindSourceOver;
    float Opacity = 1.0f;
    int32_t Clipped = 0;
    // Draw with the current transform, scissor and pipeline instead of the
    // target's pixel space and the textured-quad pipeline.
    bool KeepState = false;
    int32_t Nearest = 0;
    TilingDescription Tiling{};
};

// Draws at once (after the pending draw) in a pushed copy of the top state,
// popped at the end whatever happens; the next draw writes a fresh
// vertex-stage block.
void DrawTextureQuad(ExecutorTarget& target, const TextureQuadDraw& draw);

} // namespace mirzel
