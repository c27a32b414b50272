#include "math/PixelSnapping.h"
#include "math/RectTransform.h"
#include "math/SnappedRectBounds.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

// The vector snapping paths against the scalar steps they replace, bit for
// bit, over values where rounding, clamping and signs go wrong first.

namespace mirzel {
namespace {

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float Largest = std::numeric_limits<float>::max();
constexpr float Denormal = std::numeric_limits<float>::denorm_min();

const std::vector<float>& AwkwardValues()
{
    static const std::vector<float> values = {
        0.0f, -0.0f, 0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, 0.50000006f, 0.3f, -1.2f, 7.75f,
        Denormal, -Denormal, 1e-30f, -1e-30f,
        // Halves vanish past 2^23, odd integers past 2^24.
        8388607.5f, -8388607.5f, 8388609.0f, 16777217.0f, 16777216.0f, -16777216.0f,
        // The ends of the int32 range and the last floats inside it.
        2147483520.0f, -2147483520.0f, 2147483648.0f, -2147483648.0f, 2147483904.0f, -2147483904.0f, 536870912.0f,
        -536870912.0f, 536870880.0f, 1e20f, -1e20f, Largest, -Largest, Largest / 2, Infinity, -Infinity, NaN};
    return values;
}

bool SameBits(const IntRect& a, const IntRect& b)
{
    return std::memcmp(&a, &b, sizeof(IntRect)) == 0;
}

bool SameBits(const Rect& a, const Rect& b)
{
    return std::memcmp(&a, &b, sizeof(Rect)) == 0;
}

::testing::Message Describe(const Rect& r)
{
    return ::testing::Message() << "{" << r.X << ", " << r.Y << ", z " << r.Z << ", w " << r.Width << ", h " << r.Height
                                << "}";
}

TEST(SnapRectToPixelsVector, MatchesTheScalarStepsForEveryFlagCombination)
{
    const std::vector<float>& values = AwkwardValues();
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            // x and width run over every pair; y and height over a spread
            // of the others, so both lanes see every value.
            const Rect r{values[i], values[(i * 7 + j) % n], 3.0f, values[j], values[(i + j * 3) % n]};
            for (uint32_t flags = 0; flags < 0x40; ++flags) {
                const IntRect scalar = SnapRectToPixelsScalar(r, flags);
                const IntRect vector = SnapRectToPixels(r, flags);
                ASSERT_TRUE(SameBits(scalar, vector))
                    << Describe(r) << " flags 0x" << std::hex << flags << std::dec << ": scalar {" << scalar.X << ", "
                    << scalar.Y << ", " << scalar.Width << ", " << scalar.Height << "}, vector {" << vector.X << ", "
                    << vector.Y << ", " << vector.Width << ", " << vector.Height << "}";
            }
        }
    }
    // Bits outside the defined flags change nothing in either path.
    const Rect half{0.5f, 0.5f, 0, 1, 1};
    EXPECT_TRUE(SameBits(SnapRectToPixels(half, 0xFFFFFFC2u), SnapRectToPixelsScalar(half, 0x2)));
}

Matrix4 ScaleTranslate(float sx, float sy, float tx, float ty, float sz = 1.0f, float tz = 0.0f)
{
    Matrix4 m;
    m.M[0] = sx;
    m.M[5] = sy;
    m.M[3] = tx;
    m.M[7] = ty;
    m.M[10] = sz;
    m.M[11] = tz;
    return m;
}

// The fused path is a vector path: a build without SSE2 declines every case
// and the pre-pass takes the general steps.
constexpr bool FusedPathBuilt =
#if defined(__SSE2__)
    true;
#else
    false;
#endif

// The steps the pre-pass took before the fused path: bounds, then the
// outward snap back into floats.
bool ComposedSnappedBounds(const Rect& r, const Matrix4& m, Rect& out)
{
    Rect bounds;
    if (!ScaleTranslateRectBoundsOf(r, m, bounds))
        return false;
    const IntRect snapped = SnapRectToPixelsScalar(bounds, 0);
    out = Rect{float(snapped.X), float(snapped.Y), bounds.Z, float(snapped.Width), float(snapped.Height)};
    return true;
}

TEST(ScaleTranslateSnappedBounds, MatchesTheComposedStepsWhereverItAnswers)
{
    const Matrix4 matrices[] = {
        Matrix4{},
        ScaleTranslate(1, 1, 0.5f, -0.5f),
        ScaleTranslate(-1, 2, 10.25f, 3),
        ScaleTranslate(0.5f, -0.25f, -7, 1e6f),
        ScaleTranslate(0, -0.0f, 1, 2),
        ScaleTranslate(1e30f, 1e-30f, 0, 0),
        ScaleTranslate(3, 3, 2147483520.0f, -536870912.0f),
        ScaleTranslate(1, 1, 0, 0, -2, 0.25f),
        ScaleTranslate(1, 1, 0, 0, 1, -0.0f), // a zero depth takes its sign from the corners
        ScaleTranslate(1, 1, 0, 0, 1e30f, 0),
    };
    const std::vector<float>& values = AwkwardValues();
    const size_t n = values.size();
    for (const Matrix4& m : matrices) {
        ASSERT_TRUE(IsFiniteScaleTranslate(m));
        const ScaleTranslateTerms terms = PrepareScaleTranslate(m);
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                const Rect r{values[i], values[(i * 5 + j) % n], values[(i + j) % n], values[j],
                             values[(i * 3 + j * 7) % n]};
                Rect fused{1, 2, 3, 4, 5};
                const Rect untouched = fused;
                Rect composed;
                const bool fast = ScaleTranslateSnappedBounds(r, terms, fused);
                const bool general = ComposedSnappedBounds(r, m, composed);
                if (!fast) {
                    ASSERT_TRUE(SameBits(fused, untouched)) << Describe(r);
                    continue;
                }
                ASSERT_TRUE(general) << Describe(r) << " answered where the general steps decline";
                ASSERT_TRUE(SameBits(fused, composed))
                    << Describe(r) << " m " << m.M[0] << " " << m.M[5] << " " << m.M[3] << " " << m.M[7] << ": fused "
                    << Describe(fused) << " composed " << Describe(composed);
            }
        }
    }
}

// A circle's box {cx - r, cy - r, z, 2r, 2r} is formed inside the fused
// path: it must be the box the general steps start from.
TEST(ScaleTranslateSnappedBounds, CircleBoxesMatchTheComposedSteps)
{
    const Matrix4 matrices[] = {Matrix4{}, ScaleTranslate(-1, 0.5f, 0.5f, -3), ScaleTranslate(1, 1, 0, 0, 1, -0.0f)};
    const std::vector<float>& values = AwkwardValues();
    const size_t n = values.size();
    for (const Matrix4& m : matrices) {
        const ScaleTranslateTerms terms = PrepareScaleTranslate(m);
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                const float center[2] = {values[i], values[(i * 3 + j) % n]};
                const float radius = values[j];
                const float z = values[(i + j) % n];
                const Rect box{center[0] - radius, center[1] - radius, z, 2 * radius, 2 * radius};
                Rect fused{1, 2, 3, 4, 5};
                const Rect untouched = fused;
                Rect composed;
                const bool fast = ScaleTranslateSnappedCircleBounds(center, radius, z, terms, fused);
                const bool general = ComposedSnappedBounds(box, m, composed);
                if (!fast) {
                    ASSERT_TRUE(SameBits(fused, untouched)) << Describe(box);
                    continue;
                }
                ASSERT_TRUE(general) << Describe(box);
                ASSERT_TRUE(SameBits(fused, composed))
                    << Describe(box) << ": fused " << Describe(fused) << " composed " << Describe(composed);
            }
        }
    }
    const float center[2] = {6.25f, 8};
    Rect out{};
    ASSERT_EQ(ScaleTranslateSnappedCircleBounds(center, 5.5f, 0, PrepareScaleTranslate(Matrix4{}), out),
              FusedPathBuilt);
    if (FusedPathBuilt) {
        EXPECT_TRUE(SameBits(out, Rect{0, 2, 0, 12, 12})) << Describe(out);
    }
}

// The cases the pre-pass meets in every frame must take the fused path
// where it is built; the general steps give the same bounds.
TEST(ScaleTranslateSnappedBounds, AnswersForOrdinaryRectangles)
{
    const struct {
        Rect R;
        Matrix4 M;
        Rect Expected;
    } cases[] = {
        {{0.25f, 0.5f, 0, 10.5f, 12.25f}, Matrix4{}, {0, 0, 0, 11, 13}},
        {{-3.5f, 2, 1, 1, 0}, ScaleTranslate(2, 1, 0.5f, 0), {-7, 2, 1, 3, 0}},
        {{1, 1, 0, 2, 2}, ScaleTranslate(-1, -1, 0, 0), {-3, -3, 0, 2, 2}},
        {{0, 0, 0, 0, 0}, ScaleTranslate(1, 1, 0.5f, 0.5f), {0, 0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        Rect composed;
        ASSERT_TRUE(ComposedSnappedBounds(c.R, c.M, composed)) << Describe(c.R);
        EXPECT_TRUE(SameBits(composed, c.Expected)) << Describe(c.R) << " composed " << Describe(composed);
        Rect out{};
        ASSERT_EQ(ScaleTranslateSnappedBounds(c.R, PrepareScaleTranslate(c.M), out), FusedPathBuilt) << Describe(c.R);
        if (FusedPathBuilt) {
            EXPECT_TRUE(SameBits(out, c.Expected)) << Describe(c.R) << " gave " << Describe(out);
        }
    }
}

} // namespace
} // namespace mirzel
