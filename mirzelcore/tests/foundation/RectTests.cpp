/*
 * Table tests for the rectangle and Vec2 helpers: emptiness, union, intersection, containment,
 * overlap, near equality, mirroring scale and extent ratio. Each table is run through its function
 * and, where the operation is symmetric, also with the arguments swapped. Show prints a rectangle
 * for failure messages and SameRect compares all five fields exactly.
 */
#include "math/Rect.h"
#include "math/Vec2.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace mirzel {
namespace {

std::string Show(const Rect& r)
{
    std::ostringstream out;
    out << "{" << r.X << ", " << r.Y << ", z " << r.Z << ", w " << r.Width << ", h " << r.Height << "}";
    return out.str();
}


// Uses ==, so +0 and -0 match and a NaN field never does.
bool SameRect(const Rect& a, const Rect& b)
{
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.Width == b.Width && a.Height == b.Height;
}

TEST(RectEmptiness, AreaWithinOneThousandthIsEmpty)
{
    struct Case {
        Rect R;
        bool Empty;
    };
    const Case cases[] = {
        {{0, 0, 0, 10, 0}, true},        {{0, 0, 0, 0, 10}, true},     {{5, 5, 0, 0.0001f, 5}, true},
        {{0, 0, 0, 0.01f, 1}, false},    {{0, 0, 0, 10, 10}, false},   {{0, 0, 0, -10, 10}, false},
        {{0, 0, 0, 0.001f, 0.5f}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRectEmpty(c.R), c.Empty) << Show(c.R);
}

// UnionRect changes a in place. In the last case x runs from -3 to 1 and y from 0 to 5, giving
// width 4 and height 5.
TEST(UnionRect, GrowsToContainOnlyNonEmptyRectangles)
{
    struct Case {
        Rect A;
        Rect B;
        Rect Expected;
    };
    const Case cases[] = {
        // An empty rectangle on either side does not widen the other.
        {{0, 0, 1, 10, 10}, {-50, -50, 0, 0, 5}, {0, 0, 1, 10, 10}},
        {{0, 0, 1, 10, 10}, {-50, -50, 0, 0.0001f, 5}, {0, 0, 1, 10, 10}},
        {{3, 3, 0, 0, 0}, {-1, -1, 0, 0, 0}, {3, 3, 0, 0, 0}},
        // An empty a takes b whole, z included.
        {{0, 0, 0, 0, 0}, {5, 5, 2, 2, 2}, {5, 5, 2, 2, 2}},
        {{100, 100, 0, 3, 0}, {5, 5, 0, 2, 2}, {5, 5, 0, 2, 2}},
        // Otherwise the x and y extents grow; a keeps its z.
        {{0, 0, 7, 10, 10}, {5, -5, 1, 10, 10}, {0, -5, 7, 15, 15}},
        {{0, 0, 7, 10, 10}, {2, 2, 1, 3, 3}, {0, 0, 7, 10, 10}},
        {{0, 0, 0, 1, 1}, {-3, 4, 0, 1, 1}, {-3, 0, 0, 4, 5}},
    };
    for (const Case& c : cases) {
        Rect a = c.A;
        UnionRect(a, c.B);
        EXPECT_TRUE(SameRect(a, c.Expected)) << Show(c.A) << " + " << Show(c.B) << " gave " << Show(a);
    }
}

// The result's Z is 0 even when both inputs have depth, as the case with depths 3 and 4 shows;
// each pair is also tried swapped.
TEST(IntersectRect, NoOverlapGivesTheEmptyRectangleAtTheOrigin)
{
    struct Case {
        Rect A;
        Rect B;
        Rect Expected;
    };
    const Rect none{0, 0, 0, 0, 0};
    const Case cases[] = {
        {{0, 0, 0, 10, 10}, {10, 0, 0, 5, 5}, none}, // touching edges do not overlap
        {{0, 0, 0, 10, 10}, {0, 10, 0, 5, 5}, none},
        {{0, 0, 0, 10, 10}, {20, 20, 0, 5, 5}, none},
        {{0, 0, 0, 10, 10}, {2, 30, 0, 5, 5}, none}, // overlap in x only
        {{0, 0, 3, 10, 10}, {5, 5, 4, 10, 10}, {5, 5, 0, 5, 5}},
        {{0, 0, 0, 10, 10}, {2, 3, 0, 4, 5}, {2, 3, 0, 4, 5}},
        {{-5, -5, 0, 10, 10}, {-10, 0, 0, 7, 1}, {-5, 0, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameRect(IntersectRect(c.A, c.B), c.Expected)) << Show(c.A) << " x " << Show(c.B);
        EXPECT_TRUE(SameRect(IntersectRect(c.B, c.A), c.Expected)) << Show(c.B) << " x " << Show(c.A);
    }
}

TEST(RectContains, EdgesInclusiveAndNeverWithAnEmptyRectangle)
{
    struct Case {
        Rect A;
        Rect B;
        bool Contains;
    };
    const Rect outer{0, 0, 0, 10, 10};
    const Case cases[] = {
        {outer, {5, 5, 0, 0, 0}, false},
        {{0, 0, 0, 0, 10}, {0, 0, 0, 0, 5}, false},
        {outer, {0, 0, 0, 0.0001f, 5}, false},
        {outer, {9, 9, 0, 1.01f, 1}, false},
        {outer, {-0.01f, 0, 0, 5, 5}, false},
        {outer, {2, 2, 0, 20, 2}, false},
        {outer, outer, true},
        {outer, {0, 0, 0, 10, 5}, true},
        {outer, {2, 3, 5, 4, 4}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectContains(c.A, c.B), c.Contains) << Show(c.A) << " contains " << Show(c.B);
}

// A gap of 0.0005 still overlaps while 0.01 does not; each pair is tried in both orders.
TEST(RectsOverlap, EdgesAreWidenedByOneThousandth)
{
    struct Case {
        Rect A;
        Rect B;
        bool Overlap;
    };
    const Rect base{0, 0, 0, 10, 10};
    const Case cases[] = {
        {base, {10.01f, 0, 0, 5, 5}, false},
        {base, {0, 10.01f, 0, 5, 5}, false},
        {base, {2, 30, 0, 5, 5}, false}, // overlap in x only
        {base, {10, 0, 0, 5, 5}, true}, // touching edges overlap
        {base, {10.0005f, 0, 0, 5, 5}, true},
        {base, {10, 10, 0, 5, 5}, true}, // touching corners
        {base, {2, 2, 0, 1, 1}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RectsOverlap(c.A, c.B), c.Overlap) << Show(c.A) << " and " << Show(c.B);
        EXPECT_EQ(RectsOverlap(c.B, c.A), c.Overlap) << Show(c.B) << " and " << Show(c.A);
    }
}

// Every field is nudged in turn; a NaN delta makes the field NaN, and fabs(NaN) < 0.001 is false,
// so it is never nearly equal.
TEST(NearlyEqualRect, EachFieldWithinOneThousandth)
{
    const Rect base{1, 2, 3, 4, 5};
    for (int field = 0; field < 5; ++field) {
        for (const float delta : {0.0005f, -0.0005f, 0.002f, -0.002f, NaN}) {
            Rect other = base;
            float* values[] = {&other.X, &other.Y, &other.Z, &other.Width, &other.Height};
            *values[field] += delta;
            const bool expected = std::fabs(delta) < 0.001f;
            EXPECT_EQ(NearlyEqualRect(base, other), expected) << "field " << field << " delta " << delta;
            EXPECT_EQ(NearlyEqualRect(other, base), expected) << "field " << field << " delta " << delta;
        }
    }
}

// NaN is equal under neither test, and -0 and +0 are equal under both.
TEST(Vec2Comparisons, NearlyEqualUsesOneThousandthVec2EqualIsExact)
{
    struct Case {
        Vec2 A;
        Vec2 B;
        bool Nearly;
        bool Exact;
    };
    const Case cases[] = {
        {{1, 2}, {1, NaN}, false, false},
        {{NaN, 2}, {NaN, 2}, false, false},
        {{1, 2}, {1.002f, 2}, false, false},
        {{1, 2}, {1, 1.998f}, false, false},
        {{1, 2}, {1.0005f, 1.9995f}, true, false},
        {{0.0f, 2}, {-0.0f, 2}, true, true},
        {{1, 2}, {1, 2}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearlyEqualFloat2(c.A, c.B), c.Nearly) << c.A.X << "," << c.A.Y << " vs " << c.B.X << "," << c.B.Y;
        EXPECT_EQ(Vec2Equal(c.A, c.B), c.Exact) << c.A.X << "," << c.A.Y << " vs " << c.B.X << "," << c.B.Y;
    }
}

// A negative factor swaps the edges: x from 1 to 4 times -2 spans -8 to -2, giving X = -8 and
// width 6; Z is never scaled.
TEST(ScaleRect, NegativeFactorsMirrorAndKeepExtentsPositive)
{
    struct Case {
        Rect R;
        float Sx;
        float Sy;
        Rect Expected;
    };
    const Case cases[] = {
        {{1, 2, 9, 3, 4}, -2, 1, {-8, 2, 9, 6, 4}},
        {{1, 2, 9, 3, 4}, 1, -1, {1, -6, 9, 3, 4}},
        {{1, 2, 9, 3, 4}, -1, -0.5f, {-4, -3, 9, 3, 2}},
        {{1, 2, 9, 3, 4}, 2, 3, {2, 6, 9, 6, 12}},
        {{1, 2, 9, 3, 4}, 0, 1, {0, 2, 9, 0, 4}},
    };
    for (const Case& c : cases) {
        const Rect scaled = ScaleRect(c.R, c.Sx, c.Sy);
        EXPECT_TRUE(SameRect(scaled, c.Expected))
            << Show(c.R) << " by " << c.Sx << ", " << c.Sy << " gave " << Show(scaled);
    }
}

// The cases fit the extent of larger magnitude over the smaller, sign kept: 2 and -1 give -2, -4
// and -2 give 2. A magnitude of 1e-5 on either side gives 0, while 2e-5 against 1 gives 50000.
TEST(ExtentRatio, LargerOverSmallerAndZeroNearZero)
{
    struct Case {
        float A;
        float B;
        float Expected;
    };
    const Case cases[] = {
        {0, 5, 0},     {5, 0, 0},   {1e-5f, 5, 0}, {5, -1e-5f, 0}, {2, 4, 2},
        {4, 2, 2},     {3, 3, 1},   {-2, -4, 2},   {-4, -2, 2},    {2, -1, -2}, // larger positive: larger / smaller
        {2e-5f, 1, 50000},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ExtentRatio(c.A, c.B), c.Expected) << c.A << " : " << c.B;
}

} // namespace
} // namespace mirzel
