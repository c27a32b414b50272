#include "math/PixelSnapping.h"

#include "math/PixelSnappingSimd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirzel {
namespace {

constexpr int64_t Lowest = std::numeric_limits<int32_t>::min();
constexpr int64_t Highest = std::numeric_limits<int32_t>::max();

// Converting a value outside the int32 range is undefined: clamp first.
int64_t ToPixel(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int64_t>(std::clamp(value, static_cast<double>(Lowest), static_cast<double>(Highest)));
}

// floor and ceil straight to a pixel. Inside the int32 range the truncating
// conversion and one correction give the same integer as std::floor/ceil,
// without their rounding sequence; NaN and far values take the general path.
constexpr double FastLow = double(Lowest);
constexpr double FastHigh = double(Highest);

int64_t FloorToPixel(double value)
{
    if (value > FastLow && value < FastHigh) {
        const int64_t truncated = static_cast<int64_t>(value);
        return double(truncated) > value ? truncated - 1 : truncated;
    }
    return ToPixel(std::floor(value));
}

int64_t CeilToPixel(double value)
{
    if (value > FastLow && value < FastHigh) {
        const int64_t truncated = static_cast<int64_t>(value);
        return double(truncated) < value ? truncated + 1 : truncated;
    }
    return ToPixel(std::ceil(value));
}

int32_t Extent(int64_t from, int64_t to)
{
    return static_cast<int32_t>(std::clamp(to - from, Lowest, Highest));
}

} // namespace

// The sums and half-pixel offsets are taken in double: in float, x - 0.5 and
// x + w round to the nearest float once x passes 2^23, which moves edges by a
// pixel before ceil or floor sees them.
IntRect SnapRectToPixelsScalar(const Rect& r, uint32_t flags)
{
    const double x = double(r.X);
    const double y = double(r.Y);
    const double right = x + double(r.Width);
    const double bottom = y + double(r.Height);
    int64_t left64, top64, right64, bottom64;
    if (flags & SnapAllToNearest) {
        left64 = CeilToPixel(x - 0.5);
        top64 = CeilToPixel(y - 0.5);
        right64 = CeilToPixel(right - 0.5);
        bottom64 = CeilToPixel(bottom - 0.5);
    } else {
        const double l = (flags & SnapNearestLeft) ? 0.0 : 1.0;
        const double t = (flags & SnapNearestTop) ? 0.0 : 1.0;
        const double rr = (flags & SnapNearestRight) ? 0.0 : 1.0;
        const double b = (flags & SnapNearestBottom) ? 0.0 : 1.0;
        left64 = FloorToPixel(x + 0.5 - 0.5 * l);
        top64 = FloorToPixel(y + 0.5 - 0.5 * t);
        right64 = CeilToPixel(right - 0.5 + 0.5 * rr);
        bottom64 = CeilToPixel(bottom - 0.5 + 0.5 * b);
    }
    return IntRect{static_cast<int32_t>(left64), static_cast<int32_t>(top64), Extent(left64, right64),
                   Extent(top64, bottom64)};
}

IntRect SnapRectToPixels(const Rect& r, uint32_t flags)
{
#if defined(__SSE2__)
    // (x, y) and (width, height) are adjacent pairs: one unaligned 8-byte load each.
    const __m128d nearEdges = _mm_cvtps_pd(simd::LoadFloatPair(&r.X));
    const __m128d farEdges = _mm_add_pd(nearEdges, _mm_cvtps_pd(simd::LoadFloatPair(&r.Width)));
    const simd::SnappedPairs snapped = simd::SnapEdgePairs(nearEdges, farEdges, flags);
    IntRect out;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out),
                     _mm_unpacklo_epi64(_mm_cvttpd_epi32(snapped.Origin), _mm_cvttpd_epi32(snapped.Extent)));
    return out;
#else
    return SnapRectToPixelsScalar(r, flags);
#endif
}

} // namespace mirzel
