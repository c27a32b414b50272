#include "math/PixelSnapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirzel {
namespace {

constexpr int64_t Lowest = std::numeric_limits<int32_t>::min();
constexpr int64_t Highest = std::numeric_limits<int32_t>::max();

// Converting a float outside the int32 range is undefined: clamp first.
int64_t ToPixel(float value)
{
    if (std::isnan(value))
        return 0;
    const double clamped = std::clamp(static_cast<double>(value), static_cast<double>(Lowest),
                                      static_cast<double>(Highest));
    return static_cast<int64_t>(clamped);
}

int32_t Extent(int64_t from, int64_t to)
{
    return static_cast<int32_t>(std::clamp(to - from, Lowest, Highest));
}

} // namespace

IntRect SnapRectToPixels(const Rect& r, uint32_t flags)
{
    const float right = r.X + r.Width;
    const float bottom = r.Y + r.Height;
    int64_t left64, top64, right64, bottom64;
    if (flags & SnapAllToNearest) {
        left64 = ToPixel(std::ceil(r.X - 0.5f));
        top64 = ToPixel(std::ceil(r.Y - 0.5f));
        right64 = ToPixel(std::ceil(right - 0.5f));
        bottom64 = ToPixel(std::ceil(bottom - 0.5f));
    } else {
        const float l = (flags & SnapNearestLeft) ? 0.0f : 1.0f;
        const float t = (flags & SnapNearestTop) ? 0.0f : 1.0f;
        const float rr = (flags & SnapNearestRight) ? 0.0f : 1.0f;
        const float b = (flags & SnapNearestBottom) ? 0.0f : 1.0f;
        left64 = ToPixel(std::floor(r.X + 0.5f - 0.5f * l));
        top64 = ToPixel(std::floor(r.Y + 0.5f - 0.5f * t));
        right64 = ToPixel(std::ceil(right - 0.5f + 0.5f * rr));
        bottom64 = ToPixel(std::ceil(bottom - 0.5f + 0.5f * b));
    }
    return IntRect{static_cast<int32_t>(left64), static_cast<int32_t>(top64), Extent(left64, right64),
                   Extent(top64, bottom64)};
}

} // namespace mirzel
