/*
 * Tests fill tessellation by building paths with Shape and running TessellatePathGeometry under
 * fill rule 0 (even-odd) and 1 (non-zero), with and without antialiasing. Compare checks each
 * resulting mesh, once rasterized, against a Cairo fill of the same path. Further tests cover
 * degenerate, non-finite, scaled and malformed input, contour building, cubic subdivision depth,
 * and what happens when edge splitting explodes. In that last case a plain fill fails, while an
 * antialiased one falls back to stencil-and-cover output. Every test uses the TessellationTest
 * fixture, whose Logged and LogCount look at the messages logged during the test.
 */
#include "TessellationTestSupport.h"

#include "memory/ThreadScratchScope.h"
#include "tessellation/PathContours.h"
#include "tessellation/PathTessellation.h"

#include <cstring>
#include <limits>
#include <random>

namespace mirzel::tessellationtests {
namespace {

// Width and height, in pixels, of both rasterizations in the mesh-versus-Cairo tests; every case's
// coordinates lie between 4 and 124, so each shape fits inside the grid.
constexpr int Size = 128;

// A named test path. Spiky raises the antialiased worst-pixel tolerance from 0.5 to 1.0 in
// AntialiasedMeshMatchesCairo and has no effect in the plain mesh test.
struct FillCase {
    const char* Name;
    Shape Path;
    // Corners so sharp that their mitred fringe reaches pixels Cairo leaves
    // nearly empty.
    bool Spiky = false;
};

// The shared set of shapes run by both mesh-versus-Cairo tests. Each case's name goes into the
// trace and failure messages.
std::vector<FillCase> FillCases()
{
    std::vector<FillCase> cases;
    cases.push_back({"square", Shape().Polygon({10, 10, 90, 10, 90, 90, 10, 90})});
    cases.push_back({"pentagram", Shape().Polygon({64, 4, 100, 118, 6, 46, 122, 46, 28, 118})});
    cases.push_back({"overlapping squares",
                     Shape().Polygon({10, 10, 70, 10, 70, 70, 10, 70}).Polygon({40, 40, 110, 40, 110, 110, 40, 110})});
    // The inner square winds the same way as the outer one, so inside it the winding is 2:
    // non-zero fills it and even-odd leaves a hole.
    cases.push_back({"hole same direction",
                     Shape().Polygon({10, 10, 110, 10, 110, 110, 10, 110}).Polygon({40, 40, 80, 40, 80, 80, 40, 80})});
    // The inner square winds the opposite way, so inside it the winding is 0 and both rules leave
    // a hole.
    cases.push_back({"hole reversed",
                     Shape().Polygon({10, 10, 110, 10, 110, 110, 10, 110}).Polygon({40, 40, 40, 80, 80, 80, 80, 40})});
    cases.push_back({"collinear points",
                     Shape().Polygon({10, 10, 30, 10, 50, 10, 90, 10, 90, 50, 90, 90, 50, 90, 10, 90, 10, 50})});
    // The first and third edges cross at (60,60), so the two lobes wind in opposite directions.
    cases.push_back({"figure eight", Shape().Polygon({10, 10, 110, 110, 110, 10, 10, 110})});
    cases.push_back({"comb", Shape().Polygon({5,  100, 5,  10, 20, 60,  35, 10,  50, 60,  65,
                                              10, 80,  60, 95, 10, 110, 60, 120, 10, 120, 100})});
    cases.push_back({"wide diamond", Shape().Polygon({4, 64, 64, 44, 124, 64, 64, 84})});
    cases.push_back({"circles", Shape().Circle(50, 50, 40).Circle(80, 70, 35)});
    // The squares share the line x = 60, traversed downwards by the first square and upwards by
    // the second, so the edges cancel along it.
    cases.push_back({"coincident edges",
                     Shape().Polygon({10, 10, 60, 10, 60, 60, 10, 60}).Polygon({60, 10, 110, 10, 110, 60, 60, 60})});
    cases.push_back({"spiral curves", Shape()
                                          .MoveTo(64, 64)
                                          .CubicTo(120, 0, 130, 120, 40, 120)
                                          .CubicTo(-20, 120, 10, 10, 100, 20)
                                          .CubicTo(120, 60, 60, 90, 64, 64)
                                          .Close()});
    // Grid-aligned contours whose edges overlap along collinear stretches.
    cases.push_back(
        {"collinear overlaps", Shape()
                                   .Polygon({120, 56, 40, 24, 88, 72, 104, 40, 8, 40, 88, 40, 88, 104, 120, 104, 8, 8})
                                   .Polygon({40, 72, 56, 88, 8, 72, 72, 120, 56, 120, 104, 56, 120, 56, 120, 24})});
    cases.push_back({"collinear overlaps, three contours",
                     Shape()
                         .Polygon({120, 40, 8, 40, 8, 120})
                         .Polygon({72, 72, 56, 104, 88, 56, 56, 8, 88, 104, 56, 40, 56, 56, 104, 88, 72, 88, 72, 104})
                         .Polygon({72, 56, 24, 72, 88, 120}),
                     true});
    // A fixed seed makes the random polygons the same on every run, so any failure can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(4.0f, 124.0f);
    for (int polygon = 0; polygon < 4; ++polygon) {
        std::vector<float> points;
        for (int i = 0; i < 24; ++i)
            points.push_back(coordinate(random));
        // Twenty-four coordinates make a 12-point polygon whose edges cross at random, often at
        // sharp angles, so the case is marked Spiky.
        cases.push_back({"random self-intersecting", Shape().Polygon(points), true});
    }
    return cases;
}

// Leaves every field but the fill rule at its default. OtherFillRulesFillNothing shows that any
// rule other than 0 or 1 produces nothing.
TessellationRequest FillRequest(int32_t rule)
{
    TessellationRequest request;
    request.FillRule = rule;
    return request;
}

// Worst pixel difference and mean difference between two grids.
void Compare(const Coverage& ours, const Coverage& cairo, float worstAllowed, double meanAllowed, const char* name)
{
    // Both grids are indexed over ours' dimensions. Because the comparison is strict, worstX and
    // worstY keep the first pixel that reaches the maximum difference.
    double total = 0;
    float worst = 0;
    int worstX = 0, worstY = 0;
    for (int y = 0; y < ours.Height; ++y) {
        for (int x = 0; x < ours.Width; ++x) {
            const float difference = std::fabs(ours.At(x, y) - cairo.At(x, y));
            total += double(difference);
            if (difference > worst) {
                worst = difference;
                worstX = x;
                worstY = y;
            }
        }
    }
    EXPECT_LE(worst, worstAllowed) << name << ": pixel " << worstX << "," << worstY << " ours "
                                   << ours.At(worstX, worstY) << " Cairo " << cairo.At(worstX, worstY);
    // Mean absolute difference per pixel. On the 128 by 128 grid (16384 pixels), a limit of 0.004
    // allows about 65.5 units of coverage difference in total.
    EXPECT_LE(total / double(ours.Width * ours.Height), meanAllowed) << name;
}

using FillTessellationTest = TessellationTest;

// Without antialiasing the output must be plain triangles that never cover a pixel twice. Their
// area must be within 0.5% of Cairo's coverage sum, and each vertex must carry full coverage.
TEST_F(FillTessellationTest, MeshMatchesCairoUnderBothRules)
{
    for (const FillCase& fill : FillCases()) {
        const DataPtr data = fill.Path.Build();
        for (int32_t rule : {0, 1}) {
            SCOPED_TRACE(std::string(fill.Name) + (rule == 0 ? " even-odd" : " non-zero"));
            TessellationOutput output;
            ASSERT_TRUE(TessellatePathGeometry(*data, FillRequest(rule), false, output));
            EXPECT_EQ(output.GeometryKind, GeometryKinds::Triangles);
            ExpectWellFormedTriangles(output);
            const Coverage cairo = CairoFill(fill.Path, rule, Size, Size);
            const Raster raster = Rasterize(output, Size, Size, false);
            EXPECT_LE(raster.MaxOverlap, 1) << "triangles overlap";
            // Each pixel has unit area, so Cairo's coverage sum approximates the filled area in
            // square pixels.
            EXPECT_NEAR(TriangleArea(output), cairo.Sum(), cairo.Sum() * 0.005);
            // Curves flatten to within a quarter pixel.
            Compare(raster.Grid, cairo, 0.3f, 0.004, fill.Name);
            // With no fringe, Fourth, the coverage value, is 1 on every vertex.
            for (const PathVertex& vertex : output.Vertices)
                EXPECT_EQ(vertex.Fourth, 1.0f);
        }
    }
}

// The antialiased mesh adds a coverage fringe. Its worst-pixel tolerance is looser than the plain
// test's, at 0.5 or 1.0 for Spiky cases, and its mean tolerance is 0.01.
TEST_F(FillTessellationTest, AntialiasedMeshMatchesCairo)
{
    for (const FillCase& fill : FillCases()) {
        const DataPtr data = fill.Path.Build();
        for (int32_t rule : {0, 1}) {
            SCOPED_TRACE(std::string(fill.Name) + (rule == 0 ? " even-odd" : " non-zero"));
            TessellationOutput output;
            ASSERT_TRUE(TessellatePathGeometry(*data, FillRequest(rule), true, output));
            ExpectWellFormedTriangles(output);
            const Coverage cairo = CairoFill(fill.Path, rule, Size, Size);
            Compare(Rasterize(output, Size, Size).Grid, cairo, fill.Spiky ? 1.0f : 0.5f, 0.01, fill.Name);
        }
    }
}

// For the square from 10 to 20, a vertex with coverage 0 must lie exactly 0.5 outside the nearest
// edge, and every other vertex at least 0.5 inside. The fringe is therefore one pixel wide,
// centred on the edge, which puts the bounds at 9.5 and 20.5. The coverage the ramp adds outside
// the square matches what it removes inside, so the total stays at the 100-pixel area.
TEST_F(FillTessellationTest, SquareFringeRunsFromHalfInsideToHalfOutside)
{
    const DataPtr data = Shape().Polygon({10, 10, 20, 10, 20, 20, 10, 20}).Build();
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*data, FillRequest(1), true, output));
    ASSERT_FALSE(output.Vertices.Empty());
    for (const PathVertex& v : output.Vertices) {
        EXPECT_EQ(v.Third, 0.0f);
        const float distanceOutside = std::max({10.0f - v.X, v.X - 20.0f, 10.0f - v.Y, v.Y - 20.0f});
        if (v.Fourth == 0.0f)
            EXPECT_FLOAT_EQ(distanceOutside, 0.5f) << v.X << "," << v.Y;
        else
            EXPECT_LE(distanceOutside, -0.5f + 1e-5f) << v.X << "," << v.Y;
    }
    EXPECT_FLOAT_EQ(output.Minimum.X, 9.5f);
    EXPECT_FLOAT_EQ(output.Maximum.Y, 20.5f);
    // The coverage integrates to the square's area.
    const Raster raster = Rasterize(output, 32, 32);
    EXPECT_NEAR(raster.Grid.Sum(), 100.0, 1.0);
}

// The vertices (0,0), (20,20), (20,0), (0,20) cross at (10,10). Each lobe is a triangle of base 20
// and height 10, so area 100, and non-zero fills both for a total of 200.
TEST_F(FillTessellationTest, FigureEightFillsBothLobesAndDoubleCoverIsEmptyUnderEvenOdd)
{
    // Two squares crossing at their shared middle: the lobes wind oppositely.
    const DataPtr eight = Shape().Polygon({0, 0, 20, 20, 20, 0, 0, 20}).Build();
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*eight, FillRequest(1), false, output));
    EXPECT_NEAR(TriangleArea(output), 200.0, 1e-3);
    // A square drawn twice the same way winds 2: even-odd leaves it empty.
    const DataPtr twice = Shape().Polygon({0, 0, 10, 0, 10, 10, 0, 10}).Polygon({0, 0, 10, 0, 10, 10, 0, 10}).Build();
    // The same output object is reused across calls, and the test expects each call to replace
    // what the previous one left.
    ASSERT_TRUE(TessellatePathGeometry(*twice, FillRequest(0), false, output));
    EXPECT_TRUE(output.Indices.Empty());
    ASSERT_TRUE(TessellatePathGeometry(*twice, FillRequest(1), false, output));
    EXPECT_NEAR(TriangleArea(output), 100.0, 1e-3);
}

// A lone move, moves only, an open single line, a closed contour with zero area and an empty path
// must all succeed with no indices, both with and without antialiasing.
TEST_F(FillTessellationTest, DegeneratePathsSucceedWithNothing)
{
    const Shape shapes[] = {
        Shape().MoveTo(5, 5),
        Shape().MoveTo(5, 5).MoveTo(6, 6).MoveTo(7, 7),
        Shape().MoveTo(5, 5).LineTo(9, 9),
        Shape().MoveTo(0, 0).LineTo(10, 0).LineTo(20, 0).Close(),
        Shape(),
    };
    for (const Shape& shape : shapes) {
        const DataPtr data = shape.Build();
        for (bool antialiased : {false, true}) {
            TessellationOutput output;
            EXPECT_TRUE(TessellatePathGeometry(*data, FillRequest(1), antialiased, output));
            EXPECT_TRUE(output.Indices.Empty());
        }
    }
}

// Rule 2 is neither even-odd nor non-zero: the call still succeeds but writes no vertices.
TEST_F(FillTessellationTest, OtherFillRulesFillNothing)
{
    const DataPtr data = Shape().Polygon({0, 0, 10, 0, 10, 10}).Build();
    TessellationOutput output;
    EXPECT_TRUE(TessellatePathGeometry(*data, FillRequest(2), false, output));
    EXPECT_TRUE(output.Vertices.Empty());
}

// The path ends without Close. An area of 100 shows that the last contour is closed back to (0,0).
TEST_F(FillTessellationTest, UnclosedLastContourIsClosed)
{
    const DataPtr open = Shape().MoveTo(0, 0).LineTo(10, 0).LineTo(10, 10).LineTo(0, 10).Build();
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*open, FillRequest(1), false, output));
    EXPECT_NEAR(TriangleArea(output), 100.0, 1e-4);
}

// Scaling both axes by 2 must multiply the area by 4 and the bounds by 2. The largest coordinate,
// 41, becomes 82, which fits the 96-pixel Cairo grid rendered at the same scale.
TEST_F(FillTessellationTest, ScaleTwoDoublesTheCoordinates)
{
    const Shape shape = Shape().Polygon({3, 1, 17, 5, 9, 14}).Polygon({20, 20, 40, 22, 30, 41, 25, 30});
    const DataPtr data = shape.Build();
    TessellationOutput once, twice;
    ASSERT_TRUE(TessellatePathGeometry(*data, FillRequest(1), false, once));
    TessellationRequest scaled = FillRequest(1);
    scaled.ScaleX = scaled.ScaleY = 2.0f;
    ASSERT_TRUE(TessellatePathGeometry(*data, scaled, false, twice));
    EXPECT_NEAR(TriangleArea(twice), 4.0 * TriangleArea(once), 1e-3 * TriangleArea(twice));
    EXPECT_FLOAT_EQ(twice.Minimum.X, 2.0f * once.Minimum.X);
    EXPECT_FLOAT_EQ(twice.Maximum.Y, 2.0f * once.Maximum.Y);
    const Coverage cairo = CairoFill(shape, 1, 96, 96, 2.0f);
    Compare(Rasterize(twice, 96, 96).Grid, cairo, 0.2f, 0.004, "scaled");
}

// The inputs are NaN, infinities, coordinates whose differences overflow float, huge and NaN cubic
// controls, and a triangle at 1e-30. Any call may fail, which is skipped, but a successful one
// must give well-formed triangles with finite positions and coverage in [0, 1].
TEST_F(FillTessellationTest, HostileCoordinatesFailCleanlyOrStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Shape shapes[] = {
        Shape().Polygon({0, 0, nan, 5, 10, 10, 0, 10}),
        Shape().Polygon({0, 0, inf, 5, 10, 10, -inf, 10}),
        Shape().Polygon({-1e30f, -1e30f, 1e30f, -1e30f, 1e30f, 1e30f, -1e30f, 1e30f}),
        Shape().Polygon({-3e38f, 0, 3e38f, 1, 0, 3e38f, 1, -3e38f}),
        Shape().MoveTo(0, 0).CubicTo(1e30f, 0, 0, 1e30f, 5, 5).Close(),
        Shape().MoveTo(0, 0).CubicTo(nan, nan, 4, 4, 5, 5).Close(),
        Shape().Polygon({0, 0, 1e-30f, 0, 1e-30f, 1e-30f}),
    };
    for (const Shape& shape : shapes) {
        const DataPtr data = shape.Build();
        for (bool antialiased : {false, true}) {
            for (int32_t rule : {0, 1}) {
                TessellationOutput output;
                if (!TessellatePathGeometry(*data, FillRequest(rule), antialiased, output))
                    continue;
                ExpectWellFormedTriangles(output);
                for (const PathVertex& v : output.Vertices) {
                    EXPECT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y));
                    EXPECT_TRUE(v.Fourth >= 0.0f && v.Fourth <= 1.0f);
                }
            }
        }
    }
}

// Vertices on a coarse grid: edges end and start where other edges merely
// pass, so a vertex can close edges that were never between its neighbours.
TEST_F(FillTessellationTest, GridAlignedOverlappingContoursStayInBounds)
{
    // A single mesh-versus-Cairo comparison is not made here; only index and triangle
    // well-formedness is checked whenever tessellation succeeds.
    const Shape shape = Shape()
                            .Polygon({72, 104, 40, 24, 8, 24, 88, 40, 120, 40, 88, 8, 40, 104, 56, 104})
                            .Polygon({40, 120, 88, 40, 120, 40, 8, 88})
                            .Polygon({88, 88, 56, 40, 24, 40, 56, 120, 104, 40, 40, 88});
    const DataPtr data = shape.Build();
    for (int32_t rule : {0, 1}) {
        for (bool antialiased : {false, true}) {
            SCOPED_TRACE(std::string(rule == 0 ? "even-odd" : "non-zero") + (antialiased ? " AA" : ""));
            TessellationOutput output;
            if (TessellatePathGeometry(*data, FillRequest(rule), antialiased, output))
                ExpectWellFormedTriangles(output);
        }
    }
}

TEST_F(FillTessellationTest, UnknownCommandFails)
{
    const DataPtr data = Shape().Polygon({0, 0, 10, 0, 10, 10}).Build();
    // The command stream is replaced by 16 bytes whose first four hold code 9, in host byte order,
    // with a command count of 1. Tessellation must reject it and log the message.
    uint8_t bytes[16] = {};
    const uint32_t code = 9;
    std::memcpy(bytes, &code, sizeof(code));
    ASSERT_TRUE(data->AssignCommands(bytes, sizeof(bytes), 1));
    TessellationOutput output;
    EXPECT_FALSE(TessellatePathGeometry(*data, FillRequest(1), false, output));
    EXPECT_TRUE(Logged("Unknown path command encountered!"));
}

TEST_F(FillTessellationTest, CoincidentLineToAddsOnePoint)
{
    ThreadScratchScope scope;
    // The point (5.0005, 0) is within a tiny distance of (5, 0) and is not added, so the three
    // LineTo calls after the move give 3 points instead of 4.
    const DataPtr data = Shape().MoveTo(0, 0).LineTo(5, 0).LineTo(5.0005f, 0).LineTo(5, 5).Build();
    ContourList contours;
    const PathCommandBytes commands{data->Bytes().Data(), data->Bytes().Length(), data->CommandCount()};
    ASSERT_TRUE(BuildPathContours(commands, true, false, contours));
    ASSERT_EQ(contours.Size(), 1u);
    EXPECT_EQ(contours[0].Points.Size(), 3u);
    // The path has no Close, yet with these arguments the contour still reports Closed as 1.
    EXPECT_EQ(contours[0].Closed, 1);
}

TEST_F(FillTessellationTest, SubdivisionDepthFollowsTheQuarterPixelTolerance)
{
    // M = 4 (|P0 - 2P1 + P2|^2 with P1 two units off the chord): v = 36,
    // ceil(log2 36) = 6, depth (6 + 3) / 4 = 2.
    EXPECT_EQ(CubicSubdivisionDepth(0, 0, 1, 2, 2, 0, 3, 0), 2u);
    // The control points lie evenly on the chord, so P0 - 2P1 + P2 is zero and no subdivision is
    // needed.
    EXPECT_EQ(CubicSubdivisionDepth(0, 0, 1, 0, 2, 0, 3, 0), 0u);
    // Huge curves stay bounded.
    EXPECT_LE(CubicSubdivisionDepth(0, 0, 1e30f, 0, 0, 1e30f, 1, 1), 12u);
}

// Edges spanning the whole width in a zigzag cross nearly every other
// edge: far beyond 170 times the starting edges once split.
Shape CrossingZigzag(int points)
{
    // Even points sit at x = 0 and odd points at x = 1000, with random y. Each of the 600 edges
    // therefore spans the full width and crosses most of the others.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
    std::vector<float> xy;
    for (int i = 0; i < points; ++i) {
        xy.push_back(i % 2 == 0 ? 0.0f : 1000.0f);
        xy.push_back(coordinate(random));
    }
    return Shape().Polygon(xy);
}

// Without antialiasing, the interruption is logged exactly once and is followed by the failure
// message and a false return.
TEST_F(FillTessellationTest, CrossingExplosionIsInterruptedAndFails)
{
    const DataPtr data = CrossingZigzag(600).Build();
    TessellationOutput output;
    EXPECT_FALSE(TessellatePathGeometry(*data, FillRequest(1), false, output));
    EXPECT_EQ(LogCount("Mesh simplification produced too many edges. Interrupting."), 1u);
    EXPECT_TRUE(Logged("Unable to simplify mesh while tessellating!"));
}

// An anti-aliased fill is not dropped there: it is wound on the GPU, one
// fan over all its points (the rule is the executor's), without a fringe:
// the fringes of edges this close would overlap.
TEST_F(FillTessellationTest, CrossingExplosionOfAnAntialiasedFillTurnsToStencilAndCover)
{
    // The stencil-and-cover fan over 600 points has 598 triangles, so 1794 indices, and nothing in
    // the second range. It uses one vertex per point, and the x bounds are exactly 0 and 1000 from
    // the zigzag.
    constexpr uint32_t Points = 600;
    const DataPtr data = CrossingZigzag(Points).Build();
    const TessellationRequest request = FillRequest(1);
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
    EXPECT_EQ(output.GeometryKind, GeometryKinds::StencilCover);
    EXPECT_EQ(output.FirstCount, 3 * (Points - 2));
    EXPECT_EQ(output.SecondCount, 0u);
    EXPECT_EQ(output.Indices.Size(), output.FirstCount);
    EXPECT_EQ(output.Vertices.Size(), Points);
    EXPECT_FALSE(output.Overflowed);
    EXPECT_EQ(LogCount("Mesh simplification produced too many edges. Interrupting."), 1u);
    EXPECT_FALSE(Logged("Unable to simplify"));
    // The bounds are the points'.
    EXPECT_EQ(output.Minimum.X, 0.0f);
    EXPECT_EQ(output.Maximum.X, 1000.0f);
}

} // namespace
} // namespace mirzel::tessellationtests
