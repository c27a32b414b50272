#pragma once

#include "math/Tolerances.h"

#include <mirzel/GeometryTypes.h>

#include <cmath>

namespace mirzel {

// Both components within GeometryTolerance of each other.
inline bool NearlyEqualFloat2(Vec2 a, Vec2 b)
{
    return std::fabs(a.X - b.X) <= GeometryTolerance && std::fabs(a.Y - b.Y) <= GeometryTolerance;
}

// Exact equality of both components; a NaN component makes them unequal, and -0 equals +0.
inline bool Vec2Equal(Vec2 a, Vec2 b)
{
    return a.X == b.X && a.Y == b.Y;
}

} // namespace mirzel
