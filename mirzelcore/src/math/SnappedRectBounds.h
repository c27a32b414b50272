#pragma once

#include "math/Matrix4.h"
#include "math/PixelSnappingSimd.h"
#include "math/Rect.h"
#include "math/RectTransform.h"

#include <cmath>

// Bounds of a rectangle under a scale and translation, snapped outward to
// whole pixels, in one vector pass: the bounds pre-pass of every shape
// command. The general composition stays the reference and takes every case
// this path declines.

namespace mirzel {

// The terms of a matrix that passes IsFiniteScaleTranslate, laid out for
// ScaleTranslateSnappedBounds.
struct ScaleTranslateTerms {
    float Scale[4];     // sx, sy, sx, sy
    float Translate[4]; // tx, ty, tx, ty
    float DepthScale;
    float DepthTranslate;
    bool NegativeDepthTranslate; // sign bit of DepthTranslate
};

inline ScaleTranslateTerms PrepareScaleTranslate(const Matrix4& m)
{
    const float* t = m.M;
    return ScaleTranslateTerms{{t[0], t[5], t[0], t[5]}, {t[3], t[7], t[3], t[7]}, t[10], t[11], std::signbit(t[11])};
}

// What SnapRectToPixels(bounds, 0) makes of ScaleTranslateRectBoundsOf(r, m)
// = bounds, as {float(x), float(y), bounds.Z, float(width), float(height)},
// for the matrix `terms` were prepared from: true and `out` set then. False,
// nothing set, where the general steps must decide: a rectangle that is not
// finite, a span that float rounding leaves short of its far edge, a depth
// of zero whose sign comes from the corners, and builds without SSE2.
inline bool ScaleTranslateSnappedBounds(const Rect& r, const ScaleTranslateTerms& terms, Rect& out)
{
#if defined(__SSE2__)
    // Depth first: a depth that is not finite (as it is for every z that is
    // not, the terms being finite) or that the clamp would change, and a zero
    // depth whose sign the corners decide, go the general way.
    const float depth = terms.DepthScale * r.Z + terms.DepthTranslate;
    if (!(std::fabs(depth) <= RectBoundsLimit) || (depth == 0.0f && terms.NegativeDepthTranslate))
        return false;
    const __m128 origin = simd::LoadFloatPair(&r.X);
    const __m128 corners = _mm_movelh_ps(origin, _mm_add_ps(origin, simd::LoadFloatPair(&r.Width)));
    const __m128 mapped = _mm_add_ps(_mm_mul_ps(corners, _mm_loadu_ps(terms.Scale)), _mm_loadu_ps(terms.Translate));
    // Every mapped edge small (so no NaN or infinity among the corners or
    // the results, and neither clamp to RectBoundsLimit nor to the int32
    // range changes anything); anything else goes the general way.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), mapped);
    if (_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(simd::SmallPixelCoordinate))) != 0xF)
        return false;
    // std::min(near, far) and std::max(near, far), operand order included.
    const __m128 farEdges = _mm_movehl_ps(mapped, mapped);
    const __m128 low = _mm_min_ps(farEdges, mapped);
    const __m128 high = _mm_max_ps(farEdges, mapped);
    const __m128 span = _mm_sub_ps(high, low);
    if (_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(low, span), high)) & 0x3)
        return false;
    const simd::SnappedPairs snapped = simd::SnapSmallOutward(low, span);
    simd::StoreFloatPair(&out.X, _mm_cvtpd_ps(snapped.Origin));
    out.Z = depth;
    simd::StoreFloatPair(&out.Width, _mm_cvtpd_ps(snapped.Extent));
    return true;
#else
    (void)r;
    (void)terms;
    (void)out;
    return false;
#endif
}

} // namespace mirzel
