#include "math/PixelSnapping.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirzel {
namespace {

constexpr int32_t Lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t Highest = std::numeric_limits<int32_t>::max();

struct SnapCase {
    Rect R;
    uint32_t Flags;
    IntRect Expected;
};

void Check(const SnapCase& c)
{
    const IntRect snapped = SnapRectToPixels(c.R, c.Flags);
    const auto describe = [&] {
        return ::testing::Message() << "{" << c.R.X << ", " << c.R.Y << ", w " << c.R.Width << ", h " << c.R.Height
                                    << "} flags 0x" << std::hex << c.Flags << " gave {" << std::dec << snapped.X
                                    << ", " << snapped.Y << ", " << snapped.Width << ", " << snapped.Height << "}";
    };
    EXPECT_EQ(snapped.X, c.Expected.X) << describe();
    EXPECT_EQ(snapped.Y, c.Expected.Y) << describe();
    EXPECT_EQ(snapped.Width, c.Expected.Width) << describe();
    EXPECT_EQ(snapped.Height, c.Expected.Height) << describe();
}

TEST(SnapRectToPixels, OutOfRangeAndNaNCoordinatesAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SnapCase cases[] = {
        {{-1e20f, 0, 0, 2e20f, 1}, 0, {Lowest, 0, Highest, 1}},
        {{1e20f, -1e20f, 0, 1, 1}, 0, {Highest, Lowest, 0, 0}},
        {{nan, 1, 0, 4, 2}, 0, {0, 1, 0, 2}},
        {{1, 1, 0, nan, 2}, 0x1, {1, 1, -1, 2}},
    };
    for (const SnapCase& c : cases)
        Check(c);
}

// Past 2^23 a float has no halves and past 2^24 not every integer: the edges
// and offsets must still round as if exact.
TEST(SnapRectToPixels, LargeCoordinatesRoundAsIfExact)
{
    const SnapCase cases[] = {
        {{8388609, 0, 0, 2, 1}, SnapAllToNearest, {8388609, 0, 2, 1}},
        {{8388609, 0, 0, 2, 1}, SnapNearestLeft, {8388609, 0, 2, 1}},
        {{8388609, 0, 0, 2, 1}, SnapNearestRight, {8388609, 0, 2, 1}},
        {{0, 8388609, 0, 1, 2}, SnapNearestTop | SnapNearestBottom, {0, 8388609, 1, 2}},
        {{16777216, 0, 0, 1, 1}, 0, {16777216, 0, 1, 1}},
        {{0, -16777216, 0, 1, 1}, SnapAllToNearest, {0, -16777216, 1, 1}},
        // At the ends of the int32 range, where edges stop being clamped.
        {{2147483520.0f, 0, 0, 256, 1}, 0, {2147483520, 0, 127, 1}},
        {{-2147483648.0f, 0, 0, 128, 1}, SnapAllToNearest, {Lowest, 0, 128, 1}},
        {{-2147483520.0f, 0, 0, 1, 1}, 0, {-2147483520, 0, 1, 1}},
    };
    for (const SnapCase& c : cases)
        Check(c);
}

TEST(SnapRectToPixels, EachFlagBitMovesItsOwnEdge)
{
    // (0.5, 0.5) to (1.5, 1.5): every edge lies on a half pixel.
    const Rect half{0.5f, 0.5f, 9, 1, 1};
    const SnapCase cases[] = {
        {half, 0, {0, 0, 2, 2}},                     // outward
        {half, SnapNearestLeft, {1, 0, 1, 2}},       // left half up
        {half, SnapNearestTop, {0, 1, 2, 1}},        // top half up
        {half, SnapNearestRight, {0, 0, 1, 2}},      // right half down
        {half, SnapNearestBottom, {0, 0, 2, 1}},     // bottom half down
        {half, 0x3C, {1, 1, 0, 0}},                  // all four to the nearest
        {half, SnapAllToNearest, {0, 0, 1, 1}},      // every edge half down
        {half, SnapAllToNearest | 0x3C, {0, 0, 1, 1}}, // the per-edge bits are ignored
        {half, 0x2, {0, 0, 2, 2}},                   // an unused bit changes nothing
    };
    for (const SnapCase& c : cases)
        Check(c);
}

TEST(SnapRectToPixels, OutwardAndNearestRounding)
{
    const SnapCase cases[] = {
        {{1, 2, 0, 3, 4}, 0, {1, 2, 3, 4}},
        {{1, 2, 0, 3, 4}, SnapAllToNearest, {1, 2, 3, 4}},
        {{0.3f, 0.7f, 0, 2.4f, 1.1f}, 0, {0, 0, 3, 2}},
        {{0.3f, 0.7f, 0, 2.4f, 1.1f}, SnapAllToNearest, {0, 1, 3, 1}},
        {{0.3f, 0.7f, 0, 2.4f, 1.1f}, 0x3C, {0, 1, 3, 1}},
        {{-1.2f, -0.5f, 0, 1, 0.4f}, 0, {-2, -1, 2, 1}},
        {{-1.2f, -0.5f, 0, 1, 0.4f}, SnapAllToNearest, {-1, -1, 1, 1}},
        {{2.25f, 3.75f, 0, 0, 0}, 0, {2, 3, 1, 1}},
        {{2.25f, 3.75f, 0, 0, 0}, SnapAllToNearest, {2, 4, 0, 0}},
    };
    for (const SnapCase& c : cases)
        Check(c);
}

} // namespace
} // namespace mirzel
