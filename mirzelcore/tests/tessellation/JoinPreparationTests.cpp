/*
 * Checks ComputeContourDirections followed by PrepareJoins against Reference, a direct
 * point-by-point restatement of their rules, over random contours. Each test case builds one
 * contour in a ContourList inside a ThreadScratchScope, runs both functions, and compares every
 * written field exactly with SameBits.
 */
#include "TessellationTestSupport.h"

#include "memory/ThreadScratchScope.h"
#include "tessellation/PathContours.h"
#include "tessellation/PathStroker.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace mirzel::tessellationtests {
namespace {

using JoinPreparationTest = TessellationTest;

// Mirrors the ContourPoint fields that the two functions write.
struct Expected {
    float DirectionX, DirectionY, Distance, OffsetX, OffsetY;
    uint8_t Flags;
};

// Directions and joins point by point, as the rules read.
std::vector<Expected> Reference(const std::vector<ContourPoint>& points, float halfWidth, float antialiasWidth,
                                int32_t join, float miterLimit)
{
    // First pass: the direction to the next point, wrapping from the last back to the first. It is
    // normalized only when the length exceeds 1e-6, so a repeated point keeps a zero direction,
    // and a NaN length skips the division and leaves the direction NaN.
    const size_t n = points.size();
    std::vector<Expected> out(n);
    for (size_t i = 0; i < n; ++i) {
        const ContourPoint& next = points[(i + 1) % n];
        float dx = next.X - points[i].X, dy = next.Y - points[i].Y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > 1e-6f) {
            dx /= length;
            dy /= length;
        }
        out[i] = Expected{dx, dy, length, 0.0f, 0.0f, 0};
    }
    // How far the outline reaches from the centreline: the half width plus half the antialias
    // width.
    const float reach = halfWidth + 0.5f * antialiasWidth;
    for (size_t i = 0; i < n; ++i) {
        const Expected& before = out[i == 0 ? n - 1 : i - 1];
        Expected& point = out[i];
        // The average of the incoming and outgoing right-hand normals. Scaling by 1/d, with d its
        // squared length and capped at 600, gives the miter offset. On a straight run d = 1 and
        // the offset is the unit normal; at a right angle d = 0.5, so the offset is n times 2, of
        // length about 1.414.
        const float nx = 0.5f * (before.DirectionY + point.DirectionY);
        const float ny = 0.5f * (-before.DirectionX + -point.DirectionX);
        const float d = nx * nx + ny * ny;
        const float scale = d > 1e-6f ? std::fmin(1.0f / d, 600.0f) : 1.0f;
        point.OffsetX = nx * scale;
        point.OffsetY = ny * scale;
        uint8_t flags = points[i].Flags & ContourPoint::Corner;
        // A positive cross product of the incoming and outgoing directions sets TurnsLeft.
        if (before.DirectionX * point.DirectionY - before.DirectionY * point.DirectionX > 0.0f)
            flags |= ContourPoint::TurnsLeft;
        // The shorter neighbouring segment measured in reaches, never below 1. ShortSegments is
        // set when the offset length 1/sqrt(d) exceeds this ratio; with a reach of 1 and segments
        // of 10, that means d < 0.01.
        float ratio = reach > 0.0f ? std::fmin(before.Distance, point.Distance) / reach : 1.0f;
        ratio = ratio > 1.0f ? ratio : 1.0f;
        if (ratio * ratio * d < 1.0f)
            flags |= ContourPoint::ShortSegments;
        // Only points flagged Corner get NeedsJoin: always for bevel and round joins, and for
        // miter joins only once the miter length 1/sqrt(d) exceeds the limit.
        if ((flags & ContourPoint::Corner) &&
            (join == LineJoins::Bevel || join == LineJoins::Round || miterLimit * miterLimit * d < 1.0f))
            flags |= ContourPoint::NeedsJoin;
        point.Flags = flags;
    }
    return out;
}

// Contours of every length up to 13 (whole groups of four and what is left
// over), with repeated points, hairpin turns and points that are no numbers,
// under a fill's fringe and under strokes of both kinds of join.
TEST_F(JoinPreparationTest, DirectionsAndJoinsFollowThePointByPointRules)
{
    struct Settings {
        float HalfWidth, AntialiasWidth;
        int32_t Join;
        float MiterLimit;
    };
    // A fill-like fringe, a wide bevel, a miter with a low limit and no antialiasing, and a round
    // join of zero width, where reach is 0 and the ratio falls back to 1.
    const Settings settings[] = {
        {0.5f, 1.0f, LineJoins::Miter, 4.0f},
        {3.0f, 1.0f, LineJoins::Bevel, 4.0f},
        {2.0f, 0.0f, LineJoins::Miter, 1.5f},
        {0.0f, 0.0f, LineJoins::Round, 10.0f},
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int round = 0; round < 60; ++round) {
        for (uint32_t n = 1; n <= 13; ++n) {
            std::vector<ContourPoint> points;
            for (uint32_t i = 0; i < n; ++i) {
                ContourPoint point{coordinate(random), coordinate(random), 0, 0, 0, 0, 0, 0};
                // k = 0 repeats the previous point and k = 1 repeats the one two back, which makes
                // a hairpin. k = 2 puts a NaN in X on every tenth round, and every even k marks
                // the point as a Corner.
                const int k = kind(random);
                if (k == 0 && i > 0)
                    point = points[i - 1];
                else if (k == 1 && i > 1)
                    point = points[i - 2];
                else if (k == 2 && round % 10 == 0)
                    point.X = std::numeric_limits<float>::quiet_NaN();
                point.Flags = uint8_t(k % 2 == 0 ? ContourPoint::Corner : 0);
                points.push_back(point);
            }
            for (const Settings& s : settings) {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " points, half width "
                                                  << s.HalfWidth << ", join " << s.Join);
                const std::vector<Expected> expected =
                    Reference(points, s.HalfWidth, s.AntialiasWidth, s.Join, s.MiterLimit);
                ThreadScratchScope scope;
                ContourList contours;
                PathContour* contour = contours.EmplaceBackSlot();
                ASSERT_NE(contour, nullptr);
                // EmplaceBackSlot gives only raw storage, so the contour is constructed in place
                // before points are pushed.
                new (contour) PathContour();
                for (const ContourPoint& point : points)
                    ASSERT_TRUE(contour->Points.PushBack(point));
                ComputeContourDirections(contours);
                PrepareJoins(contours, s.HalfWidth, s.AntialiasWidth, s.Join, s.MiterLimit);
                for (uint32_t i = 0; i < n; ++i) {
                    const ContourPoint& got = contours[0].Points[i];
                    // SameBits is used instead of a value comparison because NaN inputs carry into
                    // these fields, and NaN never compares equal by value.
                    EXPECT_TRUE(SameBits(got.DirectionX, expected[i].DirectionX)) << i;
                    EXPECT_TRUE(SameBits(got.DirectionY, expected[i].DirectionY)) << i;
                    EXPECT_TRUE(SameBits(got.Distance, expected[i].Distance)) << i;
                    EXPECT_TRUE(SameBits(got.OffsetX, expected[i].OffsetX)) << i;
                    EXPECT_TRUE(SameBits(got.OffsetY, expected[i].OffsetY)) << i;
                    EXPECT_EQ(got.Flags, expected[i].Flags) << i;
                }
            }
        }
    }
}

} // namespace
} // namespace mirzel::tessellationtests
