// The reference drawing and the comparator the shape pixel tests rely on.
#include "support/CairoReference.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace mirzel {
namespace {

using testing::DrawWithCairo;
using testing::PixelTolerance;
using testing::RgbaImage;
using testing::SceneShape;

constexpr uint32_t Size = 16;

// An opaque orange square whose Bounds are given as x, y, 0, then the side twice.
SceneShape Square(float x, float y, float side)
{
    return SceneShape{.Bounds = {x, y, 0, side, side}, .Color = {1.0f, 0.5f, 0.0f, 1.0f}};
}

TEST(CairoReferenceTest, StoresPremultipliedRgbaInMemoryOrder)
{
    const SceneShape translucent{.Bounds = {0, 0, 0, Size, Size}, .Color = {1.0f, 0.5f, 0.0f, 0.5f}};
    const RgbaImage image = DrawWithCairo({translucent}, {}, Size, Size);
    const uint8_t* p = image.At(3, 5);
    // Half alpha premultiplies (1, 0.5, 0) to about (128, 64, 0), and bytes read in R, G, B, A
    // order whatever Cairo's native-endian ARGB32 word is.
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_NEAR(p[1], 64, 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_NEAR(p[3], 128, 1);
}

TEST(PixelComparisonTest, EdgesAreThePixelsAroundPartialCoverage)
{
    // Covers x 4.5..10.5: columns 4 and 10 are partial, 3 to 11 are edges.
    const std::vector<bool> edges =
        testing::FindEdgePixels({DrawWithCairo({Square(4.5f, 4.5f, 6.0f)}, {}, Size, Size)});
    // The edge flags are stored row by row, one per pixel.
    const auto edge = [&](uint32_t x, uint32_t y) { return bool(edges[y * Size + x]); };
    EXPECT_FALSE(edge(7, 7)) << "interior, two pixels from the edge";
    EXPECT_FALSE(edge(1, 1)) << "background, far from the shape";
    EXPECT_TRUE(edge(4, 7)) << "partially covered";
    EXPECT_TRUE(edge(3, 7)) << "next to a partial pixel";
    EXPECT_TRUE(edge(5, 7)) << "full, but next to a partial pixel";
    // Column 2 is two columns from the partial column 4, so it is outside the edge band.
    EXPECT_FALSE(edge(2, 7));
}

TEST(PixelComparisonTest, AppliesTheToleranceOfEachPixelClass)
{
    const RgbaImage want = DrawWithCairo({Square(4.5f, 4.5f, 6.0f)}, {}, Size, Size);
    const std::vector<bool> edges = testing::FindEdgePixels({want});
    const PixelTolerance tolerance;

    EXPECT_TRUE(testing::ComparePixels(want, want, edges, tolerance).Within(tolerance));

    // Half a pixel further right: only edge pixels change.
    const RgbaImage shifted = DrawWithCairo({Square(5.0f, 4.5f, 6.0f)}, {}, Size, Size);
    // The square now covers 5.0 to 11.0: column 4 becomes empty and column 10 full, both within
    // the reference's edge set, so only edge pixels differ.
    const testing::PixelComparison moved = testing::ComparePixels(shifted, want, edges, tolerance);
    EXPECT_EQ(moved.WorstInterior, 0);
    EXPECT_GT(moved.WorstEdge, 3) << moved.Describe();

    // An interior pixel off by more than 3 fails whatever the edges do.
    RgbaImage off = want;
    // Green at the interior pixel (7, 7) is about 128, so adding 4 cannot wrap the byte.
    off.Bytes[(7 * Size + 7) * 4 + 1] += 4;
    const testing::PixelComparison interior = testing::ComparePixels(off, want, edges, tolerance);
    EXPECT_EQ(interior.WorstInterior, 4);
    EXPECT_FALSE(interior.Within(tolerance));
    EXPECT_EQ(interior.Mismatches.size(), 1u);
}

TEST(PixelComparisonTest, SummedAlphaIsRelativeToTheReference)
{
    const RgbaImage want = DrawWithCairo({Square(2.0f, 2.0f, 10.0f)}, {}, Size, Size);
    const RgbaImage wider = DrawWithCairo({Square(2.0f, 2.0f, 10.03f)}, {}, Size, Size);
    // The 10-pixel square lies on whole pixels, giving 100 fully covered pixels of alpha 255.
    EXPECT_EQ(testing::SummedAlpha(want), 100u * 255u);
    // Widening by 0.03 adds about 0.6 pixel of coverage to 100, under 1 percent.
    EXPECT_LT(testing::SummedAlphaError(wider, want), 0.01);
    const RgbaImage larger = DrawWithCairo({Square(2.0f, 2.0f, 11.0f)}, {}, Size, Size);
    EXPECT_GT(testing::SummedAlphaError(larger, want), 0.01);
    // Two empty images give an error of 0 instead of dividing by a zero reference sum.
    EXPECT_EQ(testing::SummedAlphaError(RgbaImage{}, RgbaImage{}), 0.0);
}

} // namespace
} // namespace mirzel
