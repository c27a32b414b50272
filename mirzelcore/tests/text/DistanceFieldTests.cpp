/*
 * Tests the distance-field generator against golden bytes, against a reference implementation on
 * random bitmaps, and through its edge-distance and edge-pixel helpers, each under the
 * scratch-memory fixture. The fixture's Generate helper sizes an output block of width + 8 field
 * columns plus row padding, by rows + 8 rows. It calls DistanceField::Generate inside a
 * ThreadScratchScope and checks a trailing sentinel byte so writes past the block show. Tests
 * compare whole output vectors, so any differing byte fails them.
 */
#include "DistanceFieldReference.h"
#include "ScratchTestSupport.h"

#include "text/DistanceField.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace mirzel {
namespace {

class DistanceFieldTest : public testing::ScratchMemoryTest {
protected:
    // The generator's output for a tightly packed bitmap, with the caller's
    // stride rule: (width + 11) with the low two bits cleared.
    std::vector<uint8_t> Generate(const std::vector<uint8_t>& bitmap, int width, int rows, int* padding = nullptr)
    {
        // Worked numbers: width 5 gives (16 & ~3) = 16; width 2 gives (13 & ~3) = 12, matching the
        // 12-byte rows of the golden table.
        const int stride = (width + 11) & ~3;
        // Since width + 11 is rounded down to a multiple of 4, the stride lies between width + 8
        // and width + 11, so the padding is 0 to 3 bytes (3 for width 5, 2 for width 2).
        const int rowPadding = stride - width - 8;
        if (padding)
            *padding = rowPadding;
        // A sentinel byte past the end catches writes beyond the block.
        std::vector<uint8_t> out(size_t(stride * (rows + 8)) + 1, 0xAB);
        // The generator runs inside a scratch scope; ReadsRowsByPitchAndFreesItsGrid checks that
        // nothing it uses is still held once the scope ends and the free arenas are destroyed.
        ThreadScratchScope scope;
        // The source pitch equals the width here, so the bitmap rows are tightly packed.
        EXPECT_TRUE(DistanceField::Generate(out.data(), bitmap.data(), width, rows, size_t(width), rowPadding));
        EXPECT_EQ(out.back(), 0xAB);
        // Dropping the sentinel leaves exactly stride * (rows + 8) bytes, the size the golden and
        // reference vectors have.
        out.pop_back();
        return out;
    }
};

TEST_F(DistanceFieldTest, EdgeDistanceBranches)
{
    // Gradient components, pixel coverage and the signed distance expected back.
    struct Case {
        float gx, gy, a, expected;
    };
    // The cases give a positive distance below half coverage and a negative one above it (0.25
    // gives 0.25, 0.75 gives -0.25), and zero at exactly 0.5 on the diagonal gradient.
    const Case cases[] = {
        {1.0f, 0.0f, 0.25f, 0.25f},     // axis-aligned gradient: linear estimate 0.5 - a
        {0.0005f, 1.0f, 0.75f, -0.25f}, // a component within 0.001 counts as zero
        {0.6f, 0.8f, 0.1f, 0.5f * 1.4f - std::sqrt(2.0f * 0.6f * 0.8f * 0.1f)},
        {0.6f, 0.8f, 0.5f, 0.0f},
        {0.6f, 0.8f, 0.95f, std::sqrt(2.0f * 0.6f * 0.8f * 0.05f) - 0.5f * 1.4f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DistanceField::EdgeDistance(c.gx, c.gy, c.a), c.expected, 1e-6f) << c.gx << " " << c.a;
}

TEST_F(DistanceFieldTest, EdgePixelsLookAtAllEightNeighboursWithZerosBeyondTheImage)
{
    // 3 x 3: a lone inside pixel in the middle, a faint outside pixel in a corner.
    const uint8_t image[9] = {0, 0, 0, 0, 200, 0, 0, 0, 10};
    // The centre holds 200 and every neighbour is 0.
    EXPECT_TRUE(DistanceField::IsEdgePixel(image, 1, 1, 3, 3));
    EXPECT_TRUE(DistanceField::IsEdgePixel(image, 0, 0, 3, 3)) << "up-left neighbour inside";
    EXPECT_TRUE(DistanceField::IsEdgePixel(image, 2, 2, 3, 3));
    const uint8_t faint[4] = {0, 0, 0, 10};
    // A zero-valued pixel is not an edge here even though a neighbour holds 10.
    EXPECT_FALSE(DistanceField::IsEdgePixel(faint, 0, 0, 2, 2)) << "outside, zero value";
    // A faint pixel of 10 whose neighbours are all zero is not an edge either.
    EXPECT_TRUE(DistanceField::IsEdgePixel(faint, 1, 1, 2, 2) == false);
    const uint8_t twoFaint[2] = {10, 20};
    EXPECT_TRUE(DistanceField::IsEdgePixel(twoFaint, 0, 0, 2, 1)) << "both outside and both non-zero";
    const uint8_t solid[1] = {255};
    EXPECT_TRUE(DistanceField::IsEdgePixel(solid, 0, 0, 1, 1)) << "neighbours beyond the image read as 0";
}

TEST_F(DistanceFieldTest, EmptyBitmapGivesZerosAndPaddedRows)
{
    // A 5 x 3 bitmap gives stride 16, padding 3 and 3 + 8 = 11 rows.
    const std::vector<uint8_t> bitmap(5 * 3, 0);
    int padding = 0;
    const std::vector<uint8_t> out = Generate(bitmap, 5, 3, &padding);
    EXPECT_EQ(padding, 3);
    EXPECT_EQ(out.size(), size_t(16 * 11));
    // The output started filled with 0xAB, so every byte being zero shows the generator wrote the
    // padding bytes too.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), ptrdiff_t(out.size()));
}

TEST_F(DistanceFieldTest, GoldenBytesOfASmallGlyph)
{
    // A 2 x 2 bitmap: one full pixel and anti-aliased neighbours.
    const std::vector<uint8_t> bitmap = {255, 128, 64, 0};
    // Width 2 gives a 12-byte stride and 2 + 8 = 10 rows, the shape of the table below.
    const std::vector<uint8_t> out = Generate(bitmap, 2, 2);
    const std::vector<uint8_t> golden = {
        // clang-format off
        0, 0, 6, 14, 14, 14, 14, 6, 0, 0, 0, 0,
        0, 14, 34, 46, 46, 46, 46, 34, 14, 0, 0, 0,
        6, 34, 60, 77, 77, 77, 77, 60, 34, 6, 0, 0,
        14, 46, 77, 105, 108, 106, 105, 77, 46, 14, 0, 0,
        14, 46, 77, 109, 149, 128, 112, 80, 48, 16, 0, 0,
        13, 44, 76, 105, 120, 105, 105, 77, 46, 14, 0, 0,
        5, 34, 60, 79, 88, 78, 77, 60, 34, 6, 0, 0,
        0, 15, 35, 48, 56, 50, 46, 34, 14, 0, 0, 0,
        0, 0, 7, 19, 24, 20, 14, 6, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // clang-format on
    };
    EXPECT_EQ(out, golden);
}

TEST_F(DistanceFieldTest, FullyCoveredBitmapIsSolidInsideAndRampsOutside)
{
    const int size = 12;
    const std::vector<uint8_t> bitmap(size * size, 255);
    const std::vector<uint8_t> out = Generate(bitmap, size, size);
    // Size 12 gives a stride of (23 & ~3) = 20, which is exactly the 20 field columns with no
    // padding.
    const int stride = (size + 11) & ~3;
    auto at = [&](int x, int y) { return out[size_t(y * stride + x)]; };
    // The field column of the bitmap's centre: 4 + 6 = 10.
    const int middle = 4 + size / 2;
    EXPECT_EQ(at(middle, middle), 255) << "deep inside";
    EXPECT_GT(at(4, middle), 128) << "the bitmap's own border pixel lies inside";
    EXPECT_LT(at(3, middle), 128) << "the zero ring lies outside";
    // The ring pixel's seed puts the outline half a pixel beyond it: 3.5
    // pixels from the field's first column, (4 - 3.5) * 32.
    EXPECT_EQ(at(0, middle), 16);
    // Checks every step from the field's left edge to the centre, columns 0 to 10.
    for (int x = 0; x < 4 + size / 2; ++x)
        EXPECT_LE(at(x, middle), at(x + 1, middle)) << "the ramp rises toward the inside at " << x;
    // Symmetric in both axes.
    for (int i = 0; i < size + 8; ++i) {
        // Column i mirrors column 19 - i across the 20 field columns; the second check compares
        // the row through the centre with the column through it.
        EXPECT_EQ(at(i, middle), at(size + 7 - i, middle));
        EXPECT_EQ(at(middle, i), at(i, middle));
    }
}

TEST_F(DistanceFieldTest, MatchesThePlainStepsOnRandomBitmaps)
{
    // A fixed seed makes every run test the same bitmaps.
    std::mt19937 random(1234);
    struct Shape {
        int width, rows;
    };
    // Single-row and single-column shapes put every pixel on the image border.
    const Shape shapes[] = {{1, 1}, {7, 1}, {1, 9}, {13, 11}, {30, 40}};
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 8; ++round) {
            std::vector<uint8_t> bitmap(size_t(shape.width * shape.rows));
            // Blobs of full coverage with anti-aliased rims, plus noise.
            for (uint8_t& v : bitmap) {
                // Values 0 to 2 give empty pixels, 3 to 5 full ones and 6 to 7 a random coverage:
                // three eighths each empty and full, a quarter partial.
                const uint32_t r = random() % 8;
                v = r < 3 ? 0 : r < 6 ? 255 : uint8_t(random() % 256);
            }
            // The same stride rule as Generate, so the reference gets the same layout and padding.
            const int stride = (shape.width + 11) & ~3;
            const std::vector<uint8_t> expected = testing::ReferenceDistanceField(
                bitmap.data(), shape.width, shape.rows, size_t(shape.width), stride - shape.width - 8);
            EXPECT_EQ(Generate(bitmap, shape.width, shape.rows), expected) << shape.width << "x" << shape.rows;
        }
    }
}

TEST_F(DistanceFieldTest, ReadsRowsByPitchAndFreesItsGrid)
{
    // Source rows 16 bytes apart, only the first 3 of each used.
    std::vector<uint8_t> source(16 * 4, 0xEE);
    std::vector<uint8_t> packed;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            source[size_t(y * 16 + x)] = uint8_t(60 * x + 20 * y);
            packed.push_back(source[size_t(y * 16 + x)]);
        }
    // The baseline before the call, so only the generator's own blocks are counted.
    const size_t outstanding = m_Allocator.Outstanding();
    // Width 3 gives stride (14 & ~3) = 12 and padding 12 - 3 - 8 = 1; 4 + 8 = 12 rows.
    std::vector<uint8_t> out(size_t(12 * 12), 0xAB);
    {
        ThreadScratchScope scope;
        // Pitch 16 is passed directly, with the padding of 1 worked out above.
        ASSERT_TRUE(DistanceField::Generate(out.data(), source.data(), 3, 4, 16, 1));
    }
    // The packed copy through Generate must give the same bytes as the pitched source.
    EXPECT_EQ(out, Generate(packed, 3, 4));
    // Destroying the free arenas must bring the count back to the baseline: the generator's grid
    // is not kept past its scope.
    ThreadScratchScope::DestroyFreeArenas();
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
}

} // namespace
} // namespace mirzel
