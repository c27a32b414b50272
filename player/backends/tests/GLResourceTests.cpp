/*
 * Runs the GL backend on a real GL context and checks that data survives the round trip. Textures
 * of each uncompressed and compressed format are uploaded and read back. Region updates and copies
 * land where expected, sampler settings are queried back from GL, and framebuffers are reused and
 * released with their targets. Vertex and index buffers return exactly what was mapped and
 * written. Where the backend offers no read path, the tests bind the native texture or resolve GL
 * entry points themselves.
 */
#include "support/FakeBackendFixture.h"
#include "support/GLTestHarness.h"
#include "stream/VertexTypes.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <numeric>

namespace mirzel {
namespace {

using testing::Float4;
using testing::Quad;
using testing::Texture;

using GLResourceTest = testing::GLBackendTest;

// Deterministic texel bytes, different per level.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    // Byte i is seed + 7i + i/8, truncated to 8 bits. For seed 3 this gives 3, 10, 17, ..., and
    // byte 8 is 3 + 56 + 1 = 60, so neighbouring bytes and textures with other seeds differ.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7 + (i >> 3));
    return bytes;
}

TEST_F(GLResourceTest, UncompressedFormatsRoundTripEveryMipLevel)
{
    struct Case {
        PixelFormat Format;
        GLenum Layout;
        GLenum Type;
        uint32_t Width, Height, Levels;
    };
    const Case cases[] = {
        { PixelFormat::RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 8, 4, 4 },
        { PixelFormat::RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4, 4, 3 },
        { PixelFormat::RGBA32F, GL_RGBA, GL_FLOAT, 4, 2, 3 },
        { PixelFormat::R8, GL_RED, GL_UNSIGNED_BYTE, 5, 3, 3 },
        { PixelFormat::R16, GL_RED, GL_UNSIGNED_SHORT, 5, 3, 3 },
        { PixelFormat::RGB8, GL_RGB, GL_UNSIGNED_BYTE, 5, 3, 3 },
        { PixelFormat::RenderTarget4Byte, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, 3 },
        { PixelFormat::EncodedPNG4Byte, GL_BGRA, GL_UNSIGNED_BYTE, 4, 4, 3 },
        { PixelFormat::RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 256, 1, 9 },
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.Format));
        const TextureDesc desc = Texture(c.Width, c.Height, c.Format, c.Levels);
        const uint64_t total = desc.ComputeByteSize();
        std::vector<uint8_t> texels = Pattern(size_t(total), uint8_t(id));
        if (c.Format == PixelFormat::RGBA16F || c.Format == PixelFormat::RGBA32F) {
            // Finite values only: every half or float is written from a small integer.
            for (size_t i = 0; i + 1 < texels.size(); i += 2)
                texels[i + 1] = c.Format == PixelFormat::RGBA16F ? uint8_t(0x3C) : texels[i + 1] & 0x3F;
        }
        ASSERT_TRUE(m_Backend->CreateTexture(++id, desc, texels.data(), uint32_t(texels.size())));
        // ReadTexture returns level 0 only, which must match the first bytes of the packed chain.
        std::vector<uint8_t> level0(size_t(ComputeSurfaceByteSize(c.Width, c.Height, uint32_t(c.Format))));
        ASSERT_TRUE(m_Backend->ReadTexture(id, TextureRegion{ 0, 0, c.Width, c.Height }, level0.data()));
        EXPECT_TRUE(std::equal(level0.begin(), level0.end(), texels.begin()));
        // The last level, read directly.
        NativeTexture native;
        ASSERT_TRUE(m_Backend->GetNativeTexture(id, native));
        GL().glBindTexture(GL_TEXTURE_2D, GetOpenGLTextureName(native));
        // The last levels can have rows of 1 to 3 bytes. Pack alignment 1 writes them with no row
        // padding into a buffer of the exact surface size, and 4 restores GL's default afterwards.
        GL().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const uint32_t last = c.Levels - 1;
        // For 5x3 with 3 levels, last is 2: 5>>2 is 1 and 3>>2 is 0, which is raised to 1.
        const uint32_t lastWidth = std::max(1u, c.Width >> last);
        const uint32_t lastHeight = std::max(1u, c.Height >> last);
        const size_t lastSize = size_t(ComputeSurfaceByteSize(lastWidth, lastHeight, uint32_t(c.Format)));
        std::vector<uint8_t> lastLevel(lastSize);
        GL().glGetTexImage(GL_TEXTURE_2D, GLint(last), c.Layout, c.Type, lastLevel.data());
        GL().glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Levels are packed in order, so the last level is the final lastSize bytes of the source
        // data.
        EXPECT_TRUE(std::equal(lastLevel.begin(), lastLevel.end(), texels.end() - std::ptrdiff_t(lastSize)));
    }
}

TEST_F(GLResourceTest, FlaggedTextureStartsZeroFilled)
{
    TextureDesc desc = Texture(4, 4, PixelFormat::RGBA8);
    desc.Flags = 0x80;
    // The 0xAB bytes must be ignored, and the 0xFF prefill of the read buffer shows a read that
    // writes nothing.
    const std::vector<uint8_t> garbage(64, 0xAB);
    ASSERT_TRUE(m_Backend->CreateTexture(5, desc, garbage.data(), 64));
    std::vector<uint8_t> pixels(64, 0xFF);
    ASSERT_TRUE(m_Backend->ReadTexture(5, TextureRegion{ 0, 0, 4, 4 }, pixels.data()));
    EXPECT_EQ(std::accumulate(pixels.begin(), pixels.end(), 0), 0);
}

TEST_F(GLResourceTest, CompressedFormatsRoundTripWhereOffered)
{
    const PixelFormat formats[] = { PixelFormat::BC1, PixelFormat::BC2,  PixelFormat::BC3, PixelFormat::BC4,
                                    PixelFormat::BC5, PixelFormat::BC6H, PixelFormat::BC7 };
    uint32_t id = 20;
    for (PixelFormat format : formats) {
        SCOPED_TRACE(uint32_t(format));
        const TextureDesc desc = Texture(64, 64, format);
        const uint64_t size = desc.ComputeByteSize();
        // Block bytes that every decoder accepts: all zero (BC6H and BC7 mode 0 reserved
        // patterns are still valid to store).
        const std::vector<uint8_t> blocks(size_t(size), 0);
        ASSERT_TRUE(m_Backend->CreateTexture(++id, desc, blocks.data(), uint32_t(size)));
        // A driver that lacks the format leaves a GL error after the upload, so that format is
        // reported as skipped instead of failed.
        if (Error() != GL_NO_ERROR) {
            std::printf("[ SKIPPED  ] compressed format %u is not offered by this driver\n", uint32_t(format));
            continue;
        }
        // The 0xEE prefill makes any byte the read leaves unwritten visible in the comparison.
        std::vector<uint8_t> read(size_t(size), 0xEE);
        ASSERT_TRUE(m_Backend->ReadTexture(id, TextureRegion{ 0, 0, 64, 64 }, read.data()));
        EXPECT_EQ(read, blocks);
    }
}

TEST_F(GLResourceTest, UpdateAndCopyRegions)
{
    const std::vector<uint8_t> zeros(16 * 4, 0);
    CreateTexture(30, 4, 4, PixelFormat::RGBA8, zeros.data(), 64);
    CreateTexture(31, 4, 4, PixelFormat::RGBA8, zeros.data(), 64);
    const uint8_t red[2 * 4] = { 255, 0, 0, 255, 255, 0, 0, 255 };
    const TextureRegion regions[2] = { { 1, 2, 4, 2 }, { 3, 0, 1, 4 } }; // top, left, right, bottom
    const void* data[2] = { red, nullptr };
    // In the field order given above, the first region is row 1, columns 2 and 3, which receive
    // the two red texels.
    m_Backend->UpdateTexture(30, Texture(4, 4, PixelFormat::RGBA8), regions, data, 2, true);
    // The copy takes that 2x1 region of texture 30 and places it at column 0, row 3 of texture 31.
    m_Backend->CopyTexture(30, 31, TextureRegion{ 1, 2, 4, 2 }, 0, 3);
    std::vector<uint8_t> pixels(64);
    ASSERT_TRUE(m_Backend->ReadTexture(31, TextureRegion{ 0, 0, 4, 4 }, pixels.data()));
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // Only the two copied texels may have red 255. Every other texel of texture 31 keeps
            // its zero start.
            const bool copied = y == 3 && x < 2;
            EXPECT_EQ(pixels[(y * 4 + x) * 4], copied ? 255 : 0) << x << ", " << y;
        }
    }
}

TEST_F(GLResourceTest, SamplerParametersReachGL)
{
    using GetSamplerParameter = void(APIENTRYP)(GLuint, GLenum, GLint*);
    // glGetSamplerParameteriv is looked up through the context's resolver and called directly.
    const GLProcResolver resolver = s_Context->Resolver();
    auto getParameter =
        reinterpret_cast<GetSamplerParameter>(resolver.Resolve(resolver.User, "glGetSamplerParameteriv"));
    ASSERT_NE(getParameter, nullptr);
    // Filter 2 with U address 1 and V address 0 should come back as trilinear/linear filtering,
    // mirrored S and repeating T.
    ASSERT_TRUE(m_Backend->CreateSampler(40, SamplerDesc{ 2, 1, 0 }));
    // The sampler is bound to unit 0 by a texture command; read it from there.
    const std::vector<uint8_t> texels(4, 0);
    CreateTexture(41, 1, 1, PixelFormat::RGBA8, texels.data(), 4);
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSSamplers, 0, { 40 });
    m_Backend->BeginCommands();
    const BackendBufferView view = stream.View();
    m_Backend->ExecuteRenderingCommands(&view, 1, nullptr, 0);
    GLint bound = 0;
    GL().glActiveTexture(GL_TEXTURE0); // the binding query reads the active unit
    GL().glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    ASSERT_NE(bound, 0);
    GLint value = 0;
    getParameter(GLuint(bound), GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);
    getParameter(GLuint(bound), GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    getParameter(GLuint(bound), GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);
    getParameter(GLuint(bound), GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_REPEAT);
}

TEST_F(GLResourceTest, FramebuffersAreReusedAndDroppedWithTheirTargets)
{
    const Float4 color{ 0, 1, 0, 1 };
    const Quad quad(0, 0, 16, 16, { 0, 0, 1, 1 });
    Draw(0, 0, { quad }, { color, { 0, 0, 0, 2 } });
    Draw(0, 0, { quad }, { color, { 0, 0, 0, 2 } });
    // Two draws to the same target share one framebuffer.
    EXPECT_EQ(m_Backend->FramebufferCount(), 1u);
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(50, DepthStencilDesc{ Width, Height, 1, 0 }));
    testing::RenderingStream stream;
    stream.Clear(TargetId, 50, { 0, 0, 0, 0 }, true, true, true, 3);
    Run(stream, VertexConstants(), {});
    // Clearing the target with depth-stencil 50 needs a second framebuffer for that pairing.
    // Destroying the target then drops both framebuffers, because both use it.
    EXPECT_EQ(m_Backend->FramebufferCount(), 2u);
    m_Backend->DestroyTexture(TargetId);
    EXPECT_EQ(m_Backend->FramebufferCount(), 0u);
}

TEST_F(GLResourceTest, BuffersReadBackWhatWasWritten)
{
    // Standard vertices and 16-bit indices; unknown ids refuse.
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 3, 90, true));
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 5, 91, false));
    const std::vector<uint8_t> vertices = Pattern(3 * VertexStride(VT_Standard), 3);
    const std::vector<uint8_t> indices = Pattern(5 * 2, 9);
    std::memcpy(m_Backend->MapVertexBuffer(90), vertices.data(), vertices.size());
    m_Backend->UnmapVertexBuffer(90, 3);
    std::memcpy(m_Backend->MapIndexBuffer(91), indices.data(), indices.size());
    m_Backend->UnmapIndexBuffer(91, 5);
    // One spare 0xEE byte past each copy must survive the read, which shows that the read writes
    // no more than the buffer's size.
    std::vector<uint8_t> readVertices(vertices.size() + 1, 0xEE);
    std::vector<uint8_t> readIndices(indices.size() + 1, 0xEE);
    ASSERT_TRUE(m_Backend->ReadVertexBuffer(90, readVertices.data()));
    ASSERT_TRUE(m_Backend->ReadIndexBuffer(91, readIndices.data()));
    EXPECT_TRUE(std::equal(vertices.begin(), vertices.end(), readVertices.begin()));
    EXPECT_EQ(readVertices.back(), 0xEE);
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), readIndices.begin()));
    EXPECT_EQ(readIndices.back(), 0xEE);
    // Id 91 is an index buffer and 90 a vertex buffer, so each read on the wrong kind fails and
    // leaves no GL error.
    EXPECT_FALSE(m_Backend->ReadVertexBuffer(91, readVertices.data()));
    EXPECT_FALSE(m_Backend->ReadIndexBuffer(90, readIndices.data()));
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace mirzel
