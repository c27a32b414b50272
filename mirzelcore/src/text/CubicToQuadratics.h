#pragma once

#include "memory/MemorySources.h"

#include <mirzel/GeometryTypes.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// Point lists of the outline conversion live in the calling thread's
// secondary arena and are released with it.
using OutlinePointList = pyq::dyn_array_vector<Vec2, SecondaryArenaMemory>;

// The real roots of a polynomial of degree three or less, in the order the
// solver finds them.
struct PolynomialRoots {
    float Values[3] = {};
    uint32_t Count = 0;
};

// a t^2 + b t + c = 0; a degenerate equation (a = b = 0) has no root.
PolynomialRoots SolveQuadratic(float a, float b, float c);
// a t^3 + b t^2 + c t + d = 0, by the trigonometric / Cardano forms about the
// inflection point; a = 0 falls back to the quadratic.
PolynomialRoots SolveCubic(float a, float b, float c, float d);

// Distance from `point` to the quadratic (start, control, end).
float DistanceToQuadratic(Vec2 start, Vec2 control, Vec2 end, Vec2 point);

// Replaces the cubic (p0, p1, p2, p3) by quadratics that stay within
// `tolerance` of it, split at its inflections, at most 8 per inflection-free
// span. Appends to `points` the start point followed by one (control, end)
// pair per quadratic. False only when the arena fails.
bool CubicToQuadratics(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float tolerance, OutlinePointList& points);

} // namespace mirzel
