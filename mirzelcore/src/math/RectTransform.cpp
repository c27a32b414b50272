#include "math/RectTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirzel {
namespace {

// Half the float range: the span between any two clamped values stays finite,
// so min + (max - min) reaches max even when an axis is opened completely.
constexpr float Largest = RectBoundsLimit;

// Least and greatest value seen on one axis, kept within +-Largest.
struct Span {
    float Min = Largest;
    float Max = -Largest;

    void Add(float value)
    {
        if (std::isnan(value)) {
            Min = -Largest;
            Max = Largest;
            return;
        }
        value = std::clamp(value, -Largest, Largest);
        Min = std::min(Min, value);
        Max = std::max(Max, value);
    }

    // Rounding of max - min may land below the true span; widen it by whole
    // steps until min + extent covers max, so no corner falls outside.
    float Extent() const
    {
        float extent = Max - Min;
        while (Min + extent < Max)
            extent = std::nextafter(extent, std::numeric_limits<float>::max());
        return extent;
    }
};

} // namespace

Rect TransformRectBounds(const Rect& r, const Matrix4& m)
{
    const float* t = m.M;
    const float corners[4][2] = {
        {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X, r.Y + r.Height}, {r.X + r.Width, r.Y + r.Height}};
    Span x, y, z;
    for (const auto& corner : corners) {
        const float cx = corner[0];
        const float cy = corner[1];
        const float w = t[12] * cx + t[13] * cy + t[14] * r.Z + t[15];
        x.Add((t[0] * cx + t[1] * cy + t[2] * r.Z + t[3]) / w);
        y.Add((t[4] * cx + t[5] * cy + t[6] * r.Z + t[7]) / w);
        z.Add((t[8] * cx + t[9] * cy + t[10] * r.Z + t[11]) / w);
    }
    return Rect{x.Min, y.Min, z.Min, x.Extent(), y.Extent()};
}

} // namespace mirzel
