/*
 * Intersection, containment, overlap, near-equality, scaling and extent ratios of rectangles,
 * taking each right and bottom edge as X + Width and Y + Height. The functions are independent and
 * share only the tolerances.
 */
#include "math/Rect.h"

#include <algorithm>
#include <cmath>

namespace mirzel {

Rect IntersectRect(const Rect& a, const Rect& b)
{
    const float left = std::max(a.X, b.X);
    const float top = std::max(a.Y, b.Y);
    const float right = std::min(a.X + a.Width, b.X + b.Width);
    const float bottom = std::min(a.Y + a.Height, b.Y + b.Height);
    // Rectangles that only touch (left == right) count as disjoint, so they give the zero
    // rectangle rather than a zero-width strip.
    if (left >= right || top >= bottom)
        return Rect{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return Rect{left, top, 0.0f, right - left, bottom - top};
}

bool RectContains(const Rect& a, const Rect& b)
{
    if (IsRectEmpty(a) || IsRectEmpty(b))
        return false;
    // Example: a = (0, 0, 10, 10) and b = (2, 2, 8, 8) share the right edge 10, and 10 <= 10, so a
    // contains b.
    return a.X <= b.X && a.Y <= b.Y && b.X + b.Width <= a.X + a.Width && b.Y + b.Height <= a.Y + a.Height;
}

bool RectsOverlap(const Rect& a, const Rect& b)
{
    const float right = std::min(a.X + a.Width + GeometryTolerance, b.X + b.Width + GeometryTolerance);
    const float bottom = std::min(a.Y + a.Height + GeometryTolerance, b.Y + b.Height + GeometryTolerance);
    return std::max(a.X, b.X) < right && std::max(a.Y, b.Y) < bottom;
}

bool NearlyEqualRect(const Rect& a, const Rect& b)
{
    return std::fabs(a.X - b.X) <= GeometryTolerance && std::fabs(a.Y - b.Y) <= GeometryTolerance &&
           std::fabs(a.Z - b.Z) <= GeometryTolerance && std::fabs(a.Width - b.Width) <= GeometryTolerance &&
           std::fabs(a.Height - b.Height) <= GeometryTolerance;
}

Rect ScaleRect(const Rect& r, float sx, float sy)
{
    Rect scaled{r.X * sx, r.Y * sy, r.Z, r.Width * std::fabs(sx), r.Height * std::fabs(sy)};
    // Example: X 2, Width 3, sx -2 gives X -4 and Width 6, then X -10: the span [-10, -4] mirrors
    // the scaled [4, 10].
    if (sx < 0.0f)
        scaled.X -= scaled.Width;
    if (sy < 0.0f)
        scaled.Y -= scaled.Height;
    return scaled;
}

float ExtentRatio(float a, float b)
{
    if (std::fabs(a) <= ZeroTolerance || std::fabs(b) <= ZeroTolerance)
        return 0.0f;
    const float larger = std::max(a, b);
    const float smaller = std::min(a, b);
    // Example: a = -2, b = -4 gives larger -2, which is not positive, so the result is -4 / -2 =
    // 2.
    return larger > 0.0f ? larger / smaller : smaller / larger;
}

} // namespace mirzel
