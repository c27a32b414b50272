#pragma once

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
};

static_assert(sizeof(Vec2) == 8 && sizeof(Rect) == 20 && sizeof(Matrix4) == 64);

} // namespace mirzel
