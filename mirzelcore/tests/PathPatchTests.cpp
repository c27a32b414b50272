#include "TessellationTestSupport.h"

#include "tessellation/PathPatches.h"
#include "tessellation/PathTessellation.h"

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

} // namespace
} // namespace mirzel::tessellationtests
