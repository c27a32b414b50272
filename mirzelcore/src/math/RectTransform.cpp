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
        AddNumber(value);
    }

    // Add for a value known not to be NaN: no branch.
    void AddNumber(float value)
    {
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

// The span of two values known not to be NaN. Clamping keeps their order,
// so it is taken once per end; only a zero's sign may differ from adding
// them one by one.
Span EdgeSpan(float a, float b)
{
    Span span;
    span.Min = std::clamp(std::min(a, b), -Largest, Largest);
    span.Max = std::clamp(std::max(a, b), -Largest, Largest);
    return span;
}

// The projective row is (0, 0, 0, 1): no perspective divide.
bool IsAffine(const float* t)
{
    return t[12] == 0.0f && t[13] == 0.0f && t[14] == 0.0f && t[15] == 1.0f;
}

bool IsFinite(const Rect& r)
{
    return std::isfinite(r.X) && std::isfinite(r.X + r.Width) && std::isfinite(r.Y) && std::isfinite(r.Y + r.Height) &&
           std::isfinite(r.Z);
}

} // namespace

Rect TransformRectBounds(const Rect& r, const Matrix4& m)
{
    const float* t = m.M;
    const float corners[4][2] = {
        {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X, r.Y + r.Height}, {r.X + r.Width, r.Y + r.Height}};
    Span x, y, z;
    if (IsAffine(t) && IsFinite(r)) {
        // w' is exactly 1 for finite corners: the divisions change nothing.
        // The NaN test is taken once for all twelve values.
        float values[4][3];
        bool nan = false;
        for (int k = 0; k < 4; ++k) {
            const float cx = corners[k][0];
            const float cy = corners[k][1];
            values[k][0] = t[0] * cx + t[1] * cy + t[2] * r.Z + t[3];
            values[k][1] = t[4] * cx + t[5] * cy + t[6] * r.Z + t[7];
            values[k][2] = t[8] * cx + t[9] * cy + t[10] * r.Z + t[11];
            // A NaN makes the sum NaN, so one test covers the three.
            nan = nan || std::isnan(values[k][0] + values[k][1] + values[k][2]);
        }
        for (const auto& v : values) {
            if (nan) {
                x.Add(v[0]);
                y.Add(v[1]);
                z.Add(v[2]);
            } else {
                x.AddNumber(v[0]);
                y.AddNumber(v[1]);
                z.AddNumber(v[2]);
            }
        }
        return Rect{x.Min, y.Min, z.Min, x.Extent(), y.Extent()};
    }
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

bool IsFiniteScaleTranslate(const Matrix4& m)
{
    const float* t = m.M;
    // Zero times each term stays zero only when every term is finite (an
    // infinity or NaN makes it NaN): one test instead of one per term.
    const float finite = 0.0f * t[0] + 0.0f * t[3] + 0.0f * t[5] + 0.0f * t[7] + 0.0f * t[10] + 0.0f * t[11];
    return IsAffine(t) && t[1] == 0.0f && t[2] == 0.0f && t[4] == 0.0f && t[6] == 0.0f && t[8] == 0.0f &&
           t[9] == 0.0f && finite == 0.0f;
}

bool ScaleTranslateRectBounds(const Rect& r, const Matrix4& m, Rect& bounds)
{
    return IsFiniteScaleTranslate(m) && ScaleTranslateRectBoundsOf(r, m, bounds);
}

bool ScaleTranslateRectBoundsOf(const Rect& r, const Matrix4& m, Rect& bounds)
{
    const float* t = m.M;
    const float right = r.X + r.Width;
    const float bottom = r.Y + r.Height;
    if (0.0f * r.X + 0.0f * right + 0.0f * r.Y + 0.0f * bottom + 0.0f * r.Z != 0.0f)
        return false;
    // No NaN can arise: finite terms, and the zero terms add only zeros.
    const Span x = EdgeSpan(t[0] * r.X + t[3], t[0] * right + t[3]);
    const Span y = EdgeSpan(t[5] * r.Y + t[7], t[5] * bottom + t[7]);
    Span z;
    // z exactly as the general path forms it. The zero terms of x and y add
    // nothing to a non-zero value, and a zero sum ends +0 once the last term
    // is not -0; only then do the corners' zero signs matter.
    const float depth = t[10] * r.Z + t[11];
    if (depth != 0.0f || !std::signbit(t[11])) {
        z.AddNumber(depth);
    } else {
        const float corners[4][2] = {{r.X, r.Y}, {right, r.Y}, {r.X, bottom}, {right, bottom}};
        for (const auto& corner : corners)
            z.AddNumber(t[8] * corner[0] + t[9] * corner[1] + t[10] * r.Z + t[11]);
    }
    bounds = Rect{x.Min, y.Min, z.Min, x.Extent(), y.Extent()};
    return true;
}

Rect ExpandRect(const Rect& rect, Vec2 margin)
{
    return Rect{rect.X - margin.X, rect.Y - margin.Y, rect.Z, rect.Width + 2.0f * margin.X,
                rect.Height + 2.0f * margin.Y};
}

void TransformRectCorners(const Rect& rect, const Matrix4& m, Corner out[4])
{
    const float xs[4] = {rect.X, rect.X + rect.Width, rect.X + rect.Width, rect.X};
    const float ys[4] = {rect.Y, rect.Y, rect.Y + rect.Height, rect.Y + rect.Height};
    for (int i = 0; i < 4; ++i) {
        const float x = xs[i];
        const float y = ys[i];
        const float z = rect.Z;
        const float w = m.M[12] * x + m.M[13] * y + m.M[14] * z + m.M[15];
        if (w == 0.0f) {
            out[i] = Corner{0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        out[i] = Corner{(m.M[0] * x + m.M[1] * y + m.M[2] * z + m.M[3]) / w,
                        (m.M[4] * x + m.M[5] * y + m.M[6] * z + m.M[7]) / w,
                        (m.M[8] * x + m.M[9] * y + m.M[10] * z + m.M[11]) / w, w};
    }
}

} // namespace mirzel
