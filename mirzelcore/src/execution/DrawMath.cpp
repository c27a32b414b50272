/*
 * Small geometry conversions for the draw executors: pixel rectangles to texture coordinates,
 * half-texel insets for bilinear sampling, interval rescaling, stroke bounds and the per-axis
 * pixel scale of a draw state.
 */
#include "execution/DrawMath.h"

#include "backend/DrawState.h"
#include "math/Matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirzel {

Rect TextureRectToUV(const Rect& pixels, uint32_t textureWidth, uint32_t textureHeight)
{
    const float w = float(textureWidth);
    const float h = float(textureHeight);
    // A 64-pixel-wide rectangle at x 32 in a 256-wide texture gives u 0.125 and width 0.25.
    return Rect{pixels.X / w, pixels.Y / h, pixels.Z, pixels.Width / w, pixels.Height / h};
}

Rect InsetRectHalfTexel(const Rect& uv, uint32_t textureWidth, uint32_t textureHeight, bool extraTexel, bool flip)
{
    const float w = float(textureWidth);
    const float h = float(textureHeight);
    const float k = extraTexel ? 2.0f : 1.0f;
    // Subtracting k texels after the half-texel shift moves the far edge in by 0.5 texels, or by
    // 1.5 with extraTexel.
    Rect out{uv.X + 0.5f / w, uv.Y + 0.5f / h, uv.Z, uv.Width - k / w, uv.Height - k / h};
    if (flip)
        out.Y = 1.0f - (uv.Y + 0.5f / h) - out.Height;
    return out;
}

float ScaleInterval(float interval[2], float divisor)
{
    if (std::fabs(divisor) <= 0.001f) {
        interval[1] = 0.0f;
        return 0.001f;
    }
    interval[0] /= divisor;
    interval[1] /= divisor;
    // A negative divisor turns the interval around: {2, 4} divided by -2 gives {-1, -2}, then
    // start -3 and extent 2.
    if (divisor < 0.0f) {
        interval[0] += interval[1];
        interval[1] = -interval[1];
    }
    return interval[1];
}

Rect InflateRectByStroke(const Rect& rect, float stroke)
{
    return Rect{rect.X - stroke / 2, rect.Y - stroke / 2, rect.Z, rect.Width + stroke, rect.Height + stroke};
}

Vec2 GetClampedMatrixScale(const DrawState& state)
{
    Matrix4 transform;
    std::memcpy(transform.M, state.ClipTransform, sizeof(transform.M));
    // When the last matrix element is 1, the stored clip scale is returned unclamped.
    if (std::fabs(transform.M[15] - 1.0f) <= 1e-5f)
        return Vec2{state.ClipScale[0], state.ClipScale[1]};
    const Vec2 scale = GetMatrixScale(transform);
    return Vec2{std::max(scale.X, 1.0f), std::max(scale.Y, 1.0f)};
}

} // namespace mirzel
