/*
 * Tests the stroker, the dasher and the hairline tessellator. Each test builds a path, either with
 * Shape or by hand as a ContourList. It then runs the path through TessellatePathGeometry,
 * DashPath, PrepareJoins or a hairline entry point. Results are checked in two ways: structurally
 * (geometry kind, vertex and index counts, dash point lists, logged messages), or by rasterizing
 * the triangles and comparing the coverage with Cairo stroking the same Shape. Tests that build
 * contours directly open a ThreadScratchScope first, because OpenContour and the dasher allocate
 * in that scope's arena.
 */
#include "TessellationTestSupport.h"

#include "memory/ThreadScratchScope.h"
#include "tessellation/PathContours.h"
#include "tessellation/PathStroker.h"
#include "tessellation/PathTessellation.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace mirzel::tessellationtests {
namespace {

// Width and height in pixels of every Cairo comparison raster; all stroked test paths stay inside
// 128 x 128.
constexpr int Size = 128;

// Builds an antialiased stroke request. Its default miter limit of 4 matches the limit the Cairo
// comparisons pass, so both sides use the same bevel cutoff.
TessellationRequest Stroke(float width, int32_t join = LineJoins::Miter, int32_t cap = LineCaps::Butt,
                           float miterLimit = 4.0f)
{
    TessellationRequest request;
    request.Flags = TessellationRequest::FlagStroke | TessellationRequest::FlagAntialiased;
    request.StrokeWidth = width;
    request.LineJoin = join;
    request.LineCap = cap;
    request.MiterLimit = miterLimit;
    return request;
}

// An open contour through the points, in the scope arena.
ContourList OpenContour(std::initializer_list<float> xy)
{
    // The returned list points into the current ThreadScratchScope, so the caller must keep that
    // scope alive while using it.
    ContourList contours;
    PathContour* contour = contours.EmplaceBackSlot();
    // EmplaceBackSlot hands back storage, and the contour is constructed in it here before points
    // are pushed.
    new (contour) PathContour();
    const float* values = xy.begin();
    // Values are read in pairs; an odd trailing value is dropped by the i + 1 bound.
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        contour->Points.PushBack(ContourPoint{values[i], values[i + 1], 0, 0, 0, 0, 0, ContourPoint::Corner});
    // Directions are derived only after all points are in, since each depends on the following
    // point.
    ComputeContourDirections(contours);
    return contours;
}

// Collects the X of every point of every contour in order. The tests using it lie on y = 0, so X
// alone tells where each dash starts and ends.
std::vector<float> Xs(const ContourList& contours)
{
    std::vector<float> xs;
    for (const PathContour& contour : contours) {
        for (const ContourPoint& point : contour.Points)
            xs.push_back(point.X);
    }
    return xs;
}

// Counts must match exactly, and positions must agree within 1e-4. Index values and other vertex
// attributes are not compared. Tests use it to show that a dash request fell back to the plain
// stroke.
bool SameVertices(const TessellationOutput& a, const TessellationOutput& b)
{
    if (a.Vertices.Size() != b.Vertices.Size() || a.Indices.Size() != b.Indices.Size())
        return false;
    for (uint32_t i = 0; i < a.Vertices.Size(); ++i) {
        if (std::fabs(a.Vertices[i].X - b.Vertices[i].X) > 1e-4f ||
            std::fabs(a.Vertices[i].Y - b.Vertices[i].Y) > 1e-4f)
            return false;
    }
    return true;
}

using StrokeTessellationTest = TessellationTest;

// 3 paths x 3 widths x 3 joins x 3 caps gives 81 runs.
TEST_F(StrokeTessellationTest, StrokesMatchCairoForEveryJoinCapAndWidth)
{
    struct StrokeCase {
        Shape Path;
        double Length;
    };
    // Length is the approximate path length, used to scale the tolerance. For the zigzag, 76.2 +
    // 76.2 + 67.1 = 219.5; for the square, 4 x 70 = 280.
    const StrokeCase cases[] = {
        {Shape().MoveTo(20, 100).LineTo(50, 30).LineTo(80, 100).LineTo(110, 40), 219},
        {Shape().Polygon({30, 30, 100, 30, 100, 100, 30, 100}), 280},
        {Shape().MoveTo(15, 64).CubicTo(40, -20, 90, 150, 115, 64), 170},
    };
    for (const StrokeCase& stroke : cases) {
        const Shape* shape = &stroke.Path;
        const DataPtr data = shape->Build();
        for (float width : {1.5f, 4.0f, 20.0f}) {
            for (int32_t join : {LineJoins::Bevel, LineJoins::Miter, LineJoins::Round}) {
                for (int32_t cap : {LineCaps::Butt, LineCaps::Round, LineCaps::Square}) {
                    SCOPED_TRACE("width " + std::to_string(width) + " join " + std::to_string(join) + " cap " +
                                 std::to_string(cap));
                    TessellationOutput output;
                    // Every index must stay in range before Rasterize dereferences it.
                    ASSERT_TRUE(TessellatePathGeometry(*data, Stroke(width, join, cap), true, output));
                    EXPECT_EQ(output.GeometryKind, GeometryKinds::Triangles);
                    for (uint32_t index : output.Indices)
                        ASSERT_LT(index, output.Vertices.Size());
                    const Coverage cairo = CairoStroke(*shape, width, join, cap, 4.0f, Size, Size);
                    const Coverage ours = Rasterize(output, Size, Size).Grid;
                    double difference = 0;
                    for (size_t i = 0; i < ours.Values.size(); ++i)
                        difference += double(std::fabs(ours.Values[i] - cairo.Values[i]));
                    // The fringe ramps linearly where Cairo's coverage is
                    // exact: pixels along both outlines differ a little, the
                    // ink as a whole hardly.
                    EXPECT_LE(difference, 0.3 * 2.0 * stroke.Length + 0.05 * cairo.Sum());
                    // Total ink must agree within 3% plus ten pixels; the constant term covers
                    // thin strokes, where the ink is small.
                    EXPECT_NEAR(ours.Sum(), cairo.Sum(), 0.03 * cairo.Sum() + 10.0);
                }
            }
        }
    }
}

TEST_F(StrokeTessellationTest, DashesMatchCairo)
{
    const Shape shape = Shape().MoveTo(10, 20).LineTo(118, 20).LineTo(118, 110).LineTo(10, 110);
    const DataPtr data = shape.Build();
    const float dashes[] = {12, 6, 3, 6};
    TessellationRequest request = Stroke(4.0f);
    request.DashValues = dashes;
    request.DashCount = 4;
    request.DashOffset = 5;
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
    // Join 1 and cap 0 are miter and butt in CairoStroke's mapping, matching the defaults of
    // Stroke(4.0f).
    const Coverage cairo = CairoStroke(shape, 4.0f, 1, 0, 4.0f, Size, Size, {12, 6, 3, 6}, 5);
    const Coverage ours = Rasterize(output, Size, Size).Grid;
    double difference = 0;
    for (size_t i = 0; i < ours.Values.size(); ++i)
        difference += double(std::fabs(ours.Values[i] - cairo.Values[i]));
    // Against Cairo's exact edges the fringe ramp costs about a quarter pixel
    // per unit of outline (both sides of 306 units, dash ends included).
    EXPECT_LE(difference, 0.3 * 2.0 * 306.0);
    EXPECT_NEAR(ours.Sum(), cairo.Sum(), 0.03 * cairo.Sum());
}

TEST_F(StrokeTessellationTest, DashPhaseFollowsTheOffset)
{
    ThreadScratchScope scope;
    const float pattern[] = {4, 2};
    // Offset -1: phase 5, in the gap with one unit left, so the first dash
    // starts at 1.
    ContourList negative = OpenContour({0, 0, 20, 0});
    ASSERT_TRUE(DashPath(negative, pattern, 2, -1.0f));
    // Pattern 4 on, 2 off over 20 units. The dashes are [1,5], [7,11], [13,17] and [19,20]; the
    // last is cut by the path end.
    EXPECT_EQ(Xs(negative), (std::vector<float>{1, 5, 7, 11, 13, 17, 19, 20}));
    // An offset of the whole pattern starts like offset 0.
    ContourList whole = OpenContour({0, 0, 20, 0});
    ContourList none = OpenContour({0, 0, 20, 0});
    ASSERT_TRUE(DashPath(whole, pattern, 2, 6.0f));
    ASSERT_TRUE(DashPath(none, pattern, 2, 0.0f));
    EXPECT_EQ(Xs(whole), Xs(none));
    // With phase 0 the dashes are [0,4], [6,10], [12,16] and [18,20].
    EXPECT_EQ(Xs(none), (std::vector<float>{0, 4, 6, 10, 12, 16, 18, 20}));
    // Dashes follow a corner: the corner point stays inside the dash.
    ContourList corner = OpenContour({0, 0, 3, 0, 3, 3});
    ASSERT_TRUE(DashPath(corner, pattern, 2, 0.0f));
    ASSERT_EQ(corner.Size(), 1u);
    EXPECT_EQ(corner[0].Points.Size(), 3u);
}

// Each dash as its points ("x,y"), a lead-in point marked "~", " closed"
// when the dash is the whole loop.
std::vector<std::string> DashShapes(const ContourList& contours)
{
    std::vector<std::string> shapes;
    for (const PathContour& contour : contours) {
        std::string text;
        for (uint32_t i = 0; i < contour.Points.Size(); ++i) {
            char point[48];
            std::snprintf(point, sizeof point, "%s%s%g,%g", i ? " " : "", i == 0 && contour.LeadIn ? "~" : "",
                          std::round(double(contour.Points[i].X) * 1000.0) / 1000.0,
                          std::round(double(contour.Points[i].Y) * 1000.0) / 1000.0);
            text += point;
        }
        shapes.push_back(text + (contour.Closed ? " closed" : ""));
    }
    return shapes;
}

// A dash over a vertex is one polyline through it; one starting on a vertex
// where its gap ended keeps the arriving direction (a lead-in point) to join
// there; on a closed contour the dash running into the start joins the first.
TEST_F(StrokeTessellationTest, DashesJoinAtVerticesAndAcrossTheClose)
{
    struct DashCase {
        const char* Name;
        bool Closed;
        std::vector<float> Points;
        std::vector<float> Pattern;
        float Offset;
        std::vector<std::string> Dashes;
    };
    // Perimeter 280: top 0..80, right 80..140, bottom 140..220, left 220..280.
    const std::vector<float> square{0, 0, 80, 0, 80, 60, 0, 60};
    const DashCase cases[] = {
        {"gaps end on corners and on the close",
         true,
         square,
         {30, 10},
         0,
         {"~0,60 0,0 30,0", "40,0 70,0", "~0,0 80,0 80,30", "80,40 80,60 70,60", "60,60 30,60", "20,60 0,60 0,50",
          "0,40 0,10"}},
        {"the last dash runs into the first",
         true,
         square,
         {25, 5},
         12,
         {"0,22 0,0 13,0", "18,0 43,0", "48,0 73,0", "78,0 80,0 80,23", "80,28 80,53", "80,58 80,60 57,60",
          "52,60 27,60", "22,60 0,60 0,57", "0,52 0,27"}},
        {"a dash longer than the loop", true, square, {300, 10}, 0, {"0,0 80,0 80,60 0,60 closed"}},
        {"an open end after a gap gets nothing", false, {0, 0, 10, 0, 10, 10}, {5, 5}, 0, {"0,0 5,0", "~0,0 10,0 10,5"}},
    };
    for (const DashCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ThreadScratchScope scope;
        ContourList contours;
        PathContour* contour = contours.EmplaceBackSlot();
        new (contour) PathContour();
        // Closed is set before dashing because the wrap-around cases depend on it.
        contour->Closed = c.Closed ? 1 : 0;
        for (size_t i = 0; i + 1 < c.Points.size(); i += 2)
            contour->Points.PushBack(ContourPoint{c.Points[i], c.Points[i + 1], 0, 0, 0, 0, 0, ContourPoint::Corner});
        ASSERT_TRUE(DashPath(contours, c.Pattern.data(), uint32_t(c.Pattern.size()), c.Offset));
        EXPECT_EQ(DashShapes(contours), c.Dashes);
    }
}

// Where dashes meet corners and the closing point of a closed figure, every
// pixel is within half a step of Cairo's: a missing join leaves a corner
// empty.
TEST_F(StrokeTessellationTest, ClosedDashedFiguresMatchCairoPerPixel)
{
    struct ClosedCase {
        float Width;
        int32_t Join;
        std::vector<float> Pattern;
        float Offset;
    };
    const Shape shape = Shape().Polygon({20.5f, 20.5f, 100.5f, 20.5f, 100.5f, 80.5f, 20.5f, 80.5f});
    const DataPtr data = shape.Build();
    const ClosedCase cases[] = {
        {6.0f, LineJoins::Round, {30, 10}, 0},
        {6.0f, LineJoins::Miter, {30, 10}, 0},
        {6.0f, LineJoins::Bevel, {30, 10}, 0},
        {4.0f, LineJoins::Miter, {25, 5}, 12},
        {4.0f, LineJoins::Round, {300, 10}, 0},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE("join " + std::to_string(c.Join) + " offset " + std::to_string(c.Offset));
        TessellationRequest request = Stroke(c.Width, c.Join);
        request.DashValues = c.Pattern.data();
        request.DashCount = uint32_t(c.Pattern.size());
        request.DashOffset = c.Offset;
        TessellationOutput output;
        ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
        // An overflowed output would be compared with Cairo while incomplete.
        ASSERT_FALSE(output.Overflowed);
        const std::vector<double> pattern(c.Pattern.begin(), c.Pattern.end());
        // Butt caps are passed explicitly because Stroke's default cap is butt too.
        const Coverage cairo = CairoStroke(shape, c.Width, c.Join, LineCaps::Butt, 4.0f, Size, Size, pattern, double(c.Offset));
        const Coverage ours = Rasterize(output, Size, Size).Grid;
        float worst = 0.0f;
        for (size_t i = 0; i < ours.Values.size(); ++i)
            worst = std::fmax(worst, std::fabs(ours.Values[i] - cairo.Values[i]));
        EXPECT_LE(worst, 0.55f);
    }
}

TEST_F(StrokeTessellationTest, UnusableDashesLeaveTheStrokeUndashed)
{
    const DataPtr data = Shape().MoveTo(0, 10).LineTo(100, 10).Build();
    TessellationOutput plain;
    ASSERT_TRUE(TessellatePathGeometry(*data, Stroke(3.0f), true, plain));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> Values;
        float Offset;
        const char* Message;
    };
    // Cases in order: an all-zero pattern, a pattern totalling 0.0008, an infinite offset, a NaN
    // offset (which logs the same message as infinity), and huge dash values.
    const Case cases[] = {
        {{0, 0}, 0, nullptr},
        {{0.0004f, 0.0004f}, 0, nullptr},
        {{4, 2}, std::numeric_limits<float>::infinity(), "Trying to draw a path with infinite dash offset, aborting!"},
        {{4, 2}, nan, "Trying to draw a path with infinite dash offset, aborting!"},
        {{3e38f, 3e38f}, 0, nullptr},
    };
    for (const Case& c : cases) {
        TessellationRequest request = Stroke(3.0f);
        request.DashValues = c.Values.data();
        request.DashCount = uint32_t(c.Values.size());
        request.DashOffset = c.Offset;
        TessellationOutput output;
        ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
        // Every case except the 3e38 one must match the plain stroke. For 3e38 only success is
        // checked.
        if (c.Values[0] < 1e30f) {
            EXPECT_TRUE(SameVertices(output, plain));
        }
        if (c.Message) {
            EXPECT_TRUE(Logged(c.Message));
        }
    }
}

TEST_F(StrokeTessellationTest, DashClampsReportHugeTotals)
{
    const DataPtr data = Shape().MoveTo(0, 10).LineTo(100, 10).Build();
    // Fifty infinite entries make the pattern total non-finite. The stroke must still succeed and
    // produce vertices.
    std::vector<float> values(50, std::numeric_limits<float>::infinity());
    TessellationRequest request = Stroke(3.0f);
    request.DashValues = values.data();
    request.DashCount = uint32_t(values.size());
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
    EXPECT_TRUE(Logged("Total dash array length too large, possible precision errors!"));
    EXPECT_FALSE(output.Vertices.Empty());
}

TEST_F(StrokeTessellationTest, TinyDashesOverALongPathAreCappedOnce)
{
    // The path is about 2 x 10^6 units long. With a period of 1 that would be about two million
    // dashes.
    const DataPtr data = Shape().MoveTo(0, 10).LineTo(1e6f, 10).LineTo(1e6f, 1e6f).Build();
    const float pattern[] = {0.5f, 0.5f};
    TessellationRequest request = Stroke(2.0f);
    request.DashValues = pattern;
    request.DashCount = 2;
    TessellationOutput dashed, plain;
    ASSERT_TRUE(TessellatePathGeometry(*data, request, true, dashed));
    ASSERT_TRUE(TessellatePathGeometry(*data, Stroke(2.0f), true, plain));
    // The message is logged once for the path, and the output equals the undashed stroke.
    EXPECT_EQ(LogCount("Too many dashes in a path, drawing it undashed!"), 1u);
    EXPECT_TRUE(SameVertices(dashed, plain));
}

TEST_F(StrokeTessellationTest, ThinDashedStrokeGivesOnlyHairlineQuads)
{
    // The path is 80 units long with 5/5 dashes. The first segment has five dashes, 0..45. The gap
    // 45..50 ends on the corner, and the second segment has three dashes, 50..75. That is 8 dashes
    // in all.
    const DataPtr data = Shape().MoveTo(0, 10).LineTo(50, 10).LineTo(50, 40).Build();
    const float pattern[] = {5, 5};
    TessellationRequest request = Stroke(0.5f);
    request.DashValues = pattern;
    request.DashCount = 2;
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
    EXPECT_EQ(output.GeometryKind, GeometryKinds::Hairline);
    EXPECT_EQ(output.FirstCount, 0u);
    EXPECT_EQ(output.SecondCount, 0u);
    // Each dash becomes one quad of 4 vertices and 6 indices. FirstCount and SecondCount are zero,
    // so no curve patches come out.
    ASSERT_EQ(output.Vertices.Size() % 4, 0u);
    EXPECT_EQ(output.Vertices.Size() / 4 * 6, output.Indices.Size());
    EXPECT_EQ(output.Vertices.Size() / 4, 8u);
    for (const PathVertex& v : output.Vertices) {
        EXPECT_EQ(v.Third, 0.0f);
        EXPECT_EQ(std::fabs(v.Fourth), 1.0f);
    }
}

TEST_F(StrokeTessellationTest, MiterLimitDecidesTheBevel)
{
    ThreadScratchScope scope;
    for (float limit : {1.0f, 2.0f}) {
        ContourList corner = OpenContour({0, 0, 10, 0, 10, 10});
        // A right-angle corner has a miter ratio of 1/sin(45°) = sqrt(2), about 1.414. Limit 1 is
        // below it, so the corner is flagged for a separate join; limit 2 is above it, so the
        // miter stands.
        PrepareJoins(corner, 2.0f, 1.0f, LineJoins::Miter, limit);
        const ContourPoint& point = corner[0].Points[1];
        EXPECT_EQ((point.Flags & ContourPoint::NeedsJoin) != 0, limit == 1.0f) << limit;
        // The offset is the miter vector: sqrt(2) long.
        EXPECT_NEAR(std::hypot(point.OffsetX, point.OffsetY), std::sqrt(2.0f), 1e-5f);
    }
    // Even a straight-through point gets NeedsJoin under round joins.
    ContourList round = OpenContour({0, 0, 10, 0, 20, 0});
    PrepareJoins(round, 2.0f, 1.0f, LineJoins::Round, 4.0f);
    EXPECT_NE(round[0].Points[1].Flags & ContourPoint::NeedsJoin, 0);
}

TEST_F(StrokeTessellationTest, RoundSegmentsFollowTheWidthAndAreCapped)
{
    // For 10 the count is ceil(pi / (2 acos(10/10.25))) = ceil(pi / 0.4426) = ceil(7.1) = 8.
    const double expected = std::ceil(3.14159265358979 / (2.0 * std::acos(10.0 / 10.25)));
    EXPECT_EQ(RoundSegmentCount(10.0f), uint32_t(expected));
    // Small inputs bottom out at 2, huge finite ones stop at MaximumRoundSegments, and infinity
    // falls back to 2 rather than the maximum.
    EXPECT_EQ(RoundSegmentCount(0.5f), 2u);
    EXPECT_EQ(RoundSegmentCount(1e30f), MaximumRoundSegments);
    EXPECT_EQ(RoundSegmentCount(std::numeric_limits<float>::infinity()), 2u);

    const DataPtr data = Shape().MoveTo(0, 0).LineTo(10, 0).LineTo(10, 10).Build();
    TessellationOutput huge;
    // A width of 1e20 with round joins and caps still stays under 4000 vertices.
    EXPECT_TRUE(TessellatePathGeometry(*data, Stroke(1e20f, LineJoins::Round, LineCaps::Round), true, huge));
    EXPECT_LT(huge.Vertices.Size(), 4000u);
    TessellationOutput nan;
    // A NaN width is refused outright, with a log message, rather than drawn.
    EXPECT_FALSE(TessellatePathGeometry(*data, Stroke(std::numeric_limits<float>::quiet_NaN()), true, nan));
    EXPECT_TRUE(Logged("Stroke width is not a finite number, the stroke is not drawn!"));
}

TEST_F(StrokeTessellationTest, OneStrokeStaysWithinItsGeometryBound)
{
    // 20000 dashes with two round caps each would take 47 million indices
    // at 128 chords per half turn: the arcs get fewer chords to fit.
    const DataPtr dashedLine = Shape().MoveTo(0, 0).LineTo(40000, 0).Build();
    const float pattern[] = {1, 1};
    TessellationRequest request = Stroke(1e20f, LineJoins::Round, LineCaps::Round);
    request.DashValues = pattern;
    request.DashCount = 2;
    TessellationOutput coarse;
    ASSERT_TRUE(TessellatePathGeometry(*dashedLine, request, true, coarse));
    EXPECT_EQ(LogCount("Too many round joins and caps in a path, drawing them coarser!"), 1u);
    EXPECT_LE(coarse.Indices.Size(), MaximumStrokeIndices);
    // The coarser arcs must still fill more than half the bound, so chords are not cut much
    // further than the bound requires.
    EXPECT_GT(coarse.Indices.Size(), MaximumStrokeIndices / 2);

    // Past the bound even with two chords per half turn (36 indices a
    // corner): nothing drawn.
    Shape zigzag;
    zigzag.MoveTo(0, 0);
    // Points alternate between y = 0 and y = 1, so every interior point is a corner needing a
    // round join.
    for (uint32_t i = 1; i <= MaximumStrokeIndices / 36 + 1; ++i)
        zigzag.LineTo(float(i), float(i & 1));
    TessellationOutput refused;
    EXPECT_FALSE(TessellatePathGeometry(*zigzag.Build(), Stroke(3.0f, LineJoins::Round), true, refused));
    EXPECT_TRUE(Logged("Too much geometry in one stroked path, it is not drawn!"));
    // On refusal the output is left empty.
    EXPECT_TRUE(refused.Indices.Empty());
}

TEST_F(StrokeTessellationTest, AssertionTexts)
{
    const DataPtr data = Shape().MoveTo(0, 0).LineTo(10, 0).Build();
    TessellationOutput output;
    // Passing false for the antialiasing argument is refused and logged.
    EXPECT_FALSE(TessellatePathGeometry(*data, Stroke(3.0f), false, output));
    EXPECT_TRUE(Logged("Assert failure: Currently only AA paths are supported!"));
    TessellationRequest skewed = Stroke(3.0f);
    skewed.ScaleX = 2.0f;
    // A non-uniform scale is logged but still tessellated.
    EXPECT_TRUE(TessellatePathGeometry(*data, skewed, true, output));
    EXPECT_TRUE(Logged("Path tesselator only supports uniform scale for strokes"));

    ThreadScratchScope scope;
    ContourList contours = OpenContour({0, 0, 10, 0});
    // A width below 1 through TessellateStrokes logs the misuse message but returns true.
    EXPECT_TRUE(TessellateStrokes(contours, Stroke(0.5f), 0.5f, true, output));
    EXPECT_TRUE(Logged("ProcessHairlineStrokes must be used when tessellating strokes with width < 1!"));
    // output still holds geometry from the earlier calls, which is why both emptiness messages are
    // expected here.
    EXPECT_TRUE(ProcessHairlineStrokes(contours, output));
    EXPECT_TRUE(Logged("ProcessHairlineStrokes expects the GPU indices vector to be empty!"));
    EXPECT_TRUE(Logged("ProcessHairlineStrokes expects the GPU vertices vector to be empty!"));
}

TEST_F(StrokeTessellationTest, LineSegmentFastPath)
{
    // Build(true) sets the line-segments hint. The second segment is only 0.0005 long.
    const DataPtr data = Shape().MoveTo(10, 10).LineTo(30, 10).MoveTo(10, 20).LineTo(10, 20.0005f).Build(true);
    TessellationRequest request = Stroke(4.0f, LineJoins::Miter, LineCaps::Square);
    TessellationOutput output;
    ASSERT_TRUE(StrokeMultiLineSegments(*data, request, true, output));
    EXPECT_EQ(output.GeometryKind, GeometryKinds::LineSegments);
    // Eight vertices and 30 indices fit one rectangle: an inner quad of 2 triangles and a fringe
    // ring of 8. The ink sum below likewise counts a single 24 x 4 rectangle, so the tiny second
    // segment adds nothing.
    ASSERT_EQ(output.Vertices.Size(), 8u);
    EXPECT_EQ(output.Indices.Size(), 30u);
    // Square caps lengthen by the half width; the fringe ring lies half a
    // pixel further out, all on quarter pixels.
    EXPECT_FLOAT_EQ(output.Minimum.X, 7.5f);
    EXPECT_FLOAT_EQ(output.Maximum.X, 32.5f);
    EXPECT_FLOAT_EQ(output.Minimum.Y, 7.5f);
    for (const PathVertex& v : output.Vertices) {
        EXPECT_EQ(std::fmod(v.X * 4.0f, 1.0f), 0.0f);
        EXPECT_EQ(std::fmod(v.Y * 4.0f, 1.0f), 0.0f);
    }
    // 24 x 4 of ink and a half-pixel ramp around it.
    const Raster raster = Rasterize(output, 48, 48);
    // 24 x 4 = 96 of ink, plus the 56-unit perimeter at half coverage over half a pixel (0.25 x 56
    // = 14), gives about 110.
    EXPECT_NEAR(raster.Grid.Sum(), 24.0 * 4.0 + 0.25 * 56.0, 1.0);

    request.LineCap = LineCaps::Round;
    // Round caps are refused by the fast path, and so is a cubic.
    EXPECT_FALSE(StrokeMultiLineSegments(*data, request, true, output));
    EXPECT_TRUE(
        Logged("Drawing a multi-line segment through the fast path is only supported for butt/square line caps!"));
    const DataPtr curved = Shape().MoveTo(0, 0).CubicTo(1, 1, 2, 2, 3, 3).Build();
    EXPECT_FALSE(StrokeMultiLineSegments(*curved, Stroke(2.0f), true, output));
    EXPECT_TRUE(Logged("Unexpected command type in line segment!"));
}

} // namespace
} // namespace mirzel::tessellationtests

namespace mirzel::tessellationtests {
namespace {

TEST_F(StrokeTessellationTest, HairlineCurvesBecomePatchesAndLinesQuads)
{
    // A quadratic (0,0) (50,100) (100,0) raised to a cubic, then a line.
    const float k = 2.0f / 3.0f;
    const DataPtr data =
        Shape().MoveTo(0, 0).CubicTo(50 * k, 100 * k, 100 - 50 * k, 100 * k, 100, 0).LineTo(100, 50).Build();
    TessellationRequest request = Stroke(0.5f);
    request.Flags |= TessellationRequest::FlagHairline;
    TessellationOutput output;
    ASSERT_TRUE(TessellateHairlinePath(*data, request, output));
    EXPECT_EQ(output.GeometryKind, GeometryKinds::Hairline);
    ASSERT_GT(output.SecondCount, 0u);
    // Each patch is 5 vertices and 9 indices.
    EXPECT_EQ(output.SecondCount % 5, 0u);
    EXPECT_EQ(output.FirstCount, output.SecondCount / 5 * 9);
    // One edge quad for the line.
    EXPECT_EQ(output.Vertices.Size(), output.SecondCount + 4);
    EXPECT_EQ(output.Indices.Size(), output.FirstCount + 6);
    // Each patch vertex carries its curve coordinates: P maps from (0, 0)
    // and the curve's own points satisfy u^2 = v.
    for (uint32_t patch = 0; patch < output.SecondCount; patch += 5) {
        const PathVertex& outer = output.Vertices[patch];
        const PathVertex& inner = output.Vertices[patch + 1];
        // P + Na and P - Na straddle the curve: u^2 - v changes sign.
        const float a = outer.Third * outer.Third - outer.Fourth, b = inner.Third * inner.Third - inner.Fourth;
        EXPECT_LT(a * b, 0.0f);
    }
    for (uint32_t index : output.Indices)
        EXPECT_LT(index, output.Vertices.Size());

    // Counting the close, there are four edges but only three quads are expected, so one edge is
    // expected to yield none. output is reused here; the exact counts mean the call replaces what
    // it held rather than appending.
    const DataPtr straight = Shape().MoveTo(0, 0).LineTo(10, 0).LineTo(10.0005f, 0).LineTo(10, 10).Close().Build();
    ASSERT_TRUE(TessellateHairlinePath(*straight, request, output));
    EXPECT_EQ(output.FirstCount, 0u);
    EXPECT_EQ(output.SecondCount, 0u);
    EXPECT_EQ(output.Vertices.Size(), 3u * 4u);
}

} // namespace
} // namespace mirzel::tessellationtests
