#include "support/GLTestHarness.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using testing::Float4;
using testing::Quad;
using testing::RenderingStream;

using GLFrameTest = testing::GLBackendTest;

TEST_F(GLFrameTest, AllProgramsLinkAndCapsComeFromTheContext)
{
    for (uint32_t program = 0; program < GLProgramCount; ++program)
        EXPECT_NE(m_Backend->ProgramName(program), 0u) << program;
    RendererCaps caps;
    m_Backend->FillCaps(caps);
    EXPECT_LE(caps.MaxTextureWidth, 8192u);
    EXPECT_GE(caps.MaxTextureWidth, 4096u);
    EXPECT_EQ(caps.VertexConstantBufferRegisters, m_Backend->VertexConstantRegisters());
    EXPECT_LE(caps.PixelConstantBufferRegisters, 2048u);
    EXPECT_TRUE(m_Log.Messages.empty());
}

TEST_F(GLFrameTest, ClearThenSolidQuad)
{
    const Float4 color{ 0.25f, 0.5f, 0.75f, 1.0f };
    const Quad quad(4, 2, 12, 6, { 0, 0, 1, 1 });
    const auto pixels = Draw(0, 0, { quad }, { color, { 0, 0, 0, 2 } }, {}, PointSamplerId, { 1, 0, 0, 1 });
    ExpectPixels(pixels, [&](float x, float y) {
        const bool inside = x > 4 && x < 12 && y > 2 && y < 6;
        return inside ? color : Float4{ 1, 0, 0, 1 };
    });
}

// An sRGB target takes linear colours: the clear and the quad are encoded
// as they are written, as a Direct3D 11 sRGB view writes them; a plain
// target drawn next in the same frame keeps the colours as they are.
TEST_F(GLFrameTest, AnSrgbTargetEncodesWhatIsWrittenAndAPlainOneDoesNot)
{
    constexpr uint32_t SrgbTargetId = 2;
    CreateTarget(SrgbTargetId, Width, Height, PixelFormat::RenderTarget4Byte);
    const Quad quad(4, 2, 12, 6, { 0, 0, 1, 1 });
    UploadQuads({ quad }, 0);
    const float clear[4] = { 0.5f, 0.25f, 0.0f, 1.0f };
    RenderingStream stream;
    stream.Clear(SrgbTargetId, InvalidBackendId, clear);
    BeginFrame(stream, Pipeline(0), SrgbTargetId);
    stream.Draw(6);
    stream.Clear(TargetId, InvalidBackendId, clear);
    BeginFrame(stream, Pipeline(0), TargetId);
    stream.Draw(6);
    const Float4 linear{ 0.2140411f, 0.0f, 1.0f, 1.0f };
    Run(stream, VertexConstants(), { linear, { 0, 0, 0, 2 } });
    // sRGB encodings: 0.5 -> 188, 0.25 -> 137, 0.2140411 -> 127.5.
    ExpectPixels(ReadTarget(SrgbTargetId), [](float x, float y) {
        const bool inside = x > 4 && x < 12 && y > 2 && y < 6;
        return inside ? Float4{ 127.5f / 255, 0, 1, 1 } : Float4{ 188.0f / 255, 137.0f / 255, 0, 1 };
    });
    ExpectPixels(ReadTarget(), [&](float x, float y) {
        const bool inside = x > 4 && x < 12 && y > 2 && y < 6;
        return inside ? linear : Float4{ 0.5f, 0.25f, 0, 1 };
    });
    // Off again for the window renderer, which shares the context.
    GLint srgbWrites = 1;
    GL().glGetIntegerv(GL_FRAMEBUFFER_SRGB, &srgbWrites);
    EXPECT_EQ(srgbWrites, 0);
}

} // namespace
} // namespace mirzel
