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

#if defined(__SSE2__)
namespace detail {

// ScaleTranslateSnappedBounds of the rectangle with (x, y) and (width,
// height) in the low lanes of `origin` and `extent`, at depth `z`.
inline bool ScaleTranslateSnappedPairs(__m128 origin, __m128 extent, float z, const ScaleTranslateTerms& terms,
                                       Rect& out)
{
    // Depth first: a depth that is not finite (as it is for every z that is
    // not, the terms being finite) or that the clamp would change, and a zero
    // depth whose sign the corners decide, go the general way.
    const float depth = terms.DepthScale * z + terms.DepthTranslate;
    if (!(std::fabs(depth) <= RectBoundsLimit) || (depth == 0.0f && terms.NegativeDepthTranslate))
        return false;
    const __m128 corners = _mm_movelh_ps(origin, _mm_add_ps(origin, extent));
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
    // Stored as (x, y, z, width) and height, the way a Rect is copied, so
    // that a copy or a read of a field right after finds whole stores.
    const __m128 extents = _mm_cvtpd_ps(snapped.Extent);
    const __m128 depthWidth = _mm_unpacklo_ps(_mm_set_ss(depth), extents); // z, width, 0, height
    _mm_storeu_ps(&out.X, _mm_movelh_ps(_mm_cvtpd_ps(snapped.Origin), depthWidth));
    _mm_store_ss(&out.Height, _mm_shuffle_ps(extents, extents, _MM_SHUFFLE(1, 1, 1, 1)));
    return true;
}

} // namespace detail
#endif

// What SnapRectToPixels(bounds, 0) makes of ScaleTranslateRectBoundsOf(r, m)
// = bounds, as {float(x), float(y), bounds.Z, float(width), float(height)},
// for the matrix `terms` were prepared from: true and `out` set then. False,
// nothing set, where the general steps must decide: a rectangle that is not
// finite, edges at or beyond 2^29 in magnitude, a span that float rounding
// leaves short of its far edge, a depth of zero whose sign comes from the
// corners, and builds without SSE2.
//
// The rectangle is given by its (x, y) and (width, height) pairs, each two
// adjacent floats, as rectangles and records hold them: read in one step
// each, so they should not have been written just before in smaller parts.
inline bool ScaleTranslateSnappedBounds(const float* xy, const float* wh, float z, const ScaleTranslateTerms& terms,
                                        Rect& out)
{
#if defined(__SSE2__)
    return detail::ScaleTranslateSnappedPairs(simd::LoadFloatPair(xy), simd::LoadFloatPair(wh), z, terms, out);
#else
    (void)xy;
    (void)wh;
    (void)z;
    (void)terms;
    (void)out;
    return false;
#endif
}

inline bool ScaleTranslateSnappedBounds(const Rect& r, const ScaleTranslateTerms& terms, Rect& out)
{
    return ScaleTranslateSnappedBounds(&r.X, &r.Width, r.Z, terms, out);
}

// The same for the box {cx - r, cy - r, z, 2r, 2r} of a circle whose centre
// (cx, cy) is two adjacent floats.
inline bool ScaleTranslateSnappedCircleBounds(const float* center, float radius, float z,
                                              const ScaleTranslateTerms& terms, Rect& out)
{
#if defined(__SSE2__)
    const __m128 r = _mm_set1_ps(radius);
    return detail::ScaleTranslateSnappedPairs(_mm_sub_ps(simd::LoadFloatPair(center), r),
                                              _mm_mul_ps(_mm_set1_ps(2.0f), r), z, terms, out);
#else
    (void)center;
    (void)radius;
    (void)z;
    (void)terms;
    (void)out;
    return false;
#endif
}

} // namespace mirzel
