/*
 * Projects rectangles through a 4x4 matrix into screen quads, takes the axis-aligned bounds of a
 * quad, and tests whether a rectangle lies inside a convex quad. TransformedQuad emits corners in
 * the order top-left, top-right, bottom-right, bottom-left, and IsRectInsideConvexQuad walks edges
 * from corner i to corner (i + 1) mod 4. Because of that shared order, its output can be passed
 * straight to the containment test.
 */
#include "recording/ClipGeometry.h"

#include "math/Rect.h"
#include "math/Tolerances.h"

#include <algorithm>
#include <cmath>

namespace mirzel {
namespace {

Vec2 TransformPoint(const Matrix4& m, float x, float y, float z)
{
    const float* e = m.M;
    // Elements are read row by row: row 3 gives w, and rows 0 and 1 give x and y. The z row is
    // never computed because only a 2D point is returned.
    const float w = e[12] * x + e[13] * y + e[14] * z + e[15];
    const float tx = e[0] * x + e[1] * y + e[2] * z + e[3];
    const float ty = e[4] * x + e[5] * y + e[6] * z + e[7];
    // When w is exactly zero, the division is skipped and the undivided coordinates are returned
    // instead of infinities.
    return w != 0.0f ? Vec2{ tx / w, ty / w } : Vec2{ tx, ty };
}

float Clamped(float value)
{
    // Keeps bounds finite when projected coordinates are huge. For example, 3e7 becomes 1e6 and
    // -5e8 becomes -1e6.
    constexpr float Limit = 1e6f;
    return std::clamp(value, -Limit, Limit);
}

} // namespace

QuadCorners TransformedQuad(const Rect& rect, const Matrix4& m)
{
    const float right = rect.X + rect.Width;
    const float bottom = rect.Y + rect.Height;
    return QuadCorners{ { TransformPoint(m, rect.X, rect.Y, rect.Z), TransformPoint(m, right, rect.Y, rect.Z),
                          TransformPoint(m, right, bottom, rect.Z), TransformPoint(m, rect.X, bottom, rect.Z) } };
}

Rect QuadBounds(const Quad& quad)
{
    float minX = Clamped(quad.Points[0].X);
    float maxX = minX;
    float minY = Clamped(quad.Points[0].Y);
    float maxY = minY;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, Clamped(quad.Points[i].X));
        maxX = std::max(maxX, Clamped(quad.Points[i].X));
        minY = std::min(minY, Clamped(quad.Points[i].Y));
        maxY = std::max(maxY, Clamped(quad.Points[i].Y));
    }
    // Example: x values -2e6, 0, 5 and 5 clamp to -1e6, 0, 5 and 5, which gives X -1e6 and Width
    // 1000005.
    return Rect{ minX, minY, 0.0f, maxX - minX, maxY - minY };
}

bool IsRectInsideConvexQuad(const QuadCorners& quad, const Rect& rect)
{
    if (IsRectEmpty(rect))
        return false;
    const Vec2 corners[4] = { { rect.X, rect.Y },
                              { rect.X + rect.Width, rect.Y },
                              { rect.X + rect.Width, rect.Y + rect.Height },
                              { rect.X, rect.Y + rect.Height } };
    // Holds the sign of the first cross product that counts. Any later corner on the opposite side
    // of any edge fails the test, so both clockwise and counter-clockwise quads are accepted.
    int side = 0;
    for (int edge = 0; edge < 4; ++edge) {
        const Vec2 a = quad.Corners[edge];
        const Vec2 b = quad.Corners[(edge + 1) % 4];
        for (const Vec2& p : corners) {
            const float cross = (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
            // Written as a negation so that a NaN cross product is skipped along with near-zero
            // ones. Corners lying on an edge's line therefore never decide the result.
            if (!(std::fabs(cross) > GeometryTolerance))
                continue;
            const int sign = cross > 0.0f ? 1 : -1;
            if (side == 0)
                side = sign;
            else if (sign != side)
                return false;
        }
    }
    // Also reached when no cross product exceeded the tolerance, for example with a degenerate
    // quad. In that case side stays 0.
    return true;
}

} // namespace mirzel
