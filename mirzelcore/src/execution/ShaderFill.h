#pragma once

#include "execution/ExecutorTarget.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/Shader.h>

#include <cstdint>

namespace mirzel {

struct FillRectWithShaderCommand;

// One rectangle filled with a paint object, optionally through a mask.
struct MaskedRectDraw {
    Rect Destination{};
    Shader* Paint = nullptr;
    int32_t MaskTextureId = -1;
    // Scale x, scale y, offset x, offset y from the rectangle's space to the
    // mask's texture coordinates.
    const float* MaskMapping = nullptr;
    bool AntialiasedEdges = false;
    float Alpha = 1.0f;
};

// The header rows the paint's flags ask for: the conic angles or two-point
// circles first, then the stop colours or the ramp line. Returns the bytes.
uint32_t WritePaintHeader(const Shader& paint, uint32_t flags, float out[16]);

// Draws at once (after the pending draw) with the batch's pipeline; the
// next draw writes a fresh vertex-stage block.
void DrawRectWithMask(ExecutorTarget& target, const MaskedRectDraw& draw);

// A shader fill: its mask image (a render target of the scene) must exist
// for anything to be drawn.
void ExecuteFillRectWithShader(ExecutorTarget& target, const FillRectWithShaderCommand& command);

} // namespace mirzel
