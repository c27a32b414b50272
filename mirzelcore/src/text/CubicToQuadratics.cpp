/*
 * Approximates a cubic Bezier by chains of quadratic Beziers. CubicToQuadratics finds the cubic's
 * inflection parameters as roots of a quadratic in t and splits the curve there with de Casteljau
 * steps. Each inflection-free piece goes to ApproximateCubicSpan, which tries 1 to 8
 * equal-parameter quadratics fitted by tangent intersection until sampled distances from
 * DistanceToQuadratic stay within tolerance. DistanceToQuadratic relies on SolveCubic, which falls
 * back to SolveQuadratic.
 */
#include "text/CubicToQuadratics.h"

#include <cmath>

namespace mirzel {

namespace {

constexpr uint32_t MaxSpanCount = 8;

Vec2 Add(Vec2 a, Vec2 b) { return {a.X + b.X, a.Y + b.Y}; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.X - b.X, a.Y - b.Y}; }
Vec2 Scale(Vec2 a, float s) { return {a.X * s, a.Y * s}; }
float Dot(Vec2 a, Vec2 b) { return a.X * b.X + a.Y * b.Y; }
Vec2 Lerp(Vec2 a, Vec2 b, float t) { return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t}; }

// The sign-keeping cube root, as a power so that its rounding is the one the
// fixtures were made with.
float SignedCubeRoot(float x)
{
    return x < 0.0f ? -std::pow(-x, 0.33333334f) : std::pow(x, 0.33333334f);
}

struct Cubic {
    Vec2 P[4];
};

// The cubic in power form: ((K3 t + K2) t + K1) t + K0.
struct PowerCubic {
    Vec2 K3, K2, K1, K0;

    explicit PowerCubic(const Cubic& c)
        : K3(Add(Scale(Sub(c.P[1], c.P[2]), 3.0f), Sub(c.P[3], c.P[0]))),
          K2(Sub(Scale(Add(c.P[2], c.P[0]), 3.0f), Scale(c.P[1], 6.0f))), K1(Scale(Sub(c.P[1], c.P[0]), 3.0f)),
          K0(c.P[0])
    {
    }

    Vec2 At(float t) const
    {
        return {((K3.X * t + K2.X) * t + K1.X) * t + K0.X, ((K3.Y * t + K2.Y) * t + K1.Y) * t + K0.Y};
    }
    Vec2 DerivativeAt(float t) const
    {
        return {(3.0f * K3.X * t + 2.0f * K2.X) * t + K1.X, (3.0f * K3.Y * t + 2.0f * K2.Y) * t + K1.Y};
    }
};

struct Quadratic {
    Vec2 Start, Control, End;
};

// The control point is where the tangent lines at the span's two ends cross, found by Cramer's
// rule with k, the cross product of the tangents. When |k| is below tolerance the tangents are
// nearly parallel, so the chord midpoint is used instead and the span becomes a straight segment.
Quadratic FitQuadraticToSpan(const PowerCubic& curve, float t0, float t1, float tolerance)
{
    const Vec2 s = curve.At(t0);
    const Vec2 e = curve.At(t1);
    const Vec2 d0 = curve.DerivativeAt(t0);
    const Vec2 d1 = curve.DerivativeAt(t1);
    const float k = d0.Y * d1.X - d1.Y * d0.X;
    if (std::fabs(k) < tolerance)
        return {s, Lerp(s, e, 0.5f), e};
    const float w = e.Y * d1.X - e.X * d1.Y;
    const float v = s.X * d0.Y - s.Y * d0.X;
    return {s, {(w * d0.X + v * d1.X) / k, (w * d0.Y + v * d1.Y) / k}, e};
}

// Quadratic i is checked only over its own span [i/n, (i+1)/n], at interior samples a tenth of the
// span apart. The ends are skipped because the quadratic passes through them.
bool SpansWithinTolerance(const PowerCubic& curve, const Quadratic* quadratics, uint32_t n, float tolerance)
{
    for (uint32_t i = 0; i < n; ++i) {
        const float t0 = float(i) / float(n);
        const float t1 = float(i + 1) / float(n);
        const float h = (t1 - t0) / 10.0f;
        const Quadratic& q = quadratics[i];
        for (float t = t0 + h; t < t1 - h; t += h) {
            if (DistanceToQuadratic(q.Start, q.Control, q.End, curve.At(t)) > tolerance)
                return false;
        }
    }
    return true;
}

// Appends the start point and the quadratics of one inflection-free piece.
bool ApproximateCubicSpan(const Cubic& cubic, float tolerance, OutlinePointList& points)
{
    const PowerCubic curve(cubic);
    Quadratic quadratics[MaxSpanCount];
    // n is the number of equal spans tried; at 8 the fit is kept whatever its error.
    uint32_t n = 1;
    for (;; ++n) {
        const float step = 1.0f / float(n);
        uint32_t count = 0;
        // The count cap holds the writes to the array even if accumulating start overshoots by
        // rounding.
        for (float start = 0.0f; start < 1.0f && count < MaxSpanCount; start += step)
            quadratics[count++] = FitQuadraticToSpan(curve, start, start + step, tolerance);
        if (n == MaxSpanCount)
            break;
        // A single quadratic whose control point lies behind either end's handle (a negative dot
        // product with P1 - P0 or P2 - P3) skips the distance check and moves straight to two
        // spans.
        if (n == 1) {
            const Vec2 q = quadratics[0].Control;
            if (Dot(Sub(q, cubic.P[0]), Sub(cubic.P[1], cubic.P[0])) < 0.0f ||
                Dot(Sub(q, cubic.P[3]), Sub(cubic.P[2], cubic.P[3])) < 0.0f)
                continue;
        }
        if (SpansWithinTolerance(curve, quadratics, n, tolerance))
            break;
    }
    // A span count n yields 2n + 1 points, e.g. 5 for n = 2. Reserving first means a failing arena
    // is reported before anything is appended.
    if (!points.Reserve(2 * n + 1))
        return false;
    points.PushBack(quadratics[0].Start);
    for (uint32_t i = 0; i < n; ++i) {
        points.PushBack(quadratics[i].Control);
        points.PushBack(quadratics[i].End);
    }
    return true;
}

// One de Casteljau step: first covers [0, t] of c and second covers [t, 1], and both share the
// point s.
void SplitCubic(const Cubic& c, float t, Cubic& first, Cubic& second)
{
    const Vec2 q0 = Lerp(c.P[0], c.P[1], t);
    const Vec2 q1 = Lerp(c.P[1], c.P[2], t);
    const Vec2 q2 = Lerp(c.P[2], c.P[3], t);
    const Vec2 r0 = Lerp(q0, q1, t);
    const Vec2 r1 = Lerp(q1, q2, t);
    const Vec2 s = Lerp(r0, r1, t);
    first = {{c.P[0], q0, r0, s}};
    second = {{s, r1, q2, c.P[3]}};
}

} // namespace

// For a != 0 the root with -b - sqrt(delta) in its numerator is stored first. With a = 0 the
// equation is linear, and with b = 0 as well no root is returned even when c is 0.
PolynomialRoots SolveQuadratic(float a, float b, float c)
{
    PolynomialRoots roots;
    if (a != 0.0f) {
        const float delta = b * b - 4.0f * a * c;
        if (delta < 0.0f)
            return roots;
        if (delta == 0.0f) {
            roots.Values[roots.Count++] = -b / (2.0f * a);
            return roots;
        }
        const float root = std::sqrt(delta);
        roots.Values[roots.Count++] = (-b - root) / (2.0f * a);
        roots.Values[roots.Count++] = (root - b) / (2.0f * a);
        return roots;
    }
    if (b != 0.0f)
        roots.Values[roots.Count++] = -c / b;
    return roots;
}

PolynomialRoots SolveCubic(float a, float b, float c, float d)
{
    if (a == 0.0f)
        return SolveQuadratic(b, c, d);
    PolynomialRoots roots;
    // The cubic is shifted to g = -b / 3a, where y is its value and e sets the spread of the other
    // roots. delta = y^2 - 4 a^2 e^3 picks the case: positive gives one real root by Cardano,
    // negative gives three by the trigonometric form, and zero gives a double root, stored once so
    // that Count is 2.
    const float e = (b * b - 3.0f * a * c) / (9.0f * a * a);
    const float g = -b / (3.0f * a);
    const float y = ((g * a + b) * g + c) * g + d;
    const float f = 4.0f * a * a * e * e * e;
    const float delta = y * y - f;
    if (delta > 0.0f) {
        const float root = std::sqrt(delta);
        roots.Values[roots.Count++] =
            g + SignedCubeRoot((root - y) / (2.0f * a)) + SignedCubeRoot((-y - root) / (2.0f * a));
    } else if (delta < 0.0f) {
        const float theta = std::acos(-y / std::sqrt(f));
        const float radius = 2.0f * std::sqrt(e);
        for (int k = 0; k < 3; ++k)
            roots.Values[roots.Count++] = g + radius * std::cos(theta / 3.0f + float(k) * 2.0943952f);
    } else {
        const float m = SignedCubeRoot(y / (2.0f * a));
        roots.Values[roots.Count++] = g - 2.0f * m;
        roots.Values[roots.Count++] = g + m;
    }
    return roots;
}

float DistanceToQuadratic(Vec2 start, Vec2 control, Vec2 end, Vec2 point)
{
    // The quadratic is rewritten as a t^2 + b t + start, so with d = start - point the offset to
    // point is a t^2 + b t + d. The cubic solved is half the derivative of the offset's squared
    // length.
    const Vec2 a = Add(Sub(start, Scale(control, 2.0f)), end);
    const Vec2 b = Scale(Sub(control, start), 2.0f);
    const Vec2 d = Sub(start, point);
    const PolynomialRoots roots =
        SolveCubic(2.0f * Dot(a, a), 3.0f * Dot(a, b), Dot(b, b) + 2.0f * Dot(a, d), Dot(b, d));
    // Candidates are both ends plus at most three interior roots, hence five slots. Roots outside
    // (0, 1) are dropped and the ends stand in for them.
    float candidates[5] = {0.0f, 1.0f};
    uint32_t count = 2;
    for (uint32_t i = 0; i < roots.Count; ++i) {
        if (roots.Values[i] > 0.0f && roots.Values[i] < 1.0f)
            candidates[count++] = roots.Values[i];
    }
    float best = INFINITY;
    for (uint32_t i = 0; i < count; ++i) {
        const float t = candidates[i];
        const Vec2 offset = {(a.X * t + b.X) * t + d.X, (a.Y * t + b.Y) * t + d.Y};
        best = std::fmin(best, std::sqrt(Dot(offset, offset)));
    }
    return best;
}

bool CubicToQuadratics(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float tolerance, OutlinePointList& points)
{
    const float a = p0.X, b = p0.Y, c = p1.X, d = p1.Y, e = p2.X, f = p2.Y, g = p3.X, h = p3.Y;
    // 1/18 of the cross product of the first and second derivatives.
    const float qa = (2 * b - 3 * d + h) * e - (b - 2 * d + f) * g + (d - 2 * f + h) * a - (b - 3 * f + 2 * h) * c;
    const float qb = 3 * (d - b) * e + (b - d) * g + (2 * b - 3 * f + h) * c - (2 * d - 3 * f + h) * a;
    const float qc = (d - f) * a + (b - d) * e + (f - b) * c;
    const PolynomialRoots roots = SolveQuadratic(qa, qb, qc);

    float inflections[2];
    uint32_t inflectionCount = 0;
    // Only roots strictly inside (tolerance, 1 - tolerance) split the curve, so tolerance also
    // serves as a margin on the parameter and inflections at or near the ends are ignored.
    for (uint32_t i = 0; i < roots.Count; ++i) {
        if (roots.Values[i] > tolerance && roots.Values[i] < 1.0f - tolerance)
            inflections[inflectionCount++] = roots.Values[i];
    }
    // SolveQuadratic's order depends on the sign of qa, so two inflections are sorted ascending
    // for the split loop.
    if (inflectionCount == 2 && inflections[1] < inflections[0]) {
        const float first = inflections[1];
        inflections[1] = inflections[0];
        inflections[0] = first;
    }

    Cubic remaining = {{p0, p1, p2, p3}};
    float previous = 0.0f;
    for (uint32_t i = 0; i < inflectionCount; ++i) {
        Cubic first, second;
        // remaining covers [previous, 1] of the original curve, so each inflection is rescaled to
        // it. Inflections 0.25 and 0.75 split first at 0.25, then at 1 - 0.25 / 0.75 = 0.667 of
        // the rest, which is 0.75 of the original.
        SplitCubic(remaining, 1.0f - (1.0f - inflections[i]) / (1.0f - previous), first, second);
        if (!ApproximateCubicSpan(first, tolerance, points))
            return false;
        // The next piece starts with the split point itself; the piece's own
        // end, evaluated from its power form, may differ from it by rounding.
        points.Resize(points.Size() - 1);
        remaining = second;
        previous = inflections[i];
    }
    return ApproximateCubicSpan(remaining, tolerance, points);
}

} // namespace mirzel
