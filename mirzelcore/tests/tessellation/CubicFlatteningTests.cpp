/*
 * Checks that FlattenCubic produces, bit for bit, the same points as a plain recursive halving of
 * the cubic. ReferenceFlatten splits each piece at its midpoint until the depth runs out, the
 * midpoint is not finite, or IsFlat accepts it, emitting only each accepted piece's end point.
 * IsFlat needs both control points within a quarter unit of the chord and, when an angle tolerance
 * is given, a small total turn. The test runs fixed cubics, including huge, degenerate and
 * non-finite ones, at every depth up to 12, then seeded random cubics at their computed
 * subdivision depth.
 */
#include "TessellationTestSupport.h"

#include "memory/ThreadScratchScope.h"
#include "tessellation/PathContours.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace mirzel::tessellationtests {
namespace {

using CubicFlatteningTest = TessellationTest;

// Squared distance from p to segment a-b, with the projection parameter t clamped to [0, 1]; a
// zero-length segment uses a. For p (1, 1), a (0, 0), b (2, 0): t = 0.5, result 1.
float SegmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    float t = lengthSquared > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

float Turn(float ax, float ay, float bx, float by)
{
    // atan2 of the cross and dot products gives the angle between the vectors in [0, pi]; a
    // non-finite result counts as no turn.
    const float angle = std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by));
    return std::isfinite(angle) ? angle : 0.0f;
}

bool IsFlat(const float* p, float angleTolerance)
{
    // 0.0625 is 0.25 squared, so both control points must lie within a quarter unit of the chord.
    if (SegmentDistanceSquared(p[2], p[3], p[0], p[1], p[6], p[7]) >= 0.0625f ||
        SegmentDistanceSquared(p[4], p[5], p[0], p[1], p[6], p[7]) >= 0.0625f)
        return false;
    // A zero tolerance skips the angle test.
    if (angleTolerance == 0.0f)
        return true;
    // Turns at the two inner control points, summed, must stay below the tolerance.
    return Turn(p[2] - p[0], p[3] - p[1], p[4] - p[2], p[5] - p[3]) +
               Turn(p[4] - p[2], p[5] - p[3], p[6] - p[4], p[7] - p[5]) <
           angleTolerance;
}

// The halving as the rule reads, recursive and first half first.
void ReferenceFlatten(std::vector<float>& out, const float* p, uint32_t depth, float angleTolerance)
{
    const float ax = (p[0] + p[2]) * 0.5f, ay = (p[1] + p[3]) * 0.5f;
    const float bx = (p[2] + p[4]) * 0.5f, by = (p[3] + p[5]) * 0.5f;
    const float cx = (p[4] + p[6]) * 0.5f, cy = (p[5] + p[7]) * 0.5f;
    const float abx = (ax + bx) * 0.5f, aby = (ay + by) * 0.5f;
    const float bcx = (bx + cx) * 0.5f, bcy = (by + cy) * 0.5f;
    // De Casteljau midpoints: m is the curve at t = 0.5. For 0,0 1,2 2,0 3,0: a (0.5, 1), b (1.5,
    // 1), c (2.5, 0), ab (1, 1), bc (2, 0.5), m (1.5, 0.75).
    const float mx = (abx + bcx) * 0.5f, my = (aby + bcy) * 0.5f;
    // Multiplying by zero turns an infinite or NaN coordinate into NaN, so a non-finite midpoint
    // ends the recursion. Only the end point is emitted, because the start is the previous piece's
    // end.
    if (depth == 0 || std::isnan(mx * 0.0f * my) || IsFlat(p, angleTolerance)) {
        out.push_back(p[6]);
        out.push_back(p[7]);
        return;
    }
    const float first[8] = {p[0], p[1], ax, ay, abx, aby, mx, my};
    const float second[8] = {mx, my, bcx, bcy, cx, cy, p[6], p[7]};
    // The first half is emitted before the second, keeping the points in order along the curve.
    ReferenceFlatten(out, first, depth - 1, angleTolerance);
    ReferenceFlatten(out, second, depth - 1, angleTolerance);
}

// Flattens one cubic both ways; the points must be the same bits.
void ExpectSamePoints(const float* p, uint32_t depth, float angleTolerance)
{
    SCOPED_TRACE(::testing::Message() << "depth " << depth << ", angle " << angleTolerance << ", cubic " << p[0]
                                      << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4] << " " << p[5]
                                      << " " << p[6] << " " << p[7]);
    std::vector<float> expected;
    ReferenceFlatten(expected, p, depth, angleTolerance);
    ThreadScratchScope scope;
    PathContour contour;
    ASSERT_TRUE(FlattenCubic(contour, p, depth, angleTolerance));
    // Two floats per expected point.
    ASSERT_EQ(contour.Points.Size() * 2, expected.size());
    for (uint32_t i = 0; i < contour.Points.Size(); ++i) {
        const ContourPoint& point = contour.Points[i];
        EXPECT_TRUE(SameBits(point.X, expected[2 * i])) << i;
        EXPECT_TRUE(SameBits(point.Y, expected[2 * i + 1])) << i;
        // Flattened points carry no flags.
        EXPECT_EQ(point.Flags, 0) << i;
    }
}

// Every depth the subdivision can ask for, with and without the wide
// strokes' angle test, on curves whose pieces turn flat at different levels,
// and on curves with points that are no numbers.
TEST_F(CubicFlatteningTest, FlatteningYieldsTheRecursiveHalvingsPoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> cubics{
        {0, 0, 1, 2, 2, 0, 3, 0},
        {0, 0, 100, 0, 100, 100, 0, 100},
        {0, 0, 300, 200, -200, 200, 100, 0},
        {10, 10, 10, 10, 10, 10, 10, 10},
        {0, 0, 1000, 0, 2000, 0, 3000, 0},
        {0, 0, 50, 80, 50, -80, 100, 0},
        {0, 0, 1e30f, 0, 0, 1e30f, 1, 1},
        {0, 0, nan, 5, 10, 10, 20, 0},
        {0, 0, inf, 0, 10, 10, 20, 0},
        {0, 0, 5, 5, 10, -inf, 20, 0},
    };
    for (const std::vector<float>& cubic : cubics) {
        // Each depth from 0 to 12 is checked both without the angle test and with a tolerance of
        // 0.6.
        for (uint32_t depth = 0; depth <= 12; ++depth) {
            ExpectSamePoints(cubic.data(), depth, 0.0f);
            ExpectSamePoints(cubic.data(), depth, 0.6f);
        }
    }

    // The fixed seed makes the random cubics the same on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    for (int i = 0; i < 400; ++i) {
        float p[8];
        for (float& value : p)
            value = coordinate(random);
        const uint32_t depth = CubicSubdivisionDepth(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        ExpectSamePoints(p, depth, 0.0f);
        // With the angle test the depth is raised to at least 8.
        ExpectSamePoints(p, depth < 8 ? 8 : depth, 0.6f);
    }
}

} // namespace
} // namespace mirzel::tessellationtests
