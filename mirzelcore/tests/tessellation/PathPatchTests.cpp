#include "TessellationTestSupport.h"

#include "tessellation/PathAtlasGeometry.h"
#include "tessellation/PathPatches.h"
#include "tessellation/PathTessellation.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mirzel::tessellationtests {
namespace {

constexpr float Identity[6] = {1, 1, 0, 0, 0, 0};

PathPatchInput Input(const DataPtr& data, const float* transform = Identity)
{
    PathPatchInput input{data.get(), {}};
    std::copy(transform, transform + 6, input.Transform);
    return input;
}

using PathPatchTest = TessellationTest;

TEST_F(PathPatchTest, StraightLineIsLevelZero)
{
    const DataPtr data = Shape().MoveTo(0, 0).LineTo(30, 0).Build();
    const PathPatchInput input = Input(data);
    PathPatchList list;
    ASSERT_TRUE(BuildPathPatches(list, &input, 1));
    // The line and the closing line back to the start.
    ASSERT_EQ(list.Patches.Size(), 2u);
    EXPECT_EQ(list.Patches[0].ResolveLevel, 0u);
    EXPECT_FLOAT_EQ(list.Patches[0].Points[1].X, 10.0f);
    EXPECT_FLOAT_EQ(list.Patches[0].Points[2].X, 20.0f);
    EXPECT_EQ(list.TotalVertices, 2u * 3u);
    EXPECT_EQ(list.TotalIndices, 2u * 3u);
    // Fan point: mean of (0,0), (30,0) and the start again.
    EXPECT_FLOAT_EQ(list.Patches[0].FanPoint.X, 10.0f);
}

TEST_F(PathPatchTest, CubicNeedingSixtyFourSegmentsIsChoppedInTwo)
{
    // x = 9 * |P0 - 2P1 + P2|^2 = 64^4 = 2^24 with |P0 - 2P1 + P2| = 4096 / 3.
    const float d = 4096.0f / 3.0f;
    const DataPtr data = Shape().MoveTo(0, 0).CubicTo(0, -d / 2, 0, -d / 2, 0, 0).Build();
    const PathPatchInput input = Input(data);
    PathPatchList list;
    ASSERT_TRUE(BuildPathPatches(list, &input, 1));
    ASSERT_EQ(list.Patches.Size(), 2u);
    for (const PathPatch& patch : list.Patches)
        EXPECT_EQ(patch.ResolveLevel, 5u);
    EXPECT_EQ(list.TotalIndices, 2u * 3u * 32u);
}

TEST_F(PathPatchTest, HugeFiniteCurvesKeepABoundedLevel)
{
    // Far beyond any atlas cell: pieces of such curves would otherwise ask
    // for up to 2^27 segments each, or more once the measure overflows.
    for (const float d : {1.0e12f, 1.0e18f, 3.0e38f}) {
        const DataPtr data = Shape().MoveTo(0, 0).CubicTo(d, -d, -d, -d, 0, d).Build();
        const PathPatchInput input = Input(data);
        PathPatchList list;
        ASSERT_TRUE(BuildPathPatches(list, &input, 1));
        ASSERT_FALSE(list.Patches.Empty());
        for (const PathPatch& patch : list.Patches)
            EXPECT_LE(patch.ResolveLevel, 10u) << d;
        EXPECT_LE(list.TotalVertices, list.Patches.Size() * ((1u << 10) + 2u)) << d;
    }
}

TEST_F(PathPatchTest, DegreeElevatedQuadraticGetsTheQuadraticLevel)
{
    // The quadratic (0,0) (40,80) (80,0) raised to a cubic.
    const float k = 2.0f / 3.0f;
    const DataPtr data = Shape().MoveTo(0, 0).CubicTo(40 * k, 80 * k, 80 + (40 - 80) * k, 80 * k, 80, 0).Build();
    const PathPatchInput input = Input(data);
    PathPatchList list;
    ASSERT_TRUE(BuildPathPatches(list, &input, 1));
    ASSERT_GE(list.Patches.Size(), 1u);
    // Quadratic: x = |P0 - 2Q + P2|^2 = 160^2 = 25600 -> ceil(log2) 15 -> level 4;
    // as a cubic 9 * (53.3^2 + ...) would need a level more.
    EXPECT_EQ(list.Patches[0].ResolveLevel, 4u);
}

TEST_F(PathPatchTest, TransformAndMissingMoveTo)
{
    const DataPtr data(SharedPathData::Create(0));
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->Reserve(64));
    data->AppendLineTo(Vec2{10, 0});
    data->AppendLineTo(Vec2{10, 10});
    const float transform[6] = {2, 2, 0, 0, 5, 7};
    const PathPatchInput input = Input(data, transform);
    PathPatchList list;
    ASSERT_TRUE(BuildPathPatches(list, &input, 1));
    EXPECT_TRUE(Logged("Paths must always start with a move command!"));
    // Starts at the transformed (0, 0) and closes back to it.
    ASSERT_EQ(list.Patches.Size(), 3u);
    EXPECT_FLOAT_EQ(list.Patches[0].Points[0].X, 5.0f);
    EXPECT_FLOAT_EQ(list.Patches[0].Points[0].Y, 7.0f);
    EXPECT_FLOAT_EQ(list.Patches[1].Points[3].X, 25.0f);
    EXPECT_FLOAT_EQ(list.Patches[2].Points[3].Y, 7.0f);
}

TEST_F(PathPatchTest, StencilCoverTriangleHasOneFanTriangleAndAnEightVertexStrip)
{
    const DataPtr data = Shape().Polygon({0, 0, 40, 0, 0, 40}).Build();
    TessellationRequest request;
    request.TessellationMode = StencilCoverMode;
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
    EXPECT_EQ(output.GeometryKind, GeometryKinds::StencilCover);
    EXPECT_EQ(output.FirstCount, 3u);
    // 3 fan vertices, then 6 strip vertices and the first two again.
    ASSERT_EQ(output.Vertices.Size(), 3u + 8u);
    EXPECT_EQ(output.SecondCount, 3u * 6u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(output.Vertices[i].Fourth, 1.0f);
    // Bounds take in the fringe only: half a pixel around the points at least.
    EXPECT_LT(output.Minimum.X, 0.0f);
    EXPECT_GT(output.Maximum.X, 40.0f);

    EXPECT_FALSE(TessellatePathGeometry(*data, request, false, output));
    EXPECT_TRUE(Logged("Assert failure: Currently only AA paths are supported!"));
}

// Fan, fringe and vertex counts of small shapes. A contour opened by a
// line after a closed one starts where that one ended (its first point); a
// line before any contour is dropped, as every fill drops it.
TEST_F(PathPatchTest, StencilCoverCountsOfSmallShapes)
{
    struct Row {
        const char* Name;
        Shape Path;
        uint32_t FanIndices, FringeIndices, Vertices;
    };
    const std::vector<Row> rows{
        {"triangle", Shape().Polygon({0, 0, 40, 0, 0, 40}), 3, 18, 11},
        {"square", Shape().Polygon({0, 0, 40, 0, 40, 40, 0, 40}), 6, 24, 14},
        {"two triangles", Shape().Polygon({0, 0, 40, 0, 0, 40}).Polygon({60, 0, 100, 0, 60, 40}), 6, 36, 22},
        {"line after a close", Shape().Polygon({0, 0, 40, 0, 0, 40}).LineTo(40, 40).LineTo(60, 0).Close(), 6, 36, 22},
        {"two points", Shape().MoveTo(0, 0).LineTo(40, 40).Close(), 0, 0, 0},
        {"lines before any move", Shape().LineTo(40, 0).LineTo(40, 40).LineTo(0, 40).Close(), 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const DataPtr data = row.Path.Build();
        TessellationRequest request;
        request.TessellationMode = StencilCoverMode;
        TessellationOutput output;
        ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
        EXPECT_EQ(output.FirstCount, row.FanIndices);
        EXPECT_EQ(output.SecondCount, row.FringeIndices);
        EXPECT_EQ(output.Vertices.Size(), row.Vertices);
        EXPECT_EQ(output.Indices.Size(), output.FirstCount + output.SecondCount);
        for (uint32_t i = 0; i < output.Indices.Size(); ++i)
            ASSERT_LT(output.Indices[i], output.Vertices.Size());
        // Fan vertices are fully inside; the fringe's are inside or outside.
        for (uint32_t i = 0; i < output.Vertices.Size(); ++i) {
            const float fourth = output.Vertices[i].Fourth;
            EXPECT_TRUE(fourth == 0.0f || fourth == 1.0f) << i;
        }
    }
    // The contour the line opened: its fan starts at the closed one's start.
    const DataPtr data = rows[3].Path.Build();
    TessellationRequest request;
    request.TessellationMode = StencilCoverMode;
    TessellationOutput output;
    ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
    ASSERT_GT(output.Vertices.Size(), 5u);
    EXPECT_EQ(output.Vertices[3].X, 0.0f);
    EXPECT_EQ(output.Vertices[3].Y, 0.0f);
    EXPECT_EQ(output.Vertices[4].X, 40.0f);
    EXPECT_EQ(output.Vertices[5].X, 60.0f);
}

// The fringe's outer vertices (coverage 0) lie outside the fill and its
// inner ones inside, whichever way the path winds.
TEST_F(PathPatchTest, StencilCoverFringeFacesOutwardsEitherWay)
{
    const std::vector<std::pair<const char*, Shape>> rows{
        {"clockwise on screen", Shape().Polygon({10, 10, 50, 10, 50, 50, 10, 50})},
        {"counter-clockwise", Shape().Polygon({10, 10, 10, 50, 50, 50, 50, 10})},
    };
    for (const auto& [name, shape] : rows) {
        SCOPED_TRACE(name);
        const DataPtr data = shape.Build();
        TessellationRequest request;
        request.TessellationMode = StencilCoverMode;
        TessellationOutput output;
        ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
        ASSERT_EQ(output.Vertices.Size(), 14u);
        for (uint32_t i = 4; i < output.Vertices.Size(); ++i) {
            const auto& v = output.Vertices[i];
            const bool inside = v.X > 10.0f && v.X < 50.0f && v.Y > 10.0f && v.Y < 50.0f;
            EXPECT_EQ(inside, v.Fourth == 1.0f) << i << ": " << v.X << ", " << v.Y;
        }
    }
}

} // namespace
} // namespace mirzel::tessellationtests

namespace mirzel::tessellationtests {
namespace {

PathPatch PatchOfLevel(uint32_t level)
{
    PathPatch patch{};
    patch.Points[0] = {1, 2};
    patch.Points[3] = {7, 8};
    patch.FanPoint = {4, 4};
    patch.ResolveLevel = level;
    return patch;
}

TEST(PathAtlasGeometryTest, EachLevelWritesTheApexTheEndsAndItsMidpoints)
{
    const PathPatch patches[] = {PatchOfLevel(0), PatchOfLevel(2)};
    std::vector<PathAtlasVertex> vertices(3 + 6);
    InitPathAtlasEntries(vertices.data(), patches, 2, 77);
    std::vector<std::pair<float, float>> coordinates;
    for (const PathAtlasVertex& v : vertices) {
        coordinates.emplace_back(v.Level, v.Index);
        EXPECT_EQ(v.Value, 77u);
        EXPECT_FLOAT_EQ(v.Points[3].X, 7.0f);
        EXPECT_FLOAT_EQ(v.FanPoint.Y, 4.0f);
    }
    const std::vector<std::pair<float, float>> expected{{-1, -1}, {0, 0}, {0, 1}, {-1, -1}, {0, 0},
                                                        {0, 1},   {1, 1}, {2, 1}, {2, 3}};
    EXPECT_EQ(coordinates, expected);

    std::vector<uint32_t> indices(3 + 12);
    GeneratePathAtlasIndices(indices.data(), patches, 2);
    // The second patch's vertices start after the first's three.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 4, 6, 5, 4, 7, 6, 6, 8, 5}));
}

TEST(PathAtlasGeometryTest, TheIndexPatternSplitsEveryIntervalInOrder)
{
    const PathPatch patch = PatchOfLevel(3);
    std::vector<uint32_t> indices(AtlasPatchIndexCount(patch));
    ASSERT_EQ(indices.size(), 24u);
    GeneratePathAtlasIndices(indices.data(), &patch, 1);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2, 1, 4, 3, 3, 5, 2, 1, 6, 4, 4, 7, 3, 3, 8, 5, 5, 9, 2}));
}

// Patches of huge curves carry levels up to 10: the atlas draws them at its
// finest level, and the vertex and index counts agree with what is written.
TEST(PathAtlasGeometryTest, LevelsAboveTheFinestAreCapped)
{
    for (uint32_t level : {5u, 6u, 10u, 31u}) {
        SCOPED_TRACE(level);
        const PathPatch patch = PatchOfLevel(level);
        EXPECT_EQ(AtlasPatchVertexCount(patch), 34u);
        EXPECT_EQ(AtlasPatchIndexCount(patch), 96u);
        std::vector<PathAtlasVertex> vertices(AtlasPatchVertexCount(patch) + 1);
        vertices.back().Value = 12345; // a guard past the end
        InitPathAtlasEntries(vertices.data(), &patch, 1, 1);
        EXPECT_EQ(vertices.back().Value, 12345u);
        EXPECT_FLOAT_EQ(vertices[33].Level, 5.0f);
        EXPECT_FLOAT_EQ(vertices[33].Index, 31.0f);
        std::vector<uint32_t> indices(AtlasPatchIndexCount(patch));
        GeneratePathAtlasIndices(indices.data(), &patch, 1);
        for (uint32_t index : indices)
            EXPECT_LT(index, 34u);
    }
}

// The bounds are the extremes of the fringe's vertices, found one vertex
// after another: where a fringe vertex lies exactly on zero the sign of
// the zero is the first one met.
TEST_F(PathPatchTest, StencilCoverBoundsAreTheFringesExtremes)
{
    const std::vector<std::pair<const char*, Shape>> rows{
        {"square", Shape().Polygon({10, 10, 50, 10, 50, 50, 10, 50})},
        {"corner half a pixel from the origin", Shape().Polygon({0.5f, 0.5f, 40, 0.5f, 0.5f, 40})},
        {"circles", Shape().Circle(50, 50, 40).Circle(-20, 70, 35)},
    };
    for (const auto& [name, shape] : rows) {
        SCOPED_TRACE(name);
        const DataPtr data = shape.Build();
        TessellationRequest request;
        request.TessellationMode = StencilCoverMode;
        TessellationOutput output;
        ASSERT_TRUE(TessellatePathGeometry(*data, request, true, output));
        ASSERT_GT(output.SecondCount, 0u);
        uint32_t first = output.Vertices.Size();
        for (uint32_t i = output.FirstCount; i < output.Indices.Size(); ++i)
            first = std::min(first, output.Indices[i]);
        float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
        for (uint32_t i = first; i < output.Vertices.Size(); ++i) {
            const PathVertex& v = output.Vertices[i];
            minX = v.X < minX ? v.X : minX;
            minY = v.Y < minY ? v.Y : minY;
            maxX = v.X > maxX ? v.X : maxX;
            maxY = v.Y > maxY ? v.Y : maxY;
        }
        EXPECT_EQ(std::signbit(output.Minimum.X), std::signbit(minX));
        EXPECT_EQ(std::signbit(output.Minimum.Y), std::signbit(minY));
        EXPECT_EQ(output.Minimum.X, minX);
        EXPECT_EQ(output.Minimum.Y, minY);
        EXPECT_EQ(output.Maximum.X, maxX);
        EXPECT_EQ(output.Maximum.Y, maxY);
    }
}

} // namespace
} // namespace mirzel::tessellationtests
