/*
 * Tests the back end's path, stencil, clip-mask, glyph and path-atlas shader programs by drawing
 * full-target geometry and comparing each pixel with a reference computed on the CPU. DrawPath
 * fills a quad vertex buffer whose curve parameters are affine in the pixel position, plus a
 * one-instance buffer carrying the sub-type. It then records a RenderingStream, runs it with the
 * vertex and pixel constants and reads the target back. The references evaluate the curve's
 * implicit function and approximate its gradient with Gradient's 2x2 block differences.
 * GlyphGenerationTest reuses Fill and Indices to draw glyph vertices, optionally over the previous
 * frame and depth. Buffers are created and filled before the stream that binds them runs.
 */
#include "support/ShadingBackendTest.h"
#include "support/ShadingTestSupport.h"

#include <gmock/gmock.h>

#include <functional>

namespace mirzel {
namespace {

using namespace shading;
using testing::Quad;

// Vertex buffer ids, one per vertex layout used below.
constexpr uint32_t PathVertices = 110;
constexpr uint32_t PathInstances = 111;
constexpr uint32_t GlyphVertices = 112;
constexpr uint32_t AtlasVertices = 113;

struct PathVertex {
    float X, Y, U, V;
};

struct GlyphVertex {
    float Position[3];
    VertexBytes Bytes;
    float Color[4];
    float Additional[4];
};
// The draws copy these structs byte for byte into vertex buffers. Their size must therefore match
// the layout the programs read, and a changed field would shift every later vertex.
static_assert(sizeof(GlyphVertex) == 48);

struct AtlasVertex {
    float Points01[4];
    float Points23[4];
    float Fan[2];
    float Resolve[2];
    VertexBytes Bytes;
};
// Points01 and Points23 take 16 bytes each, Fan and Resolve 8 each, and VertexBytes 4, giving 52.
static_assert(sizeof(AtlasVertex) == 52);

class PathShadingTest : public testing::ShadingBackendTest {
protected:
    template <typename Vertex> void Fill(uint32_t id, const std::vector<Vertex>& vertices)
    {
        void* mapped = m_Backend->MapVertexBuffer(id);
        // As an ASSERT inside a helper, a failure returns only from Fill, and the calling test
        // goes on with an unfilled buffer.
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, vertices.data(), vertices.size() * sizeof(Vertex));
        // The element count handed to Unmap is what the back end takes as the buffer's filled
        // length.
        m_Backend->UnmapVertexBuffer(id, uint32_t(vertices.size()));
    }

    void Indices(const std::vector<uint16_t>& indices)
    {
        void* mapped = m_Backend->MapIndexBuffer(IndexBufferId);
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, indices.data(), indices.size() * sizeof(uint16_t));
        m_Backend->UnmapIndexBuffer(IndexBufferId, uint32_t(indices.size()));
    }

    // A full-target path quad whose curve parameters (u, v) are affine in the
    // pixel position, drawn with `shaderType` and one instance of `subType`.
    std::vector<uint8_t> DrawPath(uint32_t shaderType, uint8_t subType, const Float4& uFromXY1, const Float4& vFromXY1,
                                  const std::vector<Float4>& pixelConstants, const float (&clear)[4])
    {
        // Computes u and v at a corner from the affine rows, so interpolation across the quad
        // reproduces them exactly at every pixel.
        auto at = [&](float x, float y) {
            return PathVertex{ x, y, uFromXY1.x * x + uFromXY1.y * y + uFromXY1.z,
                               vFromXY1.x * x + vFromXY1.y * y + vFromXY1.z };
        };
        EXPECT_TRUE(m_Backend->CreateVertexBuffer(1, 4, PathVertices, true));
        EXPECT_TRUE(m_Backend->CreateVertexBuffer(2, 1, PathInstances, true));
        Fill(PathVertices, std::vector<PathVertex>{ at(0, 0), at(16, 0), at(16, 16), at(0, 16) });
        // The sub-type reaches the program only through this one instance's packed bytes.
        Fill(PathInstances, std::vector<VertexBytes>{ PackVertexBytes(0, 0, subType) });
        Indices({ 0, 1, 2, 0, 2, 3 });
        testing::RenderingStream stream;
        // The clear colour shows through wherever the program discards, which the stencil tests
        // rely on.
        stream.Clear(TargetId, InvalidBackendId, clear);
        BeginFrame(stream, Pipeline(shaderType));
        stream.Slots(BC_SetVertexBuffers, 0, { PathVertices, PathInstances });
        stream.Add<BC_SetIndexBuffer>({ IndexBufferId, 1 });
        stream.Add<BC_DrawIndexedInstanced>({ 6, 0, 0, 1, 0, 0 });
        Run(stream, VertexConstants(), pixelConstants);
        // Reads back after Run, so the result reflects this draw only.
        return ReadTarget();
    }

    static Float2 Gradient(const std::function<float(float, float)>& f, float x, float y)
    {
        // Snaps to the top-left pixel centre of the 2x2 block, as quad derivatives would. Both x
        // 4.5 and 5.5 use x0 4.5, and the x step is f(5.5) - f(4.5).
        const float x0 = std::floor(x / 2) * 2 + 0.5f;
        const float y0 = std::floor(y / 2) * 2 + 0.5f;
        return { f(x0 + 1, y0) - f(x0, y0), f(x0, y0 + 1) - f(x0, y0) };
    }
};

const Float4 Color{ 0.8f, 0.4f, 0.2f, 1.0f };
const float Red[4] = { 1, 0, 0, 1 };
const float Clear[4] = { 0, 0, 0, 0 };
// u = (x - 8) / 4, v = (y - 2) / 8
const Float4 U{ 0.25f, 0, -2, 0 };
// At the pixel centre (8.5, 2.5) these give u 0.125 and v 0.0625.
const Float4 V{ 0, 0.125f, -0.25f, 0 };

// UAt and VAt must stay in step with U and V, since the references use them in place of the
// interpolated values.
float UAt(float x, float)
{
    return (x - 8) / 4;
}
float VAt(float, float y)
{
    return (y - 2) / 8;
}

TEST_F(PathShadingTest, CurveStrokeAndPlainCoverage)
{
    // The reference is Color times the 0.9 from the third row times the curve coverage of f = u^2
    // - v. The tolerance allows 2/255 per channel.
    auto pixels = DrawPath(47, 14, U, V, { Color, { 0, 0, 0, 2 }, { 0.9f, 0, 0, 0 } }, Clear);
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            auto f = [](float px, float py) { return UAt(px, py) * UAt(px, py) - VAt(px, py); };
            return Color * (0.9f * CurveCoverage(f(x, y), Gradient(f, x, y)));
        },
        2.0f / 255.0f + 1e-4f);
    // With this row the reference is min(1, (1 - |3 v - 1|) * 2). At y 6.5, v is 0.5625, giving
    // 0.625.
    const Float4 stroke{ 2, 3, 1, 0 };
    pixels = DrawPath(47, 11, U, V, { Color, { 0, 0, 0, 2 }, stroke }, Clear);
    ExpectPixels(pixels, [&](float x, float y) {
        return Color * std::min(1.0f, (1 - std::fabs(VAt(x, y) * stroke.y - stroke.z)) * stroke.x);
    });
    // Sub-type 0 scales the colour by v itself.
    pixels = DrawPath(47, 0, U, V, { Color, { 0, 0, 0, 2 } }, Clear);
    ExpectPixels(pixels, [&](float x, float y) { return Color * VAt(x, y); });
}

TEST_F(PathShadingTest, StencilPathDiscards)
{
    // Cleared red, the program keeps the red only where the estimated coverage of |u|^2 - |v| is
    // below 1/256. Everywhere else it writes zero.
    auto pixels = DrawPath(13, 15, U, V, { Color, { 0, 0, 0, 2 } }, Red);
    ExpectPixels(pixels, [&](float x, float y) {
        auto f = [](float px, float py) {
            const float u = std::fabs(UAt(px, py));
            return u * u - std::fabs(VAt(px, py));
        };
        const Float2 g = Gradient(f, x, y);
        const float coverage = std::clamp(-f(x, y) / std::sqrt(std::max(g.x * g.x + g.y * g.y, 1e-12f)), 0.0f, 1.0f);
        return coverage < 1.0f / 256.0f ? Float4{ 1, 0, 0, 1 } : Float4{};
    });
    // Sub-type 16 overwrites every pixel with zero.
    pixels = DrawPath(13, 16, U, V, { Color, { 0, 0, 0, 2 } }, Red);
    ExpectPixels(pixels, [&](float, float) { return Float4{}; });
    // Sub-type 0 keeps the red where v is below 1/256, that is above pixel row 2.
    pixels = DrawPath(13, 0, U, V, { Color, { 0, 0, 0, 2 } }, Red);
    ExpectPixels(pixels, [&](float x, float y) { return VAt(x, y) < 1.0f / 256.0f ? Float4{ 1, 0, 0, 1 } : Float4{}; });
    // The path clip mask writes zeros wherever it draws.
    pixels = DrawPath(64, 0, U, V, { Color, { 0, 0, 0, 2 } }, Red);
    ExpectPixels(pixels, [&](float, float) { return Float4{}; });
}

TEST_F(PathShadingTest, ClearQuadAndClipMask)
{
    // Clip space: the left half of the target.
    const auto pixels =
        Draw(31, 0, { Quad(-1, -1, 0, 1, { 0.1f, 0.2f, 0.3f, 0.4f }) }, { {}, {} }, {}, PointSamplerId, Red);
    ExpectPixels(pixels, [](float x, float) {
        return x < 8 ? Float4{ 0.1f, 0.2f, 0.3f, 0.4f } : Float4{ 1, 0, 0, 1 };
    });
    // The mask program zeroes the top eight rows it covers and leaves the red clear below.
    const auto masked = Draw(60, 0, { Quad(0, 0, 16, 8) }, { { 1, 1, 1, 1 }, {} }, {}, PointSamplerId, Red);
    ExpectPixels(masked, [](float, float y) { return y < 8 ? Float4{} : Float4{ 1, 0, 0, 1 }; });
}

class GlyphGenerationTest : public PathShadingTest {
protected:
    // One full-target quad of glyph vertices; additional.xy affine in the pixel position.
    void DrawGlyphQuad(uint8_t subType, const Float4& color, const Float4& base, const Float4& dx, const Float4& dy,
                       uint32_t pipeline, bool clear, uint32_t depth = InvalidBackendId)
    {
        EXPECT_TRUE(m_Backend->CreateVertexBuffer(3, 4, GlyphVertices, true));
        std::vector<GlyphVertex> vertices;
        // The corner order matches the indices 0, 1, 2 and 0, 2, 3, two triangles covering the
        // target.
        const float corners[4][2] = { { 0, 0 }, { 16, 0 }, { 16, 16 }, { 0, 16 } };
        for (const auto& corner : corners) {
            // Additional is base + dx * x + dy * y at each corner. Being affine, it interpolates
            // to the same formula at every pixel.
            const Float4 a = base + dx * corner[0] + dy * corner[1];
            vertices.push_back(GlyphVertex{ { corner[0], corner[1], 0 },
                                            PackVertexBytes(0, 0, subType),
                                            { color.x, color.y, color.z, color.w },
                                            { a.x, a.y, a.z, a.w } });
        }
        Fill(GlyphVertices, vertices);
        Indices({ 0, 1, 2, 0, 2, 3 });
        testing::RenderingStream stream;
        // Skipping the clear lets a second draw land on the first frame's colour and depth. The
        // depth is cleared only when a depth target is given.
        if (clear)
            stream.Clear(TargetId, depth, { 0, 0, 0, 0 }, true, depth != InvalidBackendId);
        stream.RenderTarget(TargetId, depth);
        stream.Viewport(Width, Height);
        stream.Scissor(false, 0, 0, 0, 0);
        stream.PipelineState(pipeline);
        stream.Slots(BC_SetVSConstantBuffers, 0, { VertexConstantsId });
        stream.Slots(BC_SetPSConstantBuffers, 0, { PixelConstantsId });
        stream.Slots(BC_SetVertexBuffers, 0, { GlyphVertices });
        stream.Add<BC_SetIndexBuffer>({ IndexBufferId, 1 });
        stream.Draw(6);
        Run(stream, VertexConstants(), { {}, {} });
    }
};

TEST_F(GlyphGenerationTest, CoverageAndParabolaInside)
{
    const uint32_t pipeline = Pipeline(53);
    DrawGlyphQuad(0, {}, { 0, 0, 0.5f, 1.5f }, {}, {}, pipeline, true);
    ExpectPixels(ReadTarget(), [](float, float) { return Float4{ 0.75f, 0.75f, 0.75f, 0.75f }; });
    // (x, y) = ((px - 8) / 4, (16 - py) / 8): inside where x^2 < y.
    DrawGlyphQuad(21, {}, { -2, 2, 0, 0 }, { 0.25f, 0, 0, 0 }, { 0, -0.125f, 0, 0 }, pipeline, true);
    ExpectPixels(ReadTarget(), [](float px, float py) {
        const float x = (px - 8) / 4;
        const float y = (16 - py) / 8;
        return x * x < y ? Float4{ 1, 1, 1, 1 } : Float4{};
    });
}

TEST_F(GlyphGenerationTest, DistanceWritesDepthAndTheNearerSegmentWins)
{
    if (testing::OnDirect3D11)
        GTEST_SKIP() << "The distance glyph stage writes no colour on Direct3D 11 yet";
    // The depth test below needs a target of the same size as the colour target.
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(90, DepthStencilDesc{ Width, Height, 1, 0 }));
    PipelineStateDesc desc = Desc(53);
    desc.DepthEnable = 1;
    desc.DepthWrite = 1;
    // With a less comparison and depth writes on, a later fragment replaces an earlier one only
    // when nearer. The test expects this depth to follow the distance.
    desc.DepthComparison = 1; // less
    desc.DepthRangeNear = 0;
    desc.DepthRangeFar = 1;
    ASSERT_TRUE(m_Backend->CreatePipelineState(desc, 91));
    // p = ((px - 8) / 8, (py - 4) / 8); distance scale colour.x / colour.y = 2.
    const Float4 base{ -1, -0.5f, -0.5f, 0.5f };
    const Float4 dx{ 0.125f, 0, 0, 0 };
    const Float4 dy{ 0, 0.125f, 0, 0 };
    auto distance = [&](float px, float py, float lo, float hi) {
        return std::min(ParabolaDistance({ (px - 8) / 8, (py - 4) / 8 }, lo, hi) * 2.0f, 1.0f);
    };
    DrawGlyphQuad(20, { 2, 1, 0, 0 }, base, dx, dy, 91, true, 90);
    ExpectPixels(
        ReadTarget(),
        [&](float px, float py) {
            const float d = distance(px, py, -0.5f, 0.5f);
            // Where the scaled distance reaches 1 the pixel stays cleared. Otherwise all channels
            // are 0.5 - 0.5 d, so a distance of 0 gives 0.5.
            return d >= 1.0f ? Float4{} : Float4{ 0.5f - 0.5f * d, 0.5f - 0.5f * d, 0.5f - 0.5f * d, 0.5f - 0.5f * d };
        });
    // A second segment further right: only pixels nearer to it than to the first change.
    const Float4 shifted{ -1.5f, -0.5f, -0.5f, 0.5f };
    // base.x moves by -0.5, shifting the segment 4 pixels right. No clear happens, so the depth
    // test decides each pixel and the reference takes the smaller of the two distances.
    DrawGlyphQuad(20, { 2, 1, 0, 0 }, shifted, dx, dy, 91, false, 90);
    ExpectPixels(
        ReadTarget(),
        [&](float px, float py) {
            const float first = distance(px, py, -0.5f, 0.5f);
            const float second =
                std::min(ParabolaDistance({ (px - 8) / 8 - 0.5f, (py - 4) / 8 }, -0.5f, 0.5f) * 2.0f, 1.0f);
            const float d = std::min(first, second);
            return d >= 1.0f ? Float4{} : Float4{ 0.5f - 0.5f * d, 0.5f - 0.5f * d, 0.5f - 0.5f * d, 0.5f - 0.5f * d };
        });
}

TEST_F(PathShadingTest, PathAtlasFillPlacesFanAndCurvePoints)
{
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(4, 3, AtlasVertices, true));
    const Float2 p0{ 0, 16 }, p1{ 4, -8 }, p2{ 12, -8 }, p3{ 16, 16 };
    // Two fan corners and the curve's midpoint (level 5, index 16 of 32).
    auto fan = [](float x, float y) {
        return AtlasVertex{ { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { x, y }, { -1, 0 }, PackVertexBytes(0, 0, 0) };
    };
    const AtlasVertex curve{
        { p0.x, p0.y, p1.x, p1.y }, { p2.x, p2.y, p3.x, p3.y }, { 0, 0 }, { 5, 16 }, PackVertexBytes(0, 0, 0)
    };
    // The index list draws a single triangle from the two fan corners and the curve vertex.
    Fill(AtlasVertices, std::vector<AtlasVertex>{ fan(0.3f, 15.7f), fan(15.7f, 15.7f), curve });
    Indices({ 0, 1, 2 });
    testing::RenderingStream stream;
    stream.Clear(TargetId, InvalidBackendId, { 0, 0, 0, 0 });
    stream.RenderTarget(TargetId);
    stream.Viewport(Width, Height);
    stream.Scissor(false, 0, 0, 0, 0);
    stream.PipelineState(Pipeline(71));
    stream.Slots(BC_SetVSConstantBuffers, 0, { VertexConstantsId });
    stream.Slots(BC_SetVertexBuffers, 0, { AtlasVertices });
    stream.Add<BC_SetIndexBuffer>({ IndexBufferId, 1 });
    stream.Draw(3);
    // The only vertex constant row holds the target size.
    Run(stream, { { float(Width), float(Height), 0, 0 } }, {});
    // At t = 1/2 the cubic's x is (0 + 3*4 + 3*12 + 16) / 8 = 8 and its y is (16 - 24 - 24 + 16) /
    // 8 = -2.
    const Float2 apex = PathAtlasPoint(p0, p1, p2, p3, 5, 16);
    EXPECT_NEAR(apex.x, 8.0f, 1e-5f);
    EXPECT_NEAR(apex.y, -2.0f, 1e-5f);
    // Inside the triangle (0.3, 15.7), (15.7, 15.7), apex: the null program writes 1.
    ExpectPixels(ReadTarget(), [&](float x, float y) {
        auto edge = [](Float2 a, Float2 b, float px, float py) {
            return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        };
        const Float2 a{ 0.3f, 15.7f }, b{ 15.7f, 15.7f };
        const float e0 = edge(a, b, x, y), e1 = edge(b, apex, x, y), e2 = edge(apex, a, x, y);
        // The apex lies above the fan edge, so the winding can be either way, and a pixel counts
        // as inside when all three edge signs agree.
        const bool inside = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
        return inside ? Float4{ 1, 1, 1, 1 } : Float4{};
    });
}

TEST(PathAtlasPoint, LowersTheLevelToTheCurvesExponentAndKeepsTheEnds)
{
    // A straight cubic has exponent 0: every index collapses to an end point.
    const Float2 p0{ 0, 0 }, p1{ 1, 0 }, p2{ 2, 0 }, p3{ 3, 0 };
    EXPECT_FLOAT_EQ(PathAtlasPoint(p0, p1, p2, p3, 5, 7).x, 0.0f);
    EXPECT_FLOAT_EQ(PathAtlasPoint(p0, p1, p2, p3, 0, 1).x, 3.0f);
    // A bent one keeps its level: index 8 of 32 is t = 1/4.
    const Float2 q1{ 0, 40 }, q2{ 3, 40 };
    const Float2 quarter = PathAtlasPoint(p0, q1, q2, p3, 5, 8);
    // The end points have y 0, leaving only the two inner Bernstein terms at t = 0.25: 16.875 +
    // 5.625 = 22.5.
    EXPECT_NEAR(quarter.y, 3 * 0.75f * 0.75f * 0.25f * 40 + 3 * 0.75f * 0.25f * 0.25f * 40, 1e-4f);
}

} // namespace
} // namespace mirzel
