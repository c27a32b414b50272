/*
 * Splits transforms into parts and builds them back. For 2D, To2DAffine checks that a Matrix4 is a
 * plain affine map in the plane, and Decompose2D turns it into translation, rotation, x scale, y
 * scale and skew. Compose2D and Recompose2D reverse that. For 3D, Decompose divides by M[15],
 * peels off a perspective row and reads the translation. It then orthonormalises the upper 3x3
 * columns into scales, three skews and a rotation stored as a quaternion, and Compose multiplies
 * these back in reverse order. Decompose uses Inverse, a cofactor inverse computed in double
 * precision.
 */
#include "math/MatrixDecomposition.h"

#include "math/Tolerances.h"

#include <cmath>
#include <initializer_list>

namespace mirzel {
namespace {

struct Vec3 {
    float X, Y, Z;
};

float Dot(Vec3 a, Vec3 b)
{
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

Vec3 Cross(Vec3 a, Vec3 b)
{
    return { a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X };
}

Vec3 Combine(Vec3 a, Vec3 b, float scaleB)
{
    return { a.X + b.X * scaleB, a.Y + b.Y * scaleB, a.Z + b.Z * scaleB };
}

Vec3 Scaled(Vec3 a, float factor)
{
    return { a.X * factor, a.Y * factor, a.Z * factor };
}

float Length(Vec3 a)
{
    return std::sqrt(Dot(a, a));
}

bool NearZero(float value)
{
    return std::fabs(value) <= ZeroTolerance;
}

// Column `j` of the upper 3x3 block.
Vec3 Column(const float* m, int j)
{
    // Row-ordered storage puts column j at offsets j, 4 + j and 8 + j.
    return { m[j], m[4 + j], m[8 + j] };
}

// Takes the branch with the largest square-root argument (a positive trace, otherwise the largest
// diagonal term) so s stays away from zero; q is ordered x, y, z, w. The identity has trace 3, so
// s = 0.25, w = 1 and x = y = z = 0.
void QuaternionFromRotation(const float r[3][3], float q[4])
{
    const float trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0.0f) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q[3] = 0.25f / s;
        q[0] = (r[2][1] - r[1][2]) * s;
        q[1] = (r[0][2] - r[2][0]) * s;
        q[2] = (r[1][0] - r[0][1]) * s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]);
        q[3] = (r[2][1] - r[1][2]) / s;
        q[0] = 0.25f * s;
        q[1] = (r[0][1] + r[1][0]) / s;
        q[2] = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]);
        q[3] = (r[0][2] - r[2][0]) / s;
        q[0] = (r[0][1] + r[1][0]) / s;
        q[1] = 0.25f * s;
        q[2] = (r[1][2] + r[2][1]) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]);
        q[3] = (r[1][0] - r[0][1]) / s;
        q[0] = (r[0][2] + r[2][0]) / s;
        q[1] = (r[1][2] + r[2][1]) / s;
        q[2] = 0.25f * s;
    }
}

void RotationFromQuaternion(const float q[4], float r[3][3])
{
    // Reads q in x, y, z, w order and assumes unit length.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - z * w);
    r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);
    r[2][1] = 2 * (y * z + x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

} // namespace

bool To2DAffine(const Matrix4& m, Affine2D& out)
{
    // M[10] and M[11] are not checked, so any z scale or z translation is dropped rather than
    // rejected.
    constexpr int OutOfPlane[] = { 2, 6, 8, 9, 12, 13, 14 };
    for (int index : OutOfPlane) {
        if (!NearZero(m.M[index]))
            return false;
    }
    // M[15] must be within tolerance of 1, because nothing here divides by it.
    if (!NearZero(m.M[15] - 1.0f))
        return false;
    // A and B take the first column (the image of the x axis), C and D take the second, and the
    // translation comes from M[3] and M[7].
    out = Affine2D{ m.M[0], m.M[4], m.M[1], m.M[5], m.M[3], m.M[7] };
    return true;
}

Decomposed2D Decompose2D(const Affine2D& affine)
{
    Decomposed2D parts;
    parts.TranslateX = affine.TranslateX;
    parts.TranslateY = affine.TranslateY;
    // The x scale is the length of the first column, and the rotation is that column's angle.
    const float scaleX = std::hypot(affine.A, affine.B);
    float cosine = 1.0f;
    float sine = 0.0f;
    // A zero first column leaves Rotation at its default and uses an unrotated frame (cosine 1,
    // sine 0).
    if (scaleX > 0.0f) {
        cosine = affine.A / scaleX;
        sine = affine.B / scaleX;
        parts.Rotation = std::atan2(sine, cosine);
    }
    parts.ScaleX = scaleX;
    // The y axis rotated back: (scaleY x skew, scaleY).
    const float alongX = affine.C * cosine + affine.D * sine;
    const float alongY = -affine.C * sine + affine.D * cosine;
    // ScaleY keeps its sign, so a reflection shows up as a negative ScaleY. Example: A = 2, B = 0,
    // C = 1, D = 3 gives ScaleX 2, Rotation 0, ScaleY 3 and Skew 1/3.
    parts.ScaleY = alongY;
    // A zero alongY gives zero skew instead of dividing by zero.
    parts.Skew = alongY != 0.0f ? alongX / alongY : 0.0f;
    return parts;
}

Matrix4 Compose2D(const Decomposed2D& parts)
{
    const float cosine = std::cos(parts.Rotation);
    const float sine = std::sin(parts.Rotation);
    Matrix4 m;
    // Only the six 2D entries are written. With the example above, M[1] = 3 × (1/3) = 1 and M[5] =
    // 3, which restores C and D.
    m.M[0] = parts.ScaleX * cosine;
    m.M[4] = parts.ScaleX * sine;
    m.M[1] = parts.ScaleY * (parts.Skew * cosine - sine);
    m.M[5] = parts.ScaleY * (parts.Skew * sine + cosine);
    m.M[3] = parts.TranslateX;
    m.M[7] = parts.TranslateY;
    return m;
}

bool Decompose(const Matrix4& m, Decomposed3D& out)
{
    // A near-zero M[15] cannot be divided out, so the matrix is rejected.
    if (std::fabs(m.M[15]) < 1e-12f)
        return false;
    Matrix4 normalized;
    for (int i = 0; i < 16; ++i)
        normalized.M[i] = m.M[i] / m.M[15];
    // affine is the normalised matrix with its last row replaced by 0, 0, 0, 1.
    Matrix4 affine = normalized;
    affine.M[12] = affine.M[13] = affine.M[14] = 0.0f;
    affine.M[15] = 1.0f;
    const float* n = normalized.M;

    Decomposed3D parts;
    // Without a perspective row, Perspective keeps its default and no inverse is needed.
    if (n[12] != 0.0f || n[13] != 0.0f || n[14] != 0.0f) {
        Matrix4 inverse;
        // A singular affine part leaves the perspective row unsolvable, so decomposition fails.
        if (!Inverse(affine, inverse))
            return false;
        // The perspective row p with p^T x affine = the last row.
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i)
                sum += n[12 + i] * inverse.M[i * 4 + j];
            parts.Perspective[j] = sum;
        }
    }
    parts.Translate[0] = n[3];
    parts.Translate[1] = n[7];
    parts.Translate[2] = n[11];

    Vec3 axes[3] = { Column(n, 0), Column(n, 1), Column(n, 2) };
    const float determinant = Dot(axes[0], Cross(axes[1], axes[2]));
    // A zero or non-finite triple product means degenerate columns, and the normalisations below
    // would divide by zero.
    if (determinant == 0.0f || !std::isfinite(determinant))
        return false;
    // Gram-Schmidt on the columns: each column loses its parts along the earlier unit axes, and
    // those parts, divided by the column's own remaining length, become the skews. For example,
    // column 1 equals Scale[1] × (Skew[0] × axis 0 + axis 1), which is exactly what Compose
    // rebuilds.
    parts.Scale[0] = Length(axes[0]);
    axes[0] = Scaled(axes[0], 1.0f / parts.Scale[0]);
    parts.Skew[0] = Dot(axes[0], axes[1]);
    axes[1] = Combine(axes[1], axes[0], -parts.Skew[0]);
    parts.Scale[1] = Length(axes[1]);
    axes[1] = Scaled(axes[1], 1.0f / parts.Scale[1]);
    parts.Skew[0] /= parts.Scale[1];
    parts.Skew[1] = Dot(axes[0], axes[2]);
    axes[2] = Combine(axes[2], axes[0], -parts.Skew[1]);
    parts.Skew[2] = Dot(axes[1], axes[2]);
    axes[2] = Combine(axes[2], axes[1], -parts.Skew[2]);
    parts.Scale[2] = Length(axes[2]);
    axes[2] = Scaled(axes[2], 1.0f / parts.Scale[2]);
    parts.Skew[1] /= parts.Scale[2];
    parts.Skew[2] /= parts.Scale[2];
    // A negative determinant means a reflection. Negating all three scales and axes leaves each
    // column, Scale times axis, unchanged and makes the axes a proper rotation.
    if (determinant < 0.0f) {
        for (int i = 0; i < 3; ++i) {
            parts.Scale[i] = -parts.Scale[i];
            axes[i] = Scaled(axes[i], -1.0f);
        }
    }
    float rotation[3][3];
    // The unit axes become the columns of the rotation matrix.
    for (int j = 0; j < 3; ++j) {
        rotation[0][j] = axes[j].X;
        rotation[1][j] = axes[j].Y;
        rotation[2][j] = axes[j].Z;
    }
    QuaternionFromRotation(rotation, parts.Quaternion);
    out = parts;
    return true;
}

Matrix4 Compose(const Decomposed3D& parts)
{
    float rotation[3][3];
    RotationFromQuaternion(parts.Quaternion, rotation);
    // Upper triangular skew with a unit diagonal, then the scale.
    const float skew[3][3] = { { 1.0f, parts.Skew[0], parts.Skew[1] },
                               { 0.0f, 1.0f, parts.Skew[2] },
                               { 0.0f, 0.0f, 1.0f } };
    // Column j of the 3x3 block is Scale[j] times the rotation applied to column j of the skew
    // matrix, which reverses the Gram-Schmidt in Decompose. The division by M[15] there is not
    // undone.
    Matrix4 affine;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += rotation[i][k] * skew[k][j];
            affine.M[i * 4 + j] = sum * parts.Scale[j];
        }
        affine.M[i * 4 + 3] = parts.Translate[i];
    }
    Matrix4 m = affine;
    // The last row is Perspective times affine, reversing the solve in Decompose that found the
    // perspective row from the last row.
    for (int j = 0; j < 4; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i)
            sum += parts.Perspective[i] * affine.M[i * 4 + j];
        m.M[12 + j] = sum;
    }
    return m;
}

bool Inverse(const Matrix4& matrix, Matrix4& out)
{
    // Works in double so the cofactor products lose less precision; only the final quotients are
    // cast to float.
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<double>(matrix.M[i]);
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // The determinant expands along the first row, whose cofactors are inv[0], inv[4], inv[8] and
    // inv[12].
    const double determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A singular or non-finite matrix yields an all-zero out and false, so callers never read a
    // half-written result.
    if (determinant == 0.0 || !std::isfinite(determinant)) {
        for (float& element : out.M)
            element = 0.0f;
        return false;
    }
    for (int i = 0; i < 16; ++i)
        out.M[i] = static_cast<float>(inv[i] / determinant);
    return true;
}

Matrix4 Recompose2D(const Matrix4& original, const Decomposed2D& parts)
{
    const Matrix4 composed = Compose2D(parts);
    Matrix4 result = original;
    // Only the six 2D entries come from the parts; the z terms, the perspective row and M[15] are
    // kept from original.
    for (int index : {0, 1, 3, 4, 5, 7})
        result.M[index] = composed.M[index];
    return result;
}

} // namespace mirzel
