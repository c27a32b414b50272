/*
 * Exercises the matrix and rectangle-bounds functions against hand-built cases and against direct
 * recomputation. Matrices are stored row by row in M, as Apply shows: each output component is one
 * row dotted with the input, so M[3], M[7] and M[11] hold the translation and M[12] to M[15] build
 * w. Small helpers start from a default Matrix4, which the identity cases show to be the identity,
 * and overwrite single entries. TransformRectBounds is checked for exact bounds, for finite output
 * on degenerate input and for containing every corner, and ScaleTranslateRectBounds is checked
 * against it.
 */
#include "math/Matrix4.h"
#include "math/RectTransform.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace mirzel {
namespace {

// The largest finite float: an axis opened over the whole clamped range has this width.
constexpr float Largest = std::numeric_limits<float>::max();
constexpr float Infinity = std::numeric_limits<float>::infinity();

// Sets only the diagonal x, y and z; M[15] and every other entry keep the default matrix's values.
Matrix4 Scale(float x, float y, float z)
{
    Matrix4 m;
    m.M[0] = x;
    m.M[5] = y;
    m.M[10] = z;
    return m;
}

// Multiplies the column vector in by m, one row at a time, to give the reference that products are
// checked against.
void Apply(const Matrix4& m, const float in[4], float out[4])
{
    for (int row = 0; row < 4; ++row) {
        const float* terms = &m.M[row * 4];
        out[row] = terms[0] * in[0] + terms[1] * in[1] + terms[2] * in[2] + terms[3] * in[3];
    }
}

// MultiplyMatrix4x4(out, a, b) yields a times b, so b acts on a point first: with the shear
// applied last the translation column becomes (11, 4, 5), with it applied first it stays (3, 4,
// 5).
TEST(MultiplyMatrix4x4, ProductAppliesTheRightFactorFirst)
{
    Matrix4 shear; // x' = x + 2y
    shear.M[1] = 2;
    const Matrix4 move = Translation(3, 4, 5);

    Matrix4 shearAfterMove;
    MultiplyMatrix4x4(shearAfterMove, shear, move);
    EXPECT_FLOAT_EQ(shearAfterMove.M[3], 11); // the translation is sheared: 3 + 2 x 4
    EXPECT_FLOAT_EQ(shearAfterMove.M[7], 4);
    EXPECT_FLOAT_EQ(shearAfterMove.M[11], 5);
    EXPECT_FLOAT_EQ(shearAfterMove.M[1], 2);

    Matrix4 moveAfterShear;
    MultiplyMatrix4x4(moveAfterShear, move, shear);
    EXPECT_FLOAT_EQ(moveAfterShear.M[3], 3);
    EXPECT_FLOAT_EQ(moveAfterShear.M[7], 4);
    EXPECT_FLOAT_EQ(moveAfterShear.M[1], 2);
}

// Fifty rounds from a fixed seed compare the product applied to a point with b and then a applied
// in turn, within 1e-4. The aliased calls, writing into a or b itself, must match the unaliased
// product bit for bit, so no input may be overwritten while it is still being read.
TEST(MultiplyMatrix4x4, MatchesApplyingBothInTurnAndAllowsAliasing)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int round = 0; round < 50; ++round) {
        Matrix4 a, b;
        for (int i = 0; i < 16; ++i) {
            a.M[i] = value(random);
            b.M[i] = value(random);
        }
        const float point[4] = {value(random), value(random), value(random), 1.0f};
        Matrix4 product;
        MultiplyMatrix4x4(product, a, b);
        float viaB[4], viaBoth[4], viaProduct[4];
        Apply(b, point, viaB);
        Apply(a, viaB, viaBoth);
        Apply(product, point, viaProduct);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(viaProduct[i], viaBoth[i], 1e-4f) << "round " << round << " component " << i;

        Matrix4 intoA = a;
        MultiplyMatrix4x4(intoA, intoA, b);
        Matrix4 intoB = b;
        MultiplyMatrix4x4(intoB, a, intoB);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(intoA.M[i], product.M[i]) << "round " << round << " element " << i;
            EXPECT_EQ(intoB.M[i], product.M[i]) << "round " << round << " element " << i;
        }
    }
}

// Each off-diagonal entry outside the translation column and M[15] is tried alone: 1e-4 of either
// sign, NaN and 1 must be refused while 5e-6 passes, so the tolerance lies between those sizes and
// NaN counts as above it.
TEST(IsScaleTranslate, EveryOffDiagonalTermAboveTheToleranceFails)
{
    for (int index : {1, 2, 4, 6, 8, 9, 12, 13, 14}) {
        for (float term : {1e-4f, -1e-4f, NaN, 1.0f}) {
            Matrix4 m;
            m.M[index] = term;
            EXPECT_FALSE(IsScaleTranslate(m)) << "M[" << index << "] = " << term;
        }
        Matrix4 m;
        m.M[index] = 5e-6f;
        EXPECT_TRUE(IsScaleTranslate(m)) << "M[" << index << "] within tolerance";
    }
}

// Diagonal entries of any sign, zero included, the translation column and M[15] are not checked,
// so M[15] = 4 still passes.
TEST(IsScaleTranslate, DiagonalTranslationAndLastTermAreFree)
{
    Matrix4 m = Scale(-3, 0, 7);
    m.M[3] = 1e6f;
    m.M[7] = -5;
    m.M[11] = 2;
    m.M[15] = 4;
    EXPECT_TRUE(IsScaleTranslate(m));
    EXPECT_TRUE(IsScaleTranslate(Matrix4{}));
}

struct BoundsCase {
    const char* Name;
    Rect R;
    Matrix4 M;
    Rect Expected;
};

// Maps x to -y and y to x: the corner (2, 1) goes to (-1, 2).
Matrix4 RotationQuarterTurn()
{
    Matrix4 m; // x' = -y, y' = x
    m.M[0] = 0;
    m.M[1] = -1;
    m.M[4] = 1;
    m.M[5] = 0;
    return m;
}

// Overwrites the listed entries of a copy of m in order, so a later pair for the same index wins.
Matrix4 WithTerms(Matrix4 m, std::initializer_list<std::pair<int, float>> terms)
{
    for (const auto& [index, term] : terms)
        m.M[index] = term;
    return m;
}

TEST(TransformRectBounds, BoundsOfTheTransformedCorners)
{
    // Traced: the quarter turn maps x 0..2, y 0..1 to x -1..0, y 0..2; with M[8] = -1 the depth is
    // 3 - x, which is -1 at x = 4 and becomes Z as the least; with M[12] = 1 the divisor is x + 1,
    // so x' reaches 2/3 at x = 2 while y' reaches 2 at x = 0; M[15] = 2 halves every coordinate.
    const BoundsCase cases[] = {
        {"identity", {1, 2, 3, 4, 5}, Matrix4{}, {1, 2, 3, 4, 5}},
        {"translate", {1, 2, 3, 4, 5}, Translation(10, -10, 1), {11, -8, 4, 4, 5}},
        {"mirror", {1, 2, 0, 4, 5}, Scale(-2, 1, 1), {-10, 2, 0, 8, 5}},
        {"quarter turn", {0, 0, 0, 2, 1}, RotationQuarterTurn(), {-1, 0, 0, 1, 2}},
        {"least depth", {0, 0, 3, 4, 1}, WithTerms(Matrix4{}, {{8, -1}}), {0, 0, -1, 4, 1}},
        {"divided by w", {2, 4, 6, 2, 2}, WithTerms(Matrix4{}, {{15, 2}}), {1, 2, 3, 1, 1}},
        {"perspective", {0, 0, 0, 2, 2}, WithTerms(Matrix4{}, {{12, 1}}), {0, 0, 0, 2.0f / 3.0f, 2}},
    };
    // The tolerance covers the perspective case, whose 2/3 no float holds exactly.
    for (const BoundsCase& c : cases) {
        const Rect bounds = TransformRectBounds(c.R, c.M);
        EXPECT_NEAR(bounds.X, c.Expected.X, 1e-5f) << c.Name;
        EXPECT_NEAR(bounds.Y, c.Expected.Y, 1e-5f) << c.Name;
        EXPECT_NEAR(bounds.Z, c.Expected.Z, 1e-5f) << c.Name;
        EXPECT_NEAR(bounds.Width, c.Expected.Width, 1e-5f) << c.Name;
        EXPECT_NEAR(bounds.Height, c.Expected.Height, 1e-5f) << c.Name;
    }
}

// Corners on the plane w' = 0 and overflowing products must still give finite
// bounds: x / 0 is clamped to the far edge of its side, and a value without a
// direction (0 / 0, NaN inputs) opens its axis to the whole clamped range.
// Coordinates stop at half the float range so that x + width stays finite.
TEST(TransformRectBounds, DegenerateProjectionsGiveFiniteBounds)
{
    constexpr float Half = RectBoundsLimit;
    static_assert(Half + Half == Largest, "an axis opened completely spans the whole float range");
    // Traced: in the one-edge cases w = y, so the edge y = 0 divides by zero; positive numerators
    // go to +Half, and Half minus 1 or 2 rounds to Half, giving width Half; a negative x numerator
    // goes to -Half. In the overflow case x' is 1e60 or 2e60, both clamped to Half, so width 0,
    // while y' runs from -Half to 0. The NaN in M[6] meets z = 0 and spoils only y'.
    const BoundsCase cases[] = {
        {"w zero everywhere, origin corner 0/0", {0, 0, 0, 2, 1}, WithTerms(Matrix4{}, {{15, 0}}),
         {-Half, -Half, -Half, Largest, Largest}},
        {"w zero on one edge, numerators positive", {1, 0, 0, 1, 1},
         WithTerms(Matrix4{}, {{7, 1}, {11, 1}, {13, 1}, {15, 0}}), {1, 2, 1, Half, Half}},
        {"w zero on one edge, x numerator negative", {-2, 0, 0, 1, 1},
         WithTerms(Matrix4{}, {{7, 1}, {11, 1}, {13, 1}, {15, 0}}), {-Half, 2, 1, Half, Half}},
        {"overflow", {1e30f, -1e30f, 0, 1e30f, 1e30f}, Scale(1e30f, 1e30f, 1), {Half, -Half, 0, 0, Half}},
        // 0 x NaN is NaN: a NaN coordinate reaches every row of the product.
        {"NaN width", {0, 0, 0, NaN, 1}, Matrix4{}, {-Half, -Half, -Half, Largest, Largest}},
        {"NaN matrix term", {0, 0, 0, 1, 1}, WithTerms(Matrix4{}, {{6, NaN}}), {0, -Half, 0, 1, Largest}},
    };
    for (const BoundsCase& c : cases) {
        const Rect bounds = TransformRectBounds(c.R, c.M);
        const Rect& expected = c.Expected;
        for (float value : {bounds.X, bounds.Y, bounds.Z, bounds.Width, bounds.Height})
            EXPECT_TRUE(std::isfinite(value)) << c.Name;
        // The far edges are checked as well, since two finite floats can still sum to infinity.
        EXPECT_TRUE(std::isfinite(bounds.X + bounds.Width)) << c.Name;
        EXPECT_TRUE(std::isfinite(bounds.Y + bounds.Height)) << c.Name;
        EXPECT_FLOAT_EQ(bounds.X, expected.X) << c.Name;
        EXPECT_FLOAT_EQ(bounds.Y, expected.Y) << c.Name;
        EXPECT_FLOAT_EQ(bounds.Z, expected.Z) << c.Name;
        EXPECT_FLOAT_EQ(bounds.Width, expected.Width) << c.Name;
        EXPECT_FLOAT_EQ(bounds.Height, expected.Height) << c.Name;
    }
}

// Rotates x and y by the angle: x' = x cos - y sin, y' = x sin + y cos.
Matrix4 Rotation(float radians)
{
    Matrix4 m;
    m.M[0] = std::cos(radians);
    m.M[1] = -std::sin(radians);
    m.M[4] = std::sin(radians);
    m.M[5] = std::cos(radians);
    return m;
}

// Whatever the matrix, every corner that has a value lies inside the bounds
// (after the clamping to the coordinate limit): nothing drawn there may be
// culled. Random matrices add the rounding of max - min.
TEST(TransformRectBounds, EveryTransformedCornerLiesInsideTheBounds)
{
    struct Named {
        const char* Name;
        Matrix4 M;
    };
    std::vector<Named> matrices = {
        {"identity", Matrix4{}},
        {"rotation", Rotation(0.5f)},
        {"mirror and move", WithTerms(Scale(-3, 2, 1), {{3, 1e6f}, {7, -0.1f}})},
        {"perspective", WithTerms(Matrix4{}, {{12, 0.5f}, {15, 1}})},
        {"behind the eye", WithTerms(Matrix4{}, {{12, -1}, {15, 0.5f}})},
        {"w zero at x = 0", WithTerms(Matrix4{}, {{12, 1}, {15, 0}})},
        {"w zero at x = 0, shifted", WithTerms(Matrix4{}, {{3, 5}, {7, -3}, {12, 1}, {15, 0}})},
        {"w zero at y = 1", WithTerms(Matrix4{}, {{13, -1}, {15, 1}, {3, -7}})},
        {"w zero everywhere", WithTerms(Matrix4{}, {{15, 0}})},
        {"tiny w", WithTerms(Matrix4{}, {{15, 1e-30f}})},
        {"huge scale", Scale(1e30f, -1e30f, 1)},
        {"near the float limit", WithTerms(Translation(-3e38f, 3e38f, 0), {{0, 1e38f}})},
    };
    // Two hundred matrices with uniform terms in [-3, 3) from a fixed seed, so a failure repeats
    // on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> term(-3.0f, 3.0f);
    for (int i = 0; i < 200; ++i) {
        Named named{"random", Matrix4{}};
        for (float& value : named.M.M)
            value = term(random);
        matrices.push_back(named);
    }
    const Rect rects[] = {
        {0, 0, 0, 1, 1}, {-2, 3, 0.5f, 4, 0.25f}, {1e-8f, 1, 0, 1e-8f, 3}, {-1e38f, -1e38f, 0, 2e38f, 2e38f},
        {0, -1, 2, 0, 0},
    };
    for (const Named& named : matrices) {
        for (const Rect& r : rects) {
            const Rect bounds = TransformRectBounds(r, named.M);
            const float* t = named.M.M;
            const float corners[4][2] = {
                {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X, r.Y + r.Height}, {r.X + r.Width, r.Y + r.Height}};
            // Each corner is projected here on its own, rows dotted with (x, y, Z, 1) and divided
            // by w; a NaN has no position and is skipped, and any other value, infinities
            // included, is clamped to the limit before the check. Depth is not checked.
            for (const auto& [cx, cy] : corners) {
                const float w = t[12] * cx + t[13] * cy + t[14] * r.Z + t[15];
                const float x = (t[0] * cx + t[1] * cy + t[2] * r.Z + t[3]) / w;
                const float y = (t[4] * cx + t[5] * cy + t[6] * r.Z + t[7]) / w;
                if (!std::isnan(x)) {
                    const float clamped = std::clamp(x, -RectBoundsLimit, RectBoundsLimit);
                    EXPECT_LE(bounds.X, clamped) << named.Name << " x " << x;
                    EXPECT_GE(bounds.X + bounds.Width, clamped) << named.Name << " x " << x;
                }
                if (!std::isnan(y)) {
                    const float clamped = std::clamp(y, -RectBoundsLimit, RectBoundsLimit);
                    EXPECT_LE(bounds.Y, clamped) << named.Name << " y " << y;
                    EXPECT_GE(bounds.Y + bounds.Height, clamped) << named.Name << " y " << y;
                }
            }
        }
    }
}

// The short path must give the general path's bounds, zero signs of x and y
// aside, and leave every other matrix or rectangle to it.
TEST(ScaleTranslateRectBounds, AgreesWithTheGeneralPath)
{
    // Cases the short path must accept; results are compared exactly, and Z also by sign bit,
    // because == alone treats -0 and +0 as equal.
    const struct {
        const char* Name;
        Rect R;
        Matrix4 M;
    } taken[] = {
        {"identity", {1.25f, 2.5f, 3, 4.75f, 5}, Matrix4{}},
        {"translate", {1, 2, 3, 4, 5}, Translation(10.5f, -10.25f, 1)},
        {"mirror", {1, 2, 0, 4, 5}, Scale(-2, 1, 1)},
        {"depth scale", {0, 0, 3, 4, 1}, Scale(1, 1, -2)},
        {"overflow clamps", {1e30f, -1e30f, 0, 1e30f, 1e30f}, Scale(1e30f, 1e30f, 1)},
        {"empty", {7, 8, 0, 0, 0}, Translation(-7, -8, 0)},
        {"depth -0 from the corners",
         {-1, -2, 0, 4, 5},
         WithTerms(Scale(1, 1, -1), {{8, -0.0f}, {9, -0.0f}, {11, -0.0f}})},
        {"depth +0 at negative corners", {-1, -2, -0.0f, 4, 5}, WithTerms(Matrix4{}, {{8, -0.0f}})},
        {"depth cancelling", {0, 0, 2, 1, 1}, Translation(0, 0, -2)},
    };
    for (const auto& c : taken) {
        Rect fast{};
        ASSERT_TRUE(ScaleTranslateRectBounds(c.R, c.M, fast)) << c.Name;
        const Rect general = TransformRectBounds(c.R, c.M);
        EXPECT_EQ(fast.X, general.X) << c.Name;
        EXPECT_EQ(fast.Y, general.Y) << c.Name;
        EXPECT_EQ(std::signbit(fast.Z), std::signbit(general.Z)) << c.Name;
        EXPECT_EQ(fast.Z, general.Z) << c.Name;
        EXPECT_EQ(fast.Width, general.Width) << c.Name;
        EXPECT_EQ(fast.Height, general.Height) << c.Name;
    }

    // Cases it must refuse: rotation, perspective and depth-from-x terms, M[15] other than 1 even
    // though IsScaleTranslate ignores that entry, and non-finite input such as a NaN width, a far
    // edge of 3e38 + 3e38, a NaN translation or an infinite scale.
    const struct {
        const char* Name;
        Rect R;
        Matrix4 M;
    } refused[] = {
        {"rotation", {0, 0, 0, 2, 1}, RotationQuarterTurn()},
        {"perspective", {0, 0, 0, 2, 2}, WithTerms(Matrix4{}, {{12, 1}})},
        {"w not one", {2, 4, 6, 2, 2}, WithTerms(Matrix4{}, {{15, 2}})},
        {"depth from x", {0, 0, 3, 4, 1}, WithTerms(Matrix4{}, {{8, -1}})},
        {"NaN width", {0, 0, 0, NaN, 1}, Matrix4{}},
        {"infinite corner", {3e38f, 0, 0, 3e38f, 1}, Matrix4{}},
        {"NaN translation", {0, 0, 0, 1, 1}, WithTerms(Matrix4{}, {{3, NaN}})},
        {"infinite scale", {0, 0, 0, 1, 1}, WithTerms(Matrix4{}, {{5, Infinity}})},
    };
    for (const auto& c : refused) {
        // A refusal must leave the output unwritten, which the sentinel X = 1 shows.
        Rect untouched{1, 2, 3, 4, 5};
        EXPECT_FALSE(ScaleTranslateRectBounds(c.R, c.M, untouched)) << c.Name;
        EXPECT_EQ(untouched.X, 1.0f) << c.Name;
    }
}

} // namespace
} // namespace mirzel
