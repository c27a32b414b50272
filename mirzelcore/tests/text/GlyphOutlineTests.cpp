/*
 * Tests glyph outline conversion: the FreeType decomposition callbacks that append segments to a
 * list and drop pieces that add nothing, the polynomial root solvers, splitting a cubic Bézier
 * into a chain of quadratics within a tolerance, Decompose's normalisation and atlas placement,
 * and AppendRange's copying of segment storage. Every test runs in a fixture that installs a
 * secondary scratch arena for the outline lists after the base setup and removes it before the
 * base teardown. Point lists hold a start point followed by control and end pairs, so n quadratics
 * take 2n + 1 points. Double-precision helpers measure how far the chain strays from the cubic.
 */
#include "ScratchTestSupport.h"

#include "memory/ThreadScratchArena.h"
#include "text/CubicToQuadratics.h"
#include "text/GlyphOutline.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace mirzel {
namespace {

// Installs a secondary arena, where the outline lists live.
class GlyphOutlineTest : public testing::ScratchMemoryTest {
protected:
    // The base fixture is set up first. If arena creation fails, ASSERT_NE leaves SetUp before
    // anything is installed as the secondary arena.
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        m_Secondary = ThreadScratchArena::Create();
        ASSERT_NE(m_Secondary, nullptr);
        ThreadScratchArena::SetSecondary(m_Secondary);
    }
    // Teardown runs in reverse order: the arena is uninstalled before it is destroyed, so no
    // destroyed arena stays installed while the base fixture tears down.
    void TearDown() override
    {
        ThreadScratchArena::SetSecondary(nullptr);
        ThreadScratchArena::Destroy(m_Secondary);
        ScratchMemoryTest::TearDown();
    }

    ThreadScratchArena* m_Secondary = nullptr;
};

FT_Vector Fixed(float x, float y) { return {FT_Pos(std::lround(x * 64)), FT_Pos(std::lround(y * 64))}; }

// The tables write kind as 0 for a move, 1 for a line and 2 for a quadratic. (x0, y0) is the
// segment's First point: the end of a move or line, or the control of a quadratic. (x1, y1) is a
// quadratic's end.
struct Expected {
    uint32_t kind;
    float x0, y0, x1, y1;
};

// A size mismatch returns from this helper only, so per-segment checks are skipped but the calling
// test goes on. Second is compared only for quadratics, so x1 and y1 are ignored for moves and
// lines.
void ExpectSegments(const OutlineSegmentList& segments, const std::vector<Expected>& expected, const char* name)
{
    ASSERT_EQ(segments.Size(), expected.size()) << name;
    for (uint32_t i = 0; i < segments.Size(); ++i) {
        EXPECT_EQ(segments[i].Kind, expected[i].kind) << name << " #" << i;
        EXPECT_NEAR(segments[i].First.X, expected[i].x0, 1e-4f) << name << " #" << i;
        EXPECT_NEAR(segments[i].First.Y, expected[i].y0, 1e-4f) << name << " #" << i;
        if (expected[i].kind == OutlineSegment::Quadratic) {
            EXPECT_NEAR(segments[i].Second.X, expected[i].x1, 1e-4f) << name << " #" << i;
            EXPECT_NEAR(segments[i].Second.Y, expected[i].y1, 1e-4f) << name << " #" << i;
        }
    }
}

TEST_F(GlyphOutlineTest, CallbacksDropDegeneratePieces)
{
    // C drives OutlineConicTo and Q drives OutlineCubicTo.
    enum Op { M, L, C, Q };
    struct Step {
        Op op;
        // Up to three points as x, y pairs; values a step does not give are zero-filled by
        // aggregate initialisation.
        float v[6];
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Expected> expected;
    };
    // In the second case the line to (4, 0.0005) rounds onto the previous point (4, 0) and gets no
    // segment, while the closing line to (0, 0) stays.
    const Case cases[] = {
        {"moves are never dropped",
         {{M, {1, 1}}, {M, {1, 1}}},
         {{0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}}},
        {"closing line back to the start point is dropped when it adds nothing",
         {{M, {0, 0}}, {L, {4, 0}}, {L, {4, 0.0005f}}, {L, {0, 0}}},
         {{0, 0, 0, 0, 0}, {1, 4, 0, 0, 0}, {1, 0, 0, 0, 0}}},
        {"conic whose control equals start and end adds nothing",
         {{M, {2, 2}}, {C, {2, 2, 2, 2}}},
         {{0, 2, 2, 0, 0}}},
        {"conic whose control equals its start becomes a line to the end",
         {{M, {2, 2}}, {C, {2, 2, 5, 2}}},
         {{0, 2, 2, 0, 0}, {1, 5, 2, 0, 0}}},
        {"conic whose control equals its end becomes a line to the control",
         {{M, {0, 0}}, {C, {3, 1, 3, 1}}},
         {{0, 0, 0, 0, 0}, {1, 3, 1, 0, 0}}},
        {"plain conic",
         {{M, {0, 0}}, {C, {1, 2, 2, 0}}},
         {{0, 0, 0, 0, 0}, {2, 1, 2, 2, 0}}},
        {"cubic whose controls sit on its ends becomes one line",
         {{M, {0, 0}}, {Q, {0, 0, 6, 3, 6, 3}}},
         {{0, 0, 0, 0, 0}, {1, 6, 3, 0, 0}}},
        {"cubic of four collinear points becomes lines only",
         {{M, {0, 0}}, {Q, {1, 1, 2, 2, 3, 3}}},
         {{0, 0, 0, 0, 0}, {1, 3, 3, 0, 0}}},
        {"cubic of one repeated point adds nothing",
         {{M, {1, 1}}, {Q, {1, 1, 1, 1, 1, 1}}},
         {{0, 1, 1, 0, 0}}},
    };
    // Each case starts from a fresh, empty segment list.
    for (const Case& c : cases) {
        OutlineSegmentList segments;
        for (const Step& step : c.steps) {
            // All three points are converted on every step. Ones the operation does not use are
            // (0, 0) and are never read.
            const FT_Vector a = Fixed(step.v[0], step.v[1]), b = Fixed(step.v[2], step.v[3]),
                            e = Fixed(step.v[4], step.v[5]);
            int result = 0;
            switch (step.op) {
            case M: result = OutlineMoveTo(&a, &segments); break;
            case L: result = OutlineLineTo(&a, &segments); break;
            case C: result = OutlineConicTo(&a, &b, &segments); break;
            case Q: result = OutlineCubicTo(&a, &b, &e, &segments); break;
            }
            // Every callback must return 0, the FreeType decomposition value for carrying on, even
            // when it drops the piece.
            EXPECT_EQ(result, 0) << c.name;
        }
        ExpectSegments(segments, c.expected, c.name);
    }
}

TEST_F(GlyphOutlineTest, PolynomialSolvers)
{
    struct Case {
        float a, b, c, d;
        std::vector<float> roots;
    };
    const Case cases[] = {
        {0, 1, -3, 2, {1, 2}},          // a = 0: the quadratic
        {0, 0, 2, -1, {0.5f}},          // linear
        {0, 0, 0, 1, {}},               // no equation
        {0, 1, 0, 1, {}},               // negative discriminant
        {0, 1, -2, 1, {1}},             // double root once
        {1, -6, 11, -6, {1, 2, 3}},     // three real roots
        {2, 0, 0, -16, {2}},            // one real root
        {1, -3, 3, -1, {1}},            // triple root (m = 0)
        {1, 0, -3, 2, {-2, 1}},         // double root: g - 2m and g + m
    };
    for (const Case& c : cases) {
        const PolynomialRoots roots = SolveCubic(c.a, c.b, c.c, c.d);
        // Repeated roots may come back as separate, nearly equal values. After sorting, values
        // within 1e-3 are merged so that, for example, x^3 - 3x + 2 = (x - 1)^2 (x + 2) gives
        // exactly {-2, 1}.
        std::vector<float> found(roots.Values, roots.Values + roots.Count);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end(), [](float x, float y) { return std::fabs(x - y) < 1e-3f; }),
                    found.end());
        ASSERT_EQ(found.size(), c.roots.size()) << c.a << " " << c.b << " " << c.c << " " << c.d;
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i], c.roots[i], 2e-3f) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
    // The quadratic's order: (-b - sqrt) / 2a first.
    const PolynomialRoots q = SolveQuadratic(-1, 0, 4);
    ASSERT_EQ(q.Count, 2u);
    EXPECT_FLOAT_EQ(q.Values[0], 2.0f);
    EXPECT_FLOAT_EQ(q.Values[1], -2.0f);
}

struct Cubic {
    Vec2 p[4];
    Vec2 At(float t) const
    {
        const float u = 1 - t;
        // Bernstein weights summing to 1. At t = 0.5 they are 1/8, 3/8, 3/8, 1/8.
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        return {a * p[0].X + b * p[1].X + c * p[2].X + d * p[3].X, a * p[0].Y + b * p[1].Y + c * p[2].Y + d * p[3].Y};
    }
};

// Distance from x to the quadratic (s, c, e), in double precision: the best
// of 33 samples refined by golden-section search.
double QuadraticDistance(Vec2 s, Vec2 c, Vec2 e, Vec2 x)
{
    auto at = [&](double t) {
        const double u = 1 - t;
        const double px = u * u * double(s.X) + 2 * u * t * double(c.X) + t * t * double(e.X);
        const double py = u * u * double(s.Y) + 2 * u * t * double(c.Y) + t * t * double(e.Y);
        return std::hypot(px - double(x.X), py - double(x.Y));
    };
    // A coarse scan over t = 0, 1/32, ..., 1 picks the nearest sample. Ties keep the earlier
    // index.
    int best = 0;
    for (int i = 1; i <= 32; ++i)
        if (at(i / 32.0) < at(best / 32.0))
            best = i;
    // The search bracket spans one sample step on each side of the best sample, clamped to [0, 1].
    double lo = std::max(0.0, (best - 1) / 32.0), hi = std::min(1.0, (best + 1) / 32.0);
    // Each of the 40 golden-section steps keeps the side holding the smaller distance and shrinks
    // the bracket by about 0.618. The final width is far below float precision.
    for (int i = 0; i < 40; ++i) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        (at(m1) < at(m2) ? hi : lo) = at(m1) < at(m2) ? m2 : m1;
    }
    // Taking the minimum with the coarse sample keeps the refinement from returning a worse
    // distance than the scan found.
    return std::min(at(best / 32.0), at((lo + hi) / 2));
}

// The largest distance from dense samples of the cubic to the chain.
double ChainError(const Cubic& cubic, const OutlinePointList& points)
{
    double worst = 0;
    // 401 samples, both ends included.
    for (int i = 0; i <= 400; ++i) {
        const Vec2 x = cubic.At(float(i) / 400.0f);
        double best = std::numeric_limits<double>::infinity();
        // Stride 2 walks the chain: point k is a quadratic's start, k + 1 its control, k + 2 its
        // end. Each sample keeps its distance to the nearest quadratic.
        for (uint32_t k = 0; k + 2 < points.Size(); k += 2)
            best = std::min(best, QuadraticDistance(points[k], points[k + 1], points[k + 2], x));
        worst = std::max(worst, best);
    }
    return worst;
}

// Cubics as fonts draw them: controls leave the ends at most 60 degrees off
// the chord, on the same side (arcs) or on opposite sides (S-curves).
Cubic GlyphLikeCubic(std::mt19937& random)
{
    // ±1.047 radians is about ±60 degrees. Reach scales each control's offset to 0.1 to 0.5 of the
    // chord's length.
    std::uniform_real_distribution<float> coordinate(0.0f, 12.0f), angle(-1.047f, 1.047f), reach(0.1f, 0.5f);
    Cubic cubic;
    cubic.p[0] = {coordinate(random), coordinate(random)};
    cubic.p[3] = {coordinate(random), coordinate(random)};
    const Vec2 chord = {cubic.p[3].X - cubic.p[0].X, cubic.p[3].Y - cubic.p[0].Y};
    auto rotate = [](Vec2 v, float a, float k) {
        return Vec2{k * (v.X * std::cos(a) - v.Y * std::sin(a)), k * (v.X * std::sin(a) + v.Y * std::cos(a))};
    };
    // The two angles are drawn independently, so the controls land on the same side of the chord
    // (an arc) or on opposite sides (an S-curve).
    const Vec2 out = rotate(chord, angle(random), reach(random));
    const Vec2 in = rotate(chord, angle(random), reach(random));
    cubic.p[1] = {cubic.p[0].X + out.X, cubic.p[0].Y + out.Y};
    cubic.p[2] = {cubic.p[3].X - in.X, cubic.p[3].Y - in.Y};
    return cubic;
}

TEST_F(GlyphOutlineTest, RandomCubicsStayWithinTolerance)
{
    // Fixed seed, so every run tests the same 150 cubics.
    std::mt19937 random(26);
    for (int round = 0; round < 150; ++round) {
        const Cubic cubic = GlyphLikeCubic(random);
        OutlinePointList points;
        ASSERT_TRUE(CubicToQuadratics(cubic.p[0], cubic.p[1], cubic.p[2], cubic.p[3], 0.001f, points));
        ASSERT_GE(points.Size(), 3u);
        // An odd count means a start point plus whole control and end pairs.
        ASSERT_EQ(points.Size() % 2, 1u);
        // The start must be copied exactly. The end is only required within 1e-4, which allows for
        // the last point being computed.
        EXPECT_EQ(points[0].X, cubic.p[0].X);
        EXPECT_EQ(points[0].Y, cubic.p[0].Y);
        EXPECT_NEAR(points[points.Size() - 1].X, cubic.p[3].X, 1e-4f);
        EXPECT_NEAR(points[points.Size() - 1].Y, cubic.p[3].Y, 1e-4f);
        // The acceptance test samples each span 8 times; between samples
        // the error may pass the tolerance by a hair.
        EXPECT_LE(ChainError(cubic, points), 0.00102) << "round " << round;
    }
}

TEST_F(GlyphOutlineTest, CubicConversionCases)
{
    struct Case {
        const char* name;
        Cubic cubic;
        uint32_t minQuadratics, maxQuadratics;
    };
    const Case cases[] = {
        // A gentle arc: one quadratic suffices.
        {"arc", {{{0, 0}, {0.1f, 0.1f}, {0.2f, 0.1f}, {0.3f, 0}}}, 1, 1},
        // Two inflections inside (0.001, 0.999): three pieces, at least one quadratic each.
        {"two inflections", {{{0, 0}, {12, 8}, {-4, 8}, {8, 0}}}, 3, 24},
        // One quadratic's control would fall behind the start: at least two spans.
        {"control behind an end", {{{0, 0}, {0, 0.001f}, {3, -2}, {3, 0}}}, 2, 8},
    };
    for (const Case& c : cases) {
        OutlinePointList points;
        ASSERT_TRUE(CubicToQuadratics(c.cubic.p[0], c.cubic.p[1], c.cubic.p[2], c.cubic.p[3], 0.001f, points));
        // A chain of 2n + 1 points holds n quadratics.
        const uint32_t quadratics = (points.Size() - 1) / 2;
        EXPECT_GE(quadratics, c.minQuadratics) << c.name;
        EXPECT_LE(quadratics, c.maxQuadratics) << c.name;
        // Consecutive equal points would mean a piece's end was written again as the next piece's
        // start.
        for (uint32_t i = 1; i < points.Size(); ++i)
            EXPECT_FALSE(points[i].X == points[i - 1].X && points[i].Y == points[i - 1].Y)
                << c.name << ": a duplicate point where pieces meet at " << i;
    }
}

TEST_F(GlyphOutlineTest, PiecesMeetAtTheSplitPointsThemselves)
{
    // Where two pieces meet the list holds the split point itself, the start
    // of the next piece, not the previous piece's end evaluated once more.
    const Vec2 p[4] = {{0.1f, 0.3f}, {1.3f, 2.1f}, {2.2f, -1.7f}, {3.1f, 0.2f}};
    const float a = p[0].X, b = p[0].Y, c = p[1].X, d = p[1].Y, e = p[2].X, f = p[2].Y, g = p[3].X, h = p[3].Y;
    // Builds, from the control coordinates, the quadratic whose roots the test takes as inflection
    // parameters. Only roots strictly inside (0.001, 0.999) are kept, the same range the "two
    // inflections" case relies on.
    const PolynomialRoots roots =
        SolveQuadratic((2 * b - 3 * d + h) * e - (b - 2 * d + f) * g + (d - 2 * f + h) * a - (b - 3 * f + 2 * h) * c,
                       3 * (d - b) * e + (b - d) * g + (2 * b - 3 * f + h) * c - (2 * d - 3 * f + h) * a,
                       (d - f) * a + (b - d) * e + (f - b) * c);
    std::vector<float> inflections;
    for (uint32_t i = 0; i < roots.Count; ++i) {
        if (roots.Values[i] > 0.001f && roots.Values[i] < 0.999f)
            inflections.push_back(roots.Values[i]);
    }
    std::sort(inflections.begin(), inflections.end());
    // This curve is chosen to have an inflection; without one the test would check nothing.
    ASSERT_FALSE(inflections.empty());

    const auto lerp = [](Vec2 u, Vec2 v, float t) { return Vec2{u.X + (v.X - u.X) * t, u.Y + (v.Y - u.Y) * t}; };
    std::vector<Vec2> splits;
    Vec2 r[4] = {p[0], p[1], p[2], p[3]};
    float previous = 0.0f;
    for (const float t : inflections) {
        // Maps global t onto the remaining piece, which covers [previous, 1]: u = (t - previous) /
        // (1 - previous). For example previous = 0.4 and t = 0.7 give u = 0.5.
        const float u = 1.0f - (1.0f - t) / (1.0f - previous);
        // De Casteljau split at u. split lies on the curve, and (split, r1, q2, r[3]) is the
        // right-hand piece.
        const Vec2 q0 = lerp(r[0], r[1], u), q1 = lerp(r[1], r[2], u), q2 = lerp(r[2], r[3], u);
        const Vec2 r0 = lerp(q0, q1, u), r1 = lerp(q1, q2, u), split = lerp(r0, r1, u);
        splits.push_back(split);
        // The right-hand piece becomes the cubic for the next split. r[3], the end, never changes.
        r[0] = split;
        r[1] = r1;
        r[2] = q2;
        previous = t;
    }

    OutlinePointList points;
    ASSERT_TRUE(CubicToQuadratics(p[0], p[1], p[2], p[3], 0.001f, points));
    for (const Vec2 split : splits) {
        bool found = false;
        // Only even indices from 2 on, the quadratic ends, are searched, and the comparison is
        // exact. The converter must therefore store the split point itself, bit for bit.
        for (uint32_t i = 2; i < points.Size(); i += 2)
            found = found || (points[i].X == split.X && points[i].Y == split.Y);
        EXPECT_TRUE(found) << "split point " << split.X << ", " << split.Y;
    }
}

// A hand-built FreeType outline: a square with a conic top, 26.6 units.
struct TestOutline {
    // These vectors own the storage that outline points into. Reassigning one may reallocate it,
    // so the matching outline pointer has to be reset.
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Outline outline{};

    TestOutline()
    {
        // Five points, the fourth an off-curve conic control. contours holds the last point index
        // of the only contour.
        points = {Fixed(2, 0), Fixed(10, 0), Fixed(10, 8), Fixed(6, 12), Fixed(2, 8)};
        tags = {FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON};
        contours = {4};
        outline.n_points = short(points.size());
        outline.n_contours = 1;
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = contours.data();
    }
};

TEST_F(GlyphOutlineTest, DecomposeNormalisesFlipsAndPlaces)
{
    TestOutline shape;
    SdfGlyphOutline contour;
    // With a 256 by 512 atlas these values give the expected region: 0.25 * 256 = 64 and 0.5 * 512
    // = 256 for the top-left corner, plus 0.125 * 256 = 32 and 0.0625 * 512 = 32 for the
    // bottom-right.
    const AtlasRegionUV placement = {0.25f, 0.5f, 0.125f, 0.0625f};
    const OutlineBounds bounds =
        GlyphOutline::Decompose(&shape.outline, contour, 16.0f, 2.0f, 256.0f, 512.0f, placement);
    ASSERT_EQ(bounds.Success, 1);
    // Size 16: x' = x / 16, stored y' = 1 - y / 16. The closing line back to (2, 0) stays.
    ExpectSegments(contour.Segments,
                   {{0, 0.125f, 1, 0, 0},
                    {1, 0.625f, 1, 0, 0},
                    {1, 0.625f, 0.5f, 0, 0},
                    {2, 0.375f, 0.25f, 0.125f, 0.5f},
                    {1, 0.125f, 1, 0, 0}},
                   "square with a conic");
    // Bounds are normalised by the size 16 but not flipped: the top (6, 12) gives a maximum y of
    // 12 / 16 = 0.75.
    EXPECT_FLOAT_EQ(bounds.Minimum.X, 0.125f);
    EXPECT_FLOAT_EQ(bounds.Minimum.Y, 0.0f);
    EXPECT_FLOAT_EQ(bounds.Maximum.X, 0.625f);
    EXPECT_FLOAT_EQ(bounds.Maximum.Y, 0.75f);
    EXPECT_FLOAT_EQ(bounds.Bearing.X, 0.0f);  // 16 * 0.125 - 2
    EXPECT_FLOAT_EQ(bounds.Bearing.Y, 14.0f); // 16 * 0.75 + 2
    EXPECT_FLOAT_EQ(contour.Size, 16.0f);
    EXPECT_FLOAT_EQ(contour.Spread, 2.0f);
    EXPECT_FLOAT_EQ(contour.RegionTopLeft.X, 64.0f);
    EXPECT_FLOAT_EQ(contour.RegionTopLeft.Y, 256.0f);
    EXPECT_FLOAT_EQ(contour.RegionBottomRight.X, 96.0f);
    EXPECT_FLOAT_EQ(contour.RegionBottomRight.Y, 288.0f);
    // Read as region left plus spread minus the outline's smallest x of 2 units. The y value is
    // region top plus spread minus the 16 - 12 = 4 units between the size and the outline's top.
    EXPECT_FLOAT_EQ(contour.Translation.X, 64.0f + 2.0f - 2.0f);
    EXPECT_FLOAT_EQ(contour.Translation.Y, 256.0f + 2.0f - (16.0f - 12.0f));
}

TEST_F(GlyphOutlineTest, DecomposeFailures)
{
    SdfGlyphOutline contour;
    // A null outline fails without logging, and the bounds stay empty: the minimum is +infinity
    // and the maximum is -infinity.
    const OutlineBounds none = GlyphOutline::Decompose(nullptr, contour, 16, 2, 256, 256, {});
    EXPECT_EQ(none.Success, 0);
    EXPECT_EQ(none.Minimum.X, INFINITY);
    EXPECT_EQ(none.Maximum.Y, -INFINITY);
    EXPECT_FALSE(Logged("Unable to parse glyph outlines."));

    TestOutline broken;
    // A negative contour end index makes the outline invalid. Decompose must report failure and
    // log the parse error.
    broken.contours = {-1};
    // Re-pointed because assigning the vector may reallocate its storage.
    broken.outline.contours = broken.contours.data();
    EXPECT_EQ(GlyphOutline::Decompose(&broken.outline, contour, 16, 2, 256, 256, {}).Success, 0);
    EXPECT_TRUE(Logged("Unable to parse glyph outlines."));
}

TEST_F(GlyphOutlineTest, AppendRangeDuplicatesSegmentStorage)
{
    TestOutline shape;
    // records[1] keeps an empty segment list, so a copy of a record without segments is checked
    // too.
    SdfGlyphOutline records[2];
    ASSERT_EQ(GlyphOutline::Decompose(&shape.outline, records[0], 16, 2, 256, 256, {}).Success, 1);
    records[1].Size = 7.0f;
    SdfGlyphOutlineList list;
    ASSERT_TRUE(list.AppendRange(records, 2));
    ASSERT_EQ(list.Records.Size(), 2u);
    const SdfGlyphOutline& copy = list.Records[0];
    ASSERT_EQ(copy.Segments.Size(), records[0].Segments.Size());
    // A different pointer with identical bytes shows that the list copied the segments into its
    // own storage rather than sharing the source's.
    EXPECT_NE(copy.Segments.Data(), records[0].Segments.Data());
    EXPECT_EQ(std::memcmp(copy.Segments.Data(), records[0].Segments.Data(),
                          sizeof(OutlineSegment) * copy.Segments.Size()),
              0);
    EXPECT_EQ(copy.Translation.X, records[0].Translation.X);
    // The empty record stays empty in the copy, while its plain field Size is still carried
    // across.
    EXPECT_EQ(list.Records[1].Segments.Size(), 0u);
    EXPECT_EQ(list.Records[1].Size, 7.0f);
}

} // namespace
} // namespace mirzel
