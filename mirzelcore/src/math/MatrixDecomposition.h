#pragma once

#include <mirzel/GeometryTypes.h>

namespace mirzel {

// The 2D affine part of a matrix: x' = A x + C y + TranslateX,
// y' = B x + D y + TranslateY.
struct Affine2D {
    float A = 1.0f;
    float B = 0.0f;
    float C = 0.0f;
    float D = 1.0f;
    float TranslateX = 0.0f;
    float TranslateY = 0.0f;
};

// An affine transform as translate x rotate x skew x scale: the rotation in
// radians, the skew the tangent of the shear of the y axis toward x. A
// reflection shows as a negative ScaleY.
struct Decomposed2D {
    float TranslateX = 0.0f;
    float TranslateY = 0.0f;
    float Rotation = 0.0f;
    float Skew = 0.0f;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
};

// A 3D transform as perspective x translate x rotate x skew x scale. Skew
// holds the xy, xz and yz shears; Quaternion is x, y, z, w.
struct Decomposed3D {
    float Perspective[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
    float Translate[3] = {};
    float Quaternion[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
    float Skew[3] = {};
    float Scale[3] = { 1.0f, 1.0f, 1.0f };
};

// True when `m` maps the plane z = 0 affinely onto itself: terms 2, 6, 8, 9,
// 12, 13 and 14 within ZeroTolerance of 0 and term 15 within it of 1.
bool To2DAffine(const Matrix4& m, Affine2D& out);

// Always succeeds; a degenerate transform (no x axis) gives scale 0 and no
// rotation.
Decomposed2D Decompose2D(const Affine2D& affine);
// The identity in z; the inverse of Decompose2D.
Matrix4 Compose2D(const Decomposed2D& parts);
// Keeps every term of `original` but the 2D ones, which come from `parts`.
Matrix4 Recompose2D(const Matrix4& original, const Decomposed2D& parts);

// False for a matrix without a usable decomposition (term 15 zero, or a
// singular affine part); `out` is then unchanged.
bool Decompose(const Matrix4& m, Decomposed3D& out);
Matrix4 Compose(const Decomposed3D& parts);

// The adjugate over the determinant. A zero determinant gives the all-zero
// matrix and false.
bool Inverse(const Matrix4& m, Matrix4& out);

} // namespace mirzel
