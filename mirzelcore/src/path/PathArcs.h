#pragma once

#include <mirzel/GeometryTypes.h>

#include <cstdint>

// Geometry of circular arcs as chains of cubics; the path appends what these
// compute.
namespace mirzel::PathArcs {

constexpr uint32_t MaxArcSegments = 5;

struct ArcCubic {
    Vec2 Control1;
    Vec2 Control2;
    Vec2 End;
};

struct ArcGeometry {
    Vec2 Start;
    uint32_t SegmentCount = 0;
    ArcCubic Segments[MaxArcSegments];
};

// The arc around `center` from `startAngle` toward `endAngle`, decreasing the
// angle when `anticlockwise`. A sweep of a full turn or more is one full turn.
// Each segment spans at most about a quarter turn.
ArcGeometry ComputeArc(Vec2 center, float radius, float startAngle, float endAngle, bool anticlockwise);

// Where an arc tangent to the lines from -> corner and corner -> to with
// `radius` lies. LineOnly when the corner cannot be rounded (coinciding or
// collinear points, a tiny or NaN radius, a nearly straight corner): the
// caller then draws a line to `corner`.
struct TangentArc {
    bool LineOnly = true;
    Vec2 Center;
    float StartAngle = 0.0f;
    float EndAngle = 0.0f;
    bool Anticlockwise = false;
};

TangentArc ComputeTangentArc(Vec2 from, Vec2 corner, Vec2 to, float radius);

} // namespace mirzel::PathArcs
