/*
 * Round-trip tests for matrix decomposition: a matrix built from translation, rotation, scale and
 * skew factors is split into parts and recomposed, and each element must come back within 1e-4.
 * The 2D tests first reduce the matrix with To2DAffine, which must reject perspective and rotation
 * out of the plane; the 3D tests compare against the matrix divided by its element 15. Inverse is
 * checked by multiplying back to the identity, and on a singular input by its zeroed output.
 */
#include "math/Matrix4.h"
#include "math/MatrixDecomposition.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirzel {
namespace {

Matrix4 Product(std::initializer_list<Matrix4> factors)
{
    // The product starts from Matrix4{}, which these tests use as the identity, and multiplies the
    // factors left to right, so the first factor ends up outermost.
    Matrix4 result;
    for (const Matrix4& factor : factors)
        MultiplyMatrix4x4(result, result, factor);
    return result;
}

Matrix4 Rotation2D(float angle)
{
    Matrix4 m;
    m.M[0] = std::cos(angle);
    m.M[1] = -std::sin(angle);
    m.M[4] = std::sin(angle);
    m.M[5] = std::cos(angle);
    return m;
}

Matrix4 RotationX(float angle)
{
    Matrix4 m;
    m.M[5] = std::cos(angle);
    m.M[6] = -std::sin(angle);
    m.M[9] = std::sin(angle);
    m.M[10] = std::cos(angle);
    return m;
}

Matrix4 Scaling(float x, float y, float z = 1.0f)
{
    Matrix4 m;
    m.M[0] = x;
    m.M[5] = y;
    m.M[10] = z;
    return m;
}

Matrix4 SkewX(float tangent)
{
    Matrix4 m;
    // Only element 1 differs from the identity, the same slot Rotation2D fills with -sin.
    m.M[1] = tangent;
    return m;
}

void ExpectNear(const Matrix4& actual, const Matrix4& expected, const char* name)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.M[i], expected.M[i], 1e-4f) << name << " element " << i;
}

TEST(MatrixDecomposition, TwoDimensionalRoundTrips)
{
    struct Case {
        const char* Name;
        Matrix4 M;
    };
    const Case cases[] = {
        { "identity", Matrix4{} },
        { "translate and scale", Product({ Translation(5, -3), Scaling(2, 3) }) },
        { "rotation", Product({ Translation(1, 2), Rotation2D(0.7f), Scaling(1.5f, 0.5f) }) },
        { "skew", Product({ Rotation2D(-0.3f), SkewX(0.4f), Scaling(2, 2) }) },
        { "reflection", Product({ Rotation2D(0.2f), Scaling(1, -2) }) },
    };
    for (const Case& c : cases) {
        Affine2D affine;
        ASSERT_TRUE(To2DAffine(c.M, affine)) << c.Name;
        ExpectNear(Compose2D(Decompose2D(affine)), c.M, c.Name);
    }
    // A quarter turn with scales 2 and 3 must decompose into positive scales and a rotation of
    // pi/2.
    const Decomposed2D parts = Decompose2D(Affine2D{ 0, 2, -3, 0, 0, 0 });
    EXPECT_NEAR(parts.ScaleX, 2.0f, 1e-5f);
    EXPECT_NEAR(parts.ScaleY, 3.0f, 1e-5f);
    EXPECT_NEAR(parts.Rotation, 1.5707963f, 1e-5f);
}

TEST(MatrixDecomposition, PerspectiveAndDepthAreNotTwoDimensional)
{
    Affine2D affine;
    Matrix4 perspective;
    // A nonzero element 14 adds perspective, which no 2D affine transform can express.
    perspective.M[14] = -0.01f;
    EXPECT_FALSE(To2DAffine(perspective, affine));
    EXPECT_FALSE(To2DAffine(RotationX(0.5f), affine));
    EXPECT_TRUE(To2DAffine(Translation(1, 2, 3), affine)) << "a z translation keeps the plane";
}

TEST(MatrixDecomposition, ThreeDimensionalRoundTrips)
{
    Matrix4 perspective;
    perspective.M[14] = -0.002f;
    struct Case {
        const char* Name;
        Matrix4 M;
    };
    const Case cases[] = {
        { "identity", Matrix4{} },
        { "rotation about x", Product({ Translation(1, 2, 3), RotationX(0.6f), Scaling(2, 3, 4) }) },
        { "perspective", Product({ perspective, Translation(10, 0, -5), Rotation2D(0.4f), RotationX(-0.3f) }) },
        { "skew and reflection", Product({ RotationX(1.2f), SkewX(0.5f), Scaling(-1, 2, 1) }) },
    };
    for (const Case& c : cases) {
        Decomposed3D parts;
        ASSERT_TRUE(Decompose(c.M, parts)) << c.Name;
        // The same projective transform, with element 15 made 1.
        Matrix4 normalized = c.M;
        // Dividing every element by element 15 leaves the projective transform unchanged, so
        // Compose is compared against this normalized copy.
        for (float& element : normalized.M)
            element /= c.M.M[15];
        ExpectNear(Compose(parts), normalized, c.Name);
    }
    Decomposed3D parts;
    // A y scale of 0 makes the matrix singular.
    EXPECT_FALSE(Decompose(Scaling(0, 1), parts)) << "singular";
    Matrix4 noW;
    noW.M[15] = 0.0f;
    // An element 15 of 0 cannot be normalized away, so Decompose must reject it.
    EXPECT_FALSE(Decompose(noW, parts));
}

TEST(MatrixDecomposition, InverseUndoesAndSingularGivesZero)
{
    const Matrix4 m = Product({ Translation(3, 4, 5), RotationX(0.3f), Rotation2D(1.1f), Scaling(2, 0.5f, 3) });
    Matrix4 inverse;
    ASSERT_TRUE(Inverse(m, inverse));
    Matrix4 product;
    MultiplyMatrix4x4(product, m, inverse);
    ExpectNear(product, Matrix4{}, "m x inverse");

    Matrix4 singular = Scaling(1, 0);
    // `out` is filled beforehand so the test can see that a failed Inverse overwrites every
    // element with 0.
    Matrix4 out = Translation(1, 1);
    EXPECT_FALSE(Inverse(singular, out));
    for (float element : out.M)
        EXPECT_EQ(element, 0.0f);
}

} // namespace
} // namespace mirzel
