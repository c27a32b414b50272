#pragma once

#include <cmath>

namespace mirzel {

// A point, vector or size.
struct Vec2 {
    float X = 0.0f;
    float Y = 0.0f;
};

// An axis-aligned rectangle at depth Z.
struct Rect {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
};

// A 4x4 matrix in row order, applied to column vectors: the translation is in
// M[3], M[7] and M[11].
struct Matrix4 {
    float M[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    // Rotation about z by `radians`: (cos, -sin) in the first row, (sin, cos) in the second.
    static Matrix4 MakeRotationZ(float radians)
    {
        Matrix4 m;
        m.M[0] = std::cos(radians);
        m.M[1] = -std::sin(radians);
        m.M[4] = std::sin(radians);
        m.M[5] = std::cos(radians);
        return m;
    }
    // x' = x + tan(ax) y, y' = tan(ay) x + y.
    static Matrix4 MakeSkew(float ax, float ay)
    {
        Matrix4 m;
        m.M[1] = std::tan(ax);
        m.M[4] = std::tan(ay);
        return m;
    }
};

static_assert(sizeof(Vec2) == 8 && sizeof(Rect) == 20 && sizeof(Matrix4) == 64);

} // namespace mirzel
