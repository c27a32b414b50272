#pragma once

#include "execution/ExecutorTarget.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/Shader.h>

#include <cstdint>

namespace mirzel {

struct FillRectWithShaderCommand;
struct ConstantReservation;
class DrawDataWriter;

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

// The texture of a shader fill's mask image in `mask` (-1 for none). False
// when the image is not a render target of the scene: nothing is drawn.
bool FindPaintFillMask(ExecutorTarget& target, int32_t maskImageId, int32_t& mask);

// Draws the rectangles appended from `firstItem` (their edge flags from
// `firstFlag`) in one geometry batch with the paint's constants and records
// the draw for the frame; the rectangles take `indices`.
void SubmitPaintRects(ExecutorTarget& target, const ConstantReservation& vertex, const DrawDataWriter& writer,
                      uint32_t firstItem, uint32_t firstFlag, uint32_t indices, bool antialiased, bool mirrorV);

// Draws at once (after the pending draw) with the batch's pipeline; the
// next draw writes a fresh vertex-stage block.
void DrawRectWithMask(ExecutorTarget& target, const MaskedRectDraw& draw);

// A shader fill: its mask image (a render target of the scene) must exist
// for anything to be drawn.
void ExecuteFillRectWithShader(ExecutorTarget& target, const FillRectWithShaderCommand& command);

} // namespace mirzel
