/*
 * Gives math tests a quiet NaN and a default Matrix4 with x, y and z written into elements 3, 7
 * and 11.
 */
#pragma once

#include "math/Matrix4.h"

#include <limits>

namespace mirzel {

inline constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

inline Matrix4 Translation(float x, float y, float z = 0.0f)
{
    Matrix4 m;
    m.M[3] = x;
    m.M[7] = y;
    m.M[11] = z;
    return m;
}

} // namespace mirzel
