/*
 * Checks the pure geometry and colour helpers used when building draws. These map atlas source
 * rectangles to UV space, inset rectangles by half a texel, scale intervals, inflate bounds by a
 * stroke, convert sRGB to linear, and read a scale from a clip transform. Each test feeds fixed
 * numbers and compares them with hand-computed results.
 */
#include "backend/DrawState.h"
#include "execution/DrawMath.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mirzel {
namespace {

// Compares X, Y, Width and Height within EXPECT_FLOAT_EQ's few-ULP tolerance; Z is not checked
// here.
void ExpectRect(const Rect& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.X, x);
    EXPECT_FLOAT_EQ(r.Y, y);
    EXPECT_FLOAT_EQ(r.Width, w);
    EXPECT_FLOAT_EQ(r.Height, h);
}

TEST(DrawMathTest, TextureCoordinatesOfAnAtlasRegion)
{
    // Worked example: 64/256 = 0.25, 32/128 = 0.25, 128/256 = 0.5 and 16/128 = 0.125. The next
    // line shows Z is carried through unchanged.
    ExpectRect(TextureRectToUV(Rect{64, 32, 0.5f, 128, 16}, 256, 128), 0.25f, 0.25f, 0.5f, 0.125f);
    EXPECT_EQ(TextureRectToUV(Rect{0, 0, 0.5f, 1, 1}, 4, 4).Z, 0.5f);
}

TEST(DrawMathTest, HalfTexelInsets)
{
    const Rect whole{0, 0, 0, 1, 1};
    // In a 4-texel texture half a texel is 1/8 = 0.125, so each edge moves in by 0.125 and the
    // extent shrinks from 1 to 0.75.
    ExpectRect(InsetRectHalfTexel(whole, 4, 4, false, false), 0.125f, 0.125f, 0.75f, 0.75f);
    // With the first flag set, the origin still moves by 0.125 but both extents drop to 0.5.
    ExpectRect(InsetRectHalfTexel(whole, 4, 4, true, false), 0.125f, 0.125f, 0.5f, 0.5f);
    // Mirrored: the v range of the lower part maps to the upper part.
    ExpectRect(InsetRectHalfTexel(Rect{0, 0, 0, 1, 0.5f}, 4, 4, false, true), 0.125f, 0.625f, 0.75f, 0.25f);
}

TEST(DrawMathTest, ScaledIntervals)
{
    float interval[2] = {2, 4};
    // The returned value and the rewritten first element are both checked. A negative scale still
    // returns a positive value, and a very small scale leaves the first element at 2 and zeroes
    // the second.
    EXPECT_FLOAT_EQ(ScaleInterval(interval, 2), 2);
    EXPECT_FLOAT_EQ(interval[0], 1);
    float negative[2] = {2, 4};
    EXPECT_FLOAT_EQ(ScaleInterval(negative, -2), 2);
    EXPECT_FLOAT_EQ(negative[0], -3); // flipped: the extent stays positive
    float tiny[2] = {2, 4};
    EXPECT_FLOAT_EQ(ScaleInterval(tiny, 0.0005f), 0.001f);
    EXPECT_FLOAT_EQ(tiny[0], 2);
    EXPECT_FLOAT_EQ(tiny[1], 0);
}

TEST(DrawMathTest, StrokeBoundsAndLinearColour)
{
    // A stroke of 2 grows each side by half the stroke: 10 − 1 = 9, 4 + 2 = 6 and 6 + 2 = 8.
    ExpectRect(InflateRectByStroke(Rect{10, 10, 0, 4, 6}, 2), 9, 9, 6, 8);
    // At 0.04045 the linear segment x/12.92 applies. At 1.0 and 0.5 the power curve ((x +
    // 0.055)/1.055)^2.4 gives 1 and about 0.214041.
    EXPECT_FLOAT_EQ(SrgbToLinear(0.04045f), 0.04045f / 12.92f);
    EXPECT_FLOAT_EQ(SrgbToLinear(1.0f), 1.0f);
    EXPECT_NEAR(SrgbToLinear(0.5f), 0.214041f, 1e-5f);
}

TEST(DrawMathTest, ClampedMatrixScale)
{
    DrawState state = DrawState::Initial();
    state.ClipScale[0] = 0.25f;
    state.ClipScale[1] = 3.0f;
    float m[16] = {0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(state.ClipTransform, m, sizeof(m));
    // With an affine matrix (last row 0, 0, 0, 1), ClipScale is returned unchanged and the matrix
    // diagonal 0.5, 2 is not used.
    const Vec2 affine = GetClampedMatrixScale(state); // the clip scale as it is
    EXPECT_FLOAT_EQ(affine.X, 0.25f);
    EXPECT_FLOAT_EQ(affine.Y, 3.0f);
    // Changing the last column makes the matrix projective, and the results no longer equal
    // ClipScale.
    m[14] = 0.01f;
    m[15] = 0.5f; // projective
    std::memcpy(state.ClipTransform, m, sizeof(m));
    const Vec2 projective = GetClampedMatrixScale(state);
    EXPECT_FLOAT_EQ(projective.X, 1.0f);
    EXPECT_FLOAT_EQ(projective.Y, 2.0f);
}

} // namespace
} // namespace mirzel
