#pragma once

#include "math/Matrix4.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/PixelFormat.h>

#include <cstdint>

namespace mirzel {

class CommandBufferImpl;
class Shader;

// (x - m.x, y - m.y, z, width + 2 m.x, height + 2 m.y).
Rect ExpandRect(const Rect& rect, Vec2 margin);

// The room a sublayer's shaders need around its content: filters raise it to
// their extent (at least `minimum`), blend modes to `minimum`; other shaders
// add nothing. Scaled by `scale`.
Vec2 ComputeShaderMargin(Shader* const* shaders, uint64_t count, float minimum, Vec2 scale);

// ComputeShaderMargin of the buffer's entry in its parent's sublayer list,
// scaled by the buffer's transform; (0, 0) without a parent or an entry.
Vec2 ComputeSublayerShaderMargin(CommandBufferImpl& buffer, float minimum);

// The four corners (x, y), (x + w, y), (x + w, y + h), (x, y + h) at depth z
// transformed and divided by their w (kept as the fourth value); a corner
// whose w is exactly 0 becomes (0, 0, 0, 0).
struct Corner {
    float X;
    float Y;
    float Z;
    float W;
};
void TransformRectCorners(const Rect& rect, const Matrix4& m, Corner out[4]);

// Bits per pixel of a pixel format; 0 for a value outside the table.
uint32_t GetPixelFormatBitsPerPixel(PixelFormat format);

} // namespace mirzel
