#pragma once

#include "math/Srgb.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

// Small conversions the draw executors share.

namespace mirzel {

struct DrawState;

// A rectangle in image pixels as texture coordinates of a texture of this
// size (the content starts at the texture's origin); z unchanged.
Rect TextureRectToUV(const Rect& pixels, uint32_t textureWidth, uint32_t textureHeight);

// A UV rectangle moved in by half a texel on every side (by one and a half on
// the far sides with `extraTexel`), so that bilinear sampling stays inside;
// with `flip` the v range is mirrored.
Rect InsetRectHalfTexel(const Rect& uv, uint32_t textureWidth, uint32_t textureHeight, bool extraTexel, bool flip);

// An interval {start, extent} divided by `divisor`, its extent kept non
// negative; a divisor within 0.001 of zero empties the extent and returns
// 0.001. Returns the new extent otherwise.
float ScaleInterval(float interval[2], float divisor);

// The bounds of a rectangle stroked with width `stroke` (half outside).
Rect InflateRectByStroke(const Rect& rect, float stroke);

// Pixels per local unit of a state: its clip scale while its clip transform
// is affine, else the scale of that transform, each axis at least 1.
Vec2 GetClampedMatrixScale(const DrawState& state);

} // namespace mirzel
