#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>

// The rounding of SnapRectToPixels on pairs of doubles, for the snapping
// paths that take two edges at a time. Every step is the scalar
// arithmetic's, lane by lane, so the results are the same integers.

namespace mirzel::simd {

// Two adjacent floats into the low lanes; the upper lanes are zero.
inline __m128 LoadFloatPair(const float* pair)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)));
}

inline void StoreFloatPair(float* pair, __m128 values)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pair), _mm_castps_si128(values));
}

// NaN becomes 0 and every other value is clamped to the int32 range: the
// truncating conversion is then exact after one correction, and floor or
// ceil of a clamped value is the clamped floor or ceil.
inline __m128d ToPixelRange(__m128d v)
{
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    v = _mm_max_pd(v, _mm_set1_pd(-2147483648.0));
    return _mm_min_pd(v, _mm_set1_pd(2147483647.0));
}

inline __m128d Truncated(__m128d v)
{
    return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
}

// Whole-pixel floor of both lanes, as doubles in the int32 range.
inline __m128d FloorToPixels(__m128d v)
{
    v = ToPixelRange(v);
    const __m128d t = Truncated(v);
    return _mm_sub_pd(t, _mm_and_pd(_mm_cmplt_pd(v, t), _mm_set1_pd(1.0)));
}

inline __m128d CeilToPixels(__m128d v)
{
    v = ToPixelRange(v);
    const __m128d t = Truncated(v);
    return _mm_add_pd(t, _mm_and_pd(_mm_cmplt_pd(t, v), _mm_set1_pd(1.0)));
}

// Far minus near edge, clamped to the int32 range; exact, as both are whole
// numbers below 2^31 in magnitude.
inline __m128d PixelExtents(__m128d nearEdges, __m128d farEdges)
{
    const __m128d extent = _mm_sub_pd(farEdges, nearEdges);
    return _mm_min_pd(_mm_max_pd(extent, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
}

// The snapped (left, top) and (width, height) of the edges (x, y) and
// (right, bottom) for SnapRectToPixels' flags.
struct SnappedPairs {
    __m128d Origin;
    __m128d Extent;
};

inline SnappedPairs SnapEdgePairs(__m128d nearEdges, __m128d farEdges, uint32_t flags)
{
    const __m128d half = _mm_set1_pd(0.5);
    __m128d low, high;
    if (flags & 0x1) {
        low = CeilToPixels(_mm_sub_pd(nearEdges, half));
        high = CeilToPixels(_mm_sub_pd(farEdges, half));
    } else {
        // x + 0.5 - 0.5·l and right - 0.5 + 0.5·r in the scalar order: an
        // outward edge takes the half away again, a nearest one keeps it.
        // _mm_set_pd takes the high lane (y) first.
        const __m128d nearOffsets = _mm_set_pd((flags & 0x8) ? 0.0 : 0.5, (flags & 0x10) ? 0.0 : 0.5);
        const __m128d farOffsets = _mm_set_pd((flags & 0x4) ? 0.0 : 0.5, (flags & 0x20) ? 0.0 : 0.5);
        low = FloorToPixels(_mm_sub_pd(_mm_add_pd(nearEdges, half), nearOffsets));
        high = CeilToPixels(_mm_add_pd(_mm_sub_pd(farEdges, half), farOffsets));
    }
    return SnappedPairs{low, PixelExtents(low, high)};
}

// Below this magnitude an origin and its extent, and their sum, stay well
// inside the int32 range: no clamping is needed.
inline constexpr float SmallPixelCoordinate = 536870912.0f; // 2^29

// The outward snap (flags 0) of edges given as float pairs (x, y) and
// (width, height) in the low lanes, the far edges summed in double, for
// values below SmallPixelCoordinate in magnitude (finite, so no NaN):
// SnapEdgePairs without its clamping, which changes none of them.
inline SnappedPairs SnapSmallOutward(__m128 origin, __m128 extent)
{
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d nearEdges = _mm_cvtps_pd(origin);
    const __m128d farEdges = _mm_add_pd(nearEdges, _mm_cvtps_pd(extent));
    // The half pixel goes on and comes off again as in the scalar steps:
    // for a tiny edge the sum is inexact, and its rounding decides the pixel.
    const __m128d low = _mm_sub_pd(_mm_add_pd(nearEdges, half), half);
    const __m128d high = _mm_add_pd(_mm_sub_pd(farEdges, half), half);
    const __m128d lowTruncated = Truncated(low);
    const __m128d highTruncated = Truncated(high);
    const __m128d floors = _mm_sub_pd(lowTruncated, _mm_and_pd(_mm_cmplt_pd(low, lowTruncated), one));
    const __m128d ceils = _mm_add_pd(highTruncated, _mm_and_pd(_mm_cmplt_pd(highTruncated, high), one));
    return SnappedPairs{floors, _mm_sub_pd(ceils, floors)};
}

} // namespace mirzel::simd

#endif
