#pragma once

#include "math/Tolerances.h"

#include <mirzel/GeometryTypes.h>

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace mirzel {

// Records store rectangles as these five floats.
static_assert(std::is_trivially_copyable_v<Rect> && offsetof(Rect, Z) == 8 && offsetof(Rect, Width) == 12 &&
              offsetof(Rect, Height) == 16);

// Width x height within GeometryTolerance of 0.
inline bool IsRectEmpty(const Rect& r)
{
    return std::fabs(r.Width * r.Height) <= GeometryTolerance;
}

// Grows `a` in place (x and y extents; its z is kept) to contain `b`. An empty
// `b` changes nothing; an empty `a` becomes `b`. Inline: every batched
// command grows its batch's bounds.
inline void UnionRect(Rect& a, const Rect& b)
{
    if (IsRectEmpty(b))
        return;
    if (IsRectEmpty(a)) {
        a = b;
        return;
    }
    const float left = b.X < a.X ? b.X : a.X;
    const float top = b.Y < a.Y ? b.Y : a.Y;
    const float aRight = a.X + a.Width;
    const float bRight = b.X + b.Width;
    const float aBottom = a.Y + a.Height;
    const float bBottom = b.Y + b.Height;
    const float right = aRight < bRight ? bRight : aRight;
    const float bottom = aBottom < bBottom ? bBottom : aBottom;
    a.X = left;
    a.Y = top;
    a.Width = right - left;
    a.Height = bottom - top;
}

// The overlap of `a` and `b` with z 0. Rectangles that only touch or do not
// meet give the empty rectangle at (0, 0).
Rect IntersectRect(const Rect& a, const Rect& b);

// True when `a` contains `b`, edges inclusive; false when either is empty.
bool RectContains(const Rect& a, const Rect& b);

// True when the rectangles overlap in x and in y, with every right and bottom
// edge widened by GeometryTolerance (so touching rectangles overlap).
bool RectsOverlap(const Rect& a, const Rect& b);

// x, y, z, width and height each within GeometryTolerance.
bool NearlyEqualRect(const Rect& a, const Rect& b);

// Scales origin and extent. Extents stay non-negative: a negative factor moves
// the origin back by the scaled extent, mirroring the rectangle about 0.
Rect ScaleRect(const Rect& r, float sx, float sy);

// Larger over smaller of two extents (smaller over larger when the larger is
// not positive), so same-signed extents give a ratio of at least 1; 0 when
// either is within ZeroTolerance of 0.
float ExtentRatio(float a, float b);

} // namespace mirzel
