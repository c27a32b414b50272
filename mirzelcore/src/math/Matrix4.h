#pragma once

#include <mirzel/GeometryTypes.h>

#include <type_traits>

namespace mirzel {

// Matrix4 (row order, column vectors): x' = M[0]x + M[1]y + M[2]z + M[3], ...,
// w' = M[12]x + M[13]y + M[14]z + M[15].
static_assert(std::is_trivially_copyable_v<Matrix4>);

// True when every term other than the diagonal, the last one and the
// translation (M[1], M[2], M[4], M[6], M[8], M[9], M[12], M[13], M[14]) is
// within ZeroTolerance of 0.
bool IsScaleTranslate(const Matrix4& m);

// out = a x b, so that out applied to v equals a applied to (b applied to v).
// `out` may be `a` or `b`.
void MultiplyMatrix4x4(Matrix4& out, const Matrix4& a, const Matrix4& b);

// Lengths of the x and y parts of the first two columns: (sqrt(m00² + m10²),
// sqrt(m01² + m11²)). Not normalised by m33.
Vec2 GetMatrixScale(const Matrix4& m);

} // namespace mirzel
