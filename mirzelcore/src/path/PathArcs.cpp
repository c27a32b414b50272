/*
 * Builds circular arcs as chains of cubics and finds the arc that rounds a corner. ComputeArc
 * gives the sweep its sign by direction, splits it into segments of about a quarter turn and sets
 * control arms from each segment's angle. ComputeTangentArc gives a center and angles in the form
 * ComputeArc takes, or LineOnly.
 */
#include "path/PathArcs.h"

#include <algorithm>
#include <cmath>

namespace mirzel::PathArcs {
namespace {

// Single-precision constants: hashes of arcs depend on their exact values.
constexpr float TwoPi = 6.2831855f;
constexpr float HalfPi = 1.5707964f;
constexpr float FourThirds = 1.3333334f;
// Below this half-segment angle the control arm length is 0.
constexpr float FlatHalfAngle = 0.001f;

// If any of these limits fails in ComputeTangentArc, the result is LineOnly; CoincidentSquared is
// compared with squared lengths, so points closer than 0.01 count as coinciding.
constexpr float CoincidentSquared = 1e-4f;
constexpr float CollinearDistance = 1e-4f;
constexpr float MinimumRadius = 0.01f;
constexpr float MaximumTangentRatio = 10000.0f;

float Dot(Vec2 a, Vec2 b)
{
    return a.X * b.X + a.Y * b.Y;
}

Vec2 Plus(Vec2 a, Vec2 b)
{
    return Vec2{a.X + b.X, a.Y + b.Y};
}

Vec2 Minus(Vec2 a, Vec2 b)
{
    return Vec2{a.X - b.X, a.Y - b.Y};
}

float Length(Vec2 a)
{
    return std::sqrt(Dot(a, a));
}

float DistanceToSegment(Vec2 point, Vec2 start, Vec2 end)
{
    const Vec2 along = Minus(end, start);
    const float d = Dot(Minus(point, start), along) / Dot(along, along);
    if (d < 0.0f)
        return Length(Minus(point, start));
    if (d > 1.0f)
        return Length(Minus(point, end));
    return Length(Vec2{point.X - start.X - d * along.X, point.Y - start.Y - d * along.Y});
}

uint32_t SegmentCount(float sweep)
{
    // Clamped before the conversion so that a NaN sweep stays defined.
    const float rounded = std::fabs(sweep) / HalfPi + 0.5f;
    // Rounds to the nearest count of quarter turns: a half turn gives 2.5 and so 2 segments, a
    // full turn 4.5 and so 4.
    if (rounded >= float(MaxArcSegments))
        return MaxArcSegments;
    return rounded >= 1.0f ? uint32_t(rounded) : 1u;
}

} // namespace

ArcGeometry ComputeArc(Vec2 center, float radius, float startAngle, float endAngle, bool anticlockwise)
{
    // The sweep ends within a full turn, zero or negative when anticlockwise and zero or positive
    // otherwise: going from 0 to 3π/2 anticlockwise gives 3π/2 - 2π = -π/2.
    float sweep = endAngle - startAngle;
    if (anticlockwise) {
        if (std::fabs(sweep) >= TwoPi)
            sweep = -TwoPi;
        else
            while (sweep > 0.0f)
                sweep -= TwoPi;
    } else {
        if (std::fabs(sweep) >= TwoPi)
            sweep = TwoPi;
        else
            while (sweep < 0.0f)
                sweep += TwoPi;
    }

    ArcGeometry arc;
    arc.SegmentCount = SegmentCount(sweep);
    const float n = float(arc.SegmentCount);
    const float halfAngle = sweep / n / 2.0f;
    float arm = 0.0f;
    // The arm is 4/3·tan(h/2) per unit radius, written with cos and sin of h: a quarter-turn
    // segment has h = π/4 and an arm of about 0.5523. Near h = 0 the quotient approaches 0/0, so
    // flat segments get a zero arm.
    if (std::fabs(halfAngle) > FlatHalfAngle)
        arm = std::fabs(FourThirds * (1.0f - std::cos(halfAngle)) / std::sin(halfAngle));
    if (anticlockwise)
        arm = -arm;

    Vec2 previousPoint;
    Vec2 previousTangent;
    for (uint32_t i = 0; i <= arc.SegmentCount; ++i) {
        // Each angle is computed from the start rather than by adding steps, so rounding does not
        // build up along the arc.
        const float theta = startAngle + sweep * float(i) / n;
        const float cosTheta = std::cos(theta);
        const float sinTheta = std::sin(theta);
        const Vec2 point{center.X + radius * cosTheta, center.Y + radius * sinTheta};
        const Vec2 tangent{radius * arm * -sinTheta, radius * arm * cosTheta};
        if (i == 0)
            arc.Start = point;
        else
            arc.Segments[i - 1] = ArcCubic{Plus(previousPoint, previousTangent), Minus(point, tangent), point};
        previousPoint = point;
        previousTangent = tangent;
    }
    return arc;
}

TangentArc ComputeTangentArc(Vec2 from, Vec2 corner, Vec2 to, float radius)
{
    TangentArc result;
    const Vec2 toFrom = Minus(from, corner);
    const Vec2 toTo = Minus(to, corner);
    if (Dot(toFrom, toFrom) < CoincidentSquared || Dot(toTo, toTo) < CoincidentSquared
        || DistanceToSegment(corner, from, to) < CollinearDistance || !(radius >= MinimumRadius))
        return result;

    const float fromLength = Length(toFrom);
    const float toLength = Length(toTo);
    const Vec2 u{toFrom.X / fromLength, toFrom.Y / fromLength};
    const Vec2 v{toTo.X / toLength, toTo.Y / toLength};
    // Nearly collinear unit vectors can give a product just past 1.
    const float cosine = std::clamp(Dot(u, v), -1.0f, 1.0f);
    // The tangent points lie r/tan(θ/2) from the corner, θ being the angle between the legs: a
    // right angle with radius 10 puts them 10 units along each leg.
    const float halfTangent = std::tan(std::acos(cosine) / 2.0f);
    const float distance = radius / halfTangent;
    if (distance > MaximumTangentRatio)
        return result;

    const Vec2 tangentPoint{corner.X + distance * u.X, corner.Y + distance * u.Y};
    // Its sign tells which way the path turns, and so on which side of the `from` leg the center
    // lies.
    const float side = v.X * u.Y - v.Y * u.X;
    result.LineOnly = false;
    if (side > 0.0f) {
        result.Center = Vec2{tangentPoint.X + radius * u.Y, tangentPoint.Y + radius * -u.X};
        result.StartAngle = std::atan2(u.X, -u.Y);
        result.EndAngle = std::atan2(-v.X, v.Y);
        result.Anticlockwise = false;
    } else {
        result.Center = Vec2{tangentPoint.X + radius * -u.Y, tangentPoint.Y + radius * u.X};
        result.StartAngle = std::atan2(-u.X, u.Y);
        result.EndAngle = std::atan2(v.X, -v.Y);
        result.Anticlockwise = true;
    }
    return result;
}

} // namespace mirzel::PathArcs
