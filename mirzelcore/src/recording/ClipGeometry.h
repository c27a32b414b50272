#pragma once

#include <mirzel/CommandBuffer.h>
#include <mirzel/GeometryTypes.h>

// Geometry tests of the clip slots.

namespace mirzel {

struct QuadCorners {
    Vec2 Corners[4];
};

// The corners (x, y), (x + w, y), (x + w, y + h), (x, y + h) of `rect`
// transformed by `m`, divided by w'.
QuadCorners TransformedQuad(const Rect& rect, const Matrix4& m);

// The x and y extent of a quad's points, each coordinate clamped to
// [-1e6, 1e6]; z 0.
Rect QuadBounds(const Quad& quad);

// False for an empty rectangle. True when every corner of `rect` lies on the
// same side of every edge of the convex quad; sides closer than
// GeometryTolerance are not counted.
bool IsRectInsideConvexQuad(const QuadCorners& quad, const Rect& rect);

} // namespace mirzel
