// Hand-built command streams on the back end (OpenGL, or Direct3D 11 in its
// device tests): scissor, base vertex, resolve, instancing, masks, stencil.
#include "support/FakeBackendFixture.h"
#include "support/ShadingBackendTest.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using testing::Float4;
using testing::Quad;

using CommandStreamTest = testing::ShadingBackendTest;

// Colours are red, green, blue, alpha in 0..1; a default Float4{} is the all-zero colour the
// targets are cleared to, which every expectation falls back to outside the drawn area.
const Float4 Green{ 0, 1, 0, 1 };
const Float4 Blue{ 0, 0, 1, 1 };

TEST_F(CommandStreamTest, ScissorLimitsTheDrawToItsRows)
{
    UploadQuads({ Quad(0, 0, 16, 16, { 0, 0, 1, 1 }) }, 0);
    testing::RenderingStream stream;
    stream.Clear(TargetId, InvalidBackendId, { 0, 0, 0, 0 });
    BeginFrame(stream, Pipeline(0));
    // The expected area, x between 2 and 14 and y between 4 and 8, reads the four numbers as left
    // 2, top 4, width 12 and height 4, so only those rows of the full-target quad survive.
    stream.Scissor(true, 2, 4, 12, 4);
    stream.Draw(6);
    Run(stream, VertexConstants(), { Green, { 0, 0, 0, 2 } });
    ExpectPixels(ReadTarget(), [](float x, float y) { return x > 2 && x < 14 && y > 4 && y < 8 ? Green : Float4{}; });
}

TEST_F(CommandStreamTest, BaseVertexSelectsTheSecondQuad)
{
    // Both quads use indices 0..3: the second is reached through the base vertex.
    UploadQuads({ Quad(0, 0, 8, 8, { 0, 0, 1, 1 }), Quad(8, 8, 16, 16, { 0, 0, 1, 1 }) }, 0);
    testing::RenderingStream stream;
    stream.Clear(TargetId, InvalidBackendId, { 0, 0, 0, 0 });
    BeginFrame(stream, Pipeline(0));
    // Six indices from index 0 with base vertex 4: the second quad's corners are vertices 4 to 7,
    // so indices 0..3 land on it and only the square from (8, 8) to (16, 16) turns blue.
    stream.Draw(6, 0, 4);
    Run(stream, VertexConstants(), { Blue, { 0, 0, 0, 2 } });
    ExpectPixels(ReadTarget(), [](float x, float y) { return x > 8 && y > 8 ? Blue : Float4{}; });
}

TEST_F(CommandStreamTest, MultisampledTargetIsResolved)
{
    // Target 60 takes four samples and 61 one; 60 is cleared red, the quad paints its top eight
    // rows green, and the resolve into 61 must carry both the drawn rows and the cleared rest.
    CreateTarget(60, Width, Height, PixelFormat::RGBA8, 4);
    CreateTarget(61, Width, Height);
    UploadQuads({ Quad(0, 0, 16, 8, { 0, 0, 1, 1 }) }, 0);
    testing::RenderingStream stream;
    stream.Clear(60, InvalidBackendId, { 1, 0, 0, 1 });
    BeginFrame(stream, Pipeline(0), 60);
    stream.Draw(6);
    stream.Add<BC_ResolveRenderTarget>({ 60, 61 });
    Run(stream, VertexConstants(), { Green, { 0, 0, 0, 2 } });
    ExpectPixels(ReadTarget(61), [](float, float y) { return y < 8 ? Green : Float4{ 1, 0, 0, 1 }; });
}

// The path layout: geometry in slot 0, one 4-byte record per instance in
// slot 1 carrying the constant offsets (each instance its own transform).
TEST_F(CommandStreamTest, InstancedPathDrawUsesTheStartInstance)
{
    // Buffers 110 and 111 hold four entries each: 110 the quad corners, 111 one packed record per
    // instance.
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(1, 4, 110, true));
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(2, 4, 111, true));
    auto* points = static_cast<float*>(m_Backend->MapVertexBuffer(110));
    const float quad[16] = { 0, 0, 0, 1, 4, 0, 0, 1, 4, 4, 0, 1, 0, 4, 0, 1 }; // x, y, u, v (v = 1)
    std::memcpy(points, quad, sizeof(quad));
    m_Backend->UnmapVertexBuffer(110, 4);
    auto* instances = static_cast<shading::VertexBytes*>(m_Backend->MapVertexBuffer(111));
    // Instance i gets vertex offset 4 i and pixel offset 2 i, matching the four vertex rows and
    // two pixel rows pushed per instance below.
    for (uint32_t i = 0; i < 4; ++i)
        instances[i] = shading::PackVertexBytes(4 * i, 2 * i, 0);
    m_Backend->UnmapVertexBuffer(111, 4);
    auto* indices = static_cast<uint16_t*>(m_Backend->MapIndexBuffer(IndexBufferId));
    const uint16_t six[6] = { 0, 1, 2, 0, 2, 3 };
    std::memcpy(indices, six, sizeof(six));
    m_Backend->UnmapIndexBuffer(IndexBufferId, 6);

    // Instance i is shifted right by 4 i pixels and coloured by pixel register 2 i.
    std::vector<Float4> vertex;
    for (uint32_t i = 0; i < 4; ++i) {
        // The first row scales x by 1/Width and adds 4 i/Width, so instance 1 covers x 4 to 8 and
        // instance 2 covers x 8 to 12.
        vertex.push_back({ 1.0f / Width, 0, 0, 4.0f * float(i) / Width });
        vertex.push_back({ 0, 1.0f / Height, 0, 0 });
        vertex.push_back({ 0, 0, 0, 0 });
        vertex.push_back({ 0, 0, 0, 1 });
    }
    const Float4 colors[4] = { { 1, 0, 0, 1 }, { 0, 1, 0, 1 }, { 0, 0, 1, 1 }, { 1, 1, 1, 1 } };
    std::vector<Float4> pixel;
    for (const Float4& color : colors) {
        pixel.push_back(color);
        pixel.push_back({ 0, 0, 0, 0 });
    }
    testing::RenderingStream stream;
    stream.Clear(TargetId, InvalidBackendId, { 0, 0, 0, 0 });
    BeginFrame(stream, Pipeline(47));
    stream.Slots(BC_SetVertexBuffers, 0, { 110, 111 });
    stream.Add<BC_SetIndexBuffer>({ IndexBufferId, 1 });
    // Six indices and two instances starting at instance 1: only instances 1 and 2 draw, so x 0..4
    // (instance 0) and 12..16 (instance 3) must stay clear.
    stream.Add<BC_DrawIndexedInstanced>({ 6, 0, 0, 2, 1, 0 });
    Run(stream, vertex, pixel);
    ExpectPixels(ReadTarget(), [&](float x, float y) {
        if (y > 4)
            return Float4{};
        if (x > 4 && x < 8)
            return colors[1];
        if (x > 8 && x < 12)
            return colors[2];
        return Float4{};
    });
}

TEST_F(CommandStreamTest, ClearKeepsThePipelineMasksForLaterDraws)
{
    PipelineStateDesc maskedDesc = Desc(0);
    maskedDesc.ColorWriteMask = 2; // green only
    ASSERT_TRUE(m_Backend->CreatePipelineState(maskedDesc, 70));
    UploadQuads({ Quad(0, 0, 16, 16, { 0, 0, 1, 1 }) }, 0);
    testing::RenderingStream stream;
    // Bound by hand rather than through BeginFrame so that the masked pipeline is already set when
    // the clear runs.
    stream.RenderTarget(TargetId);
    stream.PipelineState(70);
    stream.Clear(TargetId, InvalidBackendId, { 1, 0, 0, 1 });
    stream.Viewport(Width, Height);
    stream.Slots(BC_SetVSConstantBuffers, 0, { VertexConstantsId });
    stream.Slots(BC_SetPSConstantBuffers, 0, { PixelConstantsId });
    stream.Slots(BC_SetVertexBuffers, 0, { VertexBufferId });
    stream.Add<BC_SetIndexBuffer>({ IndexBufferId, 1 });
    stream.Draw(6);
    // The draw outputs 0,1,1,0; with only green written, the clear's red 1, blue 0 and alpha 1
    // stay, giving 1,1,0,1 everywhere, whereas a lost mask would let the draw's zero red and alpha
    // through.
    Run(stream, VertexConstants(), { { 0, 1, 1, 0 }, { 0, 0, 0, 2 } });
    ExpectPixels(ReadTarget(), [](float, float) { return Float4{ 1, 1, 0, 1 }; });
}

TEST_F(CommandStreamTest, StencilClearWorksAfterAPipelineWithWriteMaskZero)
{
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(80, DepthStencilDesc{ Width, Height, 1, 0 }));
    // Draws only where the stencil equals the reference 5.
    PipelineStateDesc test = Desc(0);
    test.StencilEnable = 1;
    // Stencil writes are off for this pipeline, yet the clear below still has to set the stencil.
    test.StencilWriteMask = 0;
    test.StencilReadMask = 0xFF;
    test.FrontStencil[3] = test.BackStencil[3] = 5; // equal
    ASSERT_TRUE(m_Backend->CreatePipelineState(test, 81));
    UploadQuads({ Quad(0, 0, 16, 16, { 0, 0, 1, 1 }) }, 0);
    testing::RenderingStream stream;
    stream.RenderTarget(TargetId, 80);
    stream.PipelineState(81);
    // The trailing 5 is the stencil clear value and equals the reference set next, so the equal
    // test passes over the whole target only if the clear ignored the pipeline's zero write mask.
    stream.Clear(TargetId, 80, { 0, 0, 0, 0 }, true, true, true, 5);
    stream.Add<BC_SetStencilReference>({ 5, {} });
    stream.Viewport(Width, Height);
    stream.Slots(BC_SetVSConstantBuffers, 0, { VertexConstantsId });
    stream.Slots(BC_SetPSConstantBuffers, 0, { PixelConstantsId });
    stream.Slots(BC_SetVertexBuffers, 0, { VertexBufferId });
    stream.Add<BC_SetIndexBuffer>({ IndexBufferId, 1 });
    stream.Draw(6);
    Run(stream, VertexConstants(), { Blue, { 0, 0, 0, 2 } });
    ExpectPixels(ReadTarget(), [](float, float) { return Blue; });
}

} // namespace
} // namespace mirzel
