#pragma once

#include "math/Matrix4.h"
#include "math/Rect.h"

#include <limits>

namespace mirzel {

// The bound on every coordinate of TransformRectBounds: half the largest
// float, so that x + width and y + height of the result stay finite.
inline constexpr float RectBoundsLimit = std::numeric_limits<float>::max() / 2;

// The axis-aligned bounds of `r` transformed by `m`: the four corners at depth
// r.Z are transformed and divided by w'; x and y are the least corner
// coordinates, z the least z', width and height the spans. Every coordinate is
// clamped to +-RectBoundsLimit, and [x, x + width] x [y, y + height] holds every
// clamped corner. A coordinate without a value (0 / 0 for a corner on the
// plane w' = 0, or one reached by a NaN in `r` or `m`) is taken as unbounded
// both ways: its axis spans the whole clamped range, as a corner divided by
// w' = 0 with a non-zero numerator does on its side. The result never holds
// NaN or infinity.
Rect TransformRectBounds(const Rect& r, const Matrix4& m);

// TransformRectBounds for a finite rectangle under a finite scale and
// translation (no rotation, shear or projection), in fewer steps: true and
// `bounds` set then, false (nothing set) for any other case. The result is
// TransformRectBounds' except that an x or y value of zero may carry the
// other sign, so it suits callers that snap x and y to pixels.
bool ScaleTranslateRectBounds(const Rect& r, const Matrix4& m, Rect& bounds);

// The matrices ScaleTranslateRectBounds takes: finite scale and translation.
bool IsFiniteScaleTranslate(const Matrix4& m);

// ScaleTranslateRectBounds for a matrix known to pass IsFiniteScaleTranslate,
// for callers that test one matrix for many rectangles.
bool ScaleTranslateRectBoundsOf(const Rect& r, const Matrix4& m, Rect& bounds);

// (x - m.x, y - m.y, z, width + 2 m.x, height + 2 m.y).
Rect ExpandRect(const Rect& rect, Vec2 margin);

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

} // namespace mirzel
