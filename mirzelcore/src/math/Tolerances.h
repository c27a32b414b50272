#pragma once

#include <cmath>

namespace mirzel {

// Two geometric values closer than this count as equal; an area below it is empty.
inline constexpr float GeometryTolerance = 0.001f;

// Matrix terms and extents closer to 0 than this count as 0.
inline constexpr float ZeroTolerance = 1e-5f;

// Two values within GeometryTolerance of each other.
inline bool Near(float a, float b)
{
    return std::fabs(a - b) <= GeometryTolerance;
}

} // namespace mirzel
