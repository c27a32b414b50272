#include "support/GLTestHarness.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using testing::Float4;
using testing::Quad;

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

} // namespace
} // namespace mirzel
