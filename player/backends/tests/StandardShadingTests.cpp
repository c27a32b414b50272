/*
 * Checks the program-0 sub-types (solid colour, images, text glyphs, alpha mask, repeating
 * pattern) and the stencil program 9 by drawing 16 x 16 quads and comparing the read-back pixels
 * with CPU references. Full builds a quad whose additional.xy is the pixel's uv and whose zw are
 * the two coverage factors. Constants are passed as the colour, a command vector and, for images,
 * a scissor. Textures are uploaded under fixed ids and bound by the id list given to Draw. The
 * stencil cases start from red, so discarded pixels stay red.
 */
#include "support/ShadingBackendTest.h"
#include "support/ShadingTestSupport.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using namespace shading;
using testing::CpuImage;
using testing::MakeImage;
using testing::Quad;

constexpr float W = 16.0f;

class StandardShadingTest : public testing::ShadingBackendTest {
protected:
    void Upload(uint32_t id, const CpuImage& image)
    {
        CreateTexture(id, image.Width, image.Height, image.Format, image.Bytes.data(), uint32_t(image.Bytes.size()));
    }

    // additional.xy = the pixel position / 16 (one texel of a 4 x 4 image per 4 x 4 pixels).
    static Quad Full(float z, float w)
    {
        return Quad(0, 0, 16, 16, { 0, 0, z, w }, { 1 / W, 0, 0, 0 }, { 0, 1 / W, 0, 0 });
    }

    const CpuImage m_Rgba = MakeImage(4, 4, PixelFormat::RGBA8, 11);
    const CpuImage m_Red = MakeImage(4, 4, PixelFormat::R8, 3);
};

TEST_F(StandardShadingTest, SolidColourCoverageIsZTimesW)
{
    const Float4 color{ 0.2f, 0.4f, 0.6f, 0.8f };
    // Coverage is z * w = 0.5 * 1.2 = 0.6, multiplied into the premultiplied colour.
    const auto pixels = Draw(0, 0, { Full(0.5f, 1.2f) }, { color, { 0, 0, 0, 2 } });
    ExpectPixels(pixels, [&](float, float) { return color * 0.6f; });
}

TEST_F(StandardShadingTest, ImageWithScissorSrgbAndAlphaModes)
{
    Upload(500, m_Rgba);
    struct Case {
        const char* Name;
        Float4 Color;   // x invert choice, z luminance choice, w opacity
        Float4 Command; // x opaque choice, y flags
        Float4 Scissor;
    };
    const Case cases[] = {
        { "plain", { 1, 0, 1, 0.9f }, { 0, 0, 0, 2 }, { 0, 0, -1, -1 } },
        { "inverted, sRGB, clamped", { 0, 0, 1, 1 }, { 0, 2, 0, 2 }, { 0.25f, 0, 0.5f, 1 } },
        { "luminance in gamma space", { 1, 0, 0, 1 }, { 0, 1, 0, 2 }, { 0, 0, -1, -1 } },
        { "opaque", { 1, 0, 1, 0.5f }, { 1, 0, 0, 2 }, { 0, 0, -1, -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto pixels = Draw(0, 3, { Full(0.8f, 0) }, { c.Color, c.Command, c.Scissor }, { 500 });
        // Bit value 2 converts the sample from sRGB to linear. Bit value 1 is passed as
        // ImageAlpha's last argument.
        const auto flags = uint32_t(c.Command.y);
        ExpectPixels(
            pixels,
            [&](float x, float y) {
                Float4 s = m_Rgba.Sample(ClampToScissor({ x / W, y / W }, c.Scissor));
                if (flags & 2)
                    s = { SrgbToLinear(s.x), SrgbToLinear(s.y), SrgbToLinear(s.z), s.w };
                s.w = ImageAlpha(s, c.Color.x, c.Color.z, c.Command.x, flags & 1);
                // The colour's w and the quad's z of 0.8 scale the whole premultiplied sample.
                return s * (c.Color.w * 0.8f);
            });
    }
}

TEST_F(StandardShadingTest, TextAtlasGlyphsAndColourBitmaps)
{
    if (testing::OnDirect3D11)
        GTEST_SKIP() << "The glyph sub-types draw nothing on Direct3D 11 yet";
    Upload(501, m_Red);
    Upload(502, m_Rgba);
    const Float4 color{ 0.9f, 0.5f, 0.1f, 1.0f };
    // The glyph atlas is bound in the second slot, and a point sampler keeps texels unblended.
    auto pixels = Draw(0, 17, { Full(0, 0) }, { color, { 0, 0, 0, 2 } }, { 500, 501 }, PointSamplerId);
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            return GlyphColor(color, m_Red.Sample({ x / W, y / W }).x, false);
        });
    // Command y = 8 makes the same sub-type read the colour bitmap 502, expected as the sample
    // times the first constant's w of 0.5.
    pixels = Draw(0, 17, { Full(0, 0) }, { { 0, 0, 0, 0.5f }, { 0, 8, 0, 2 } }, { 500, 502 });
    ExpectPixels(pixels, [&](float x, float y) { return m_Rgba.Sample({ x / W, y / W }) * 0.5f; });
}

TEST_F(StandardShadingTest, SignedDistanceGlyphs)
{
    if (testing::OnDirect3D11)
        GTEST_SKIP() << "The glyph sub-types draw nothing on Direct3D 11 yet";
    CpuImage distances = MakeImage(4, 4, PixelFormat::R8, 100);
    distances.Bytes[5] = 0; // transparent black
    Upload(503, distances);
    const Float4 color{ 0.3f, 0.6f, 0.9f, 1.0f };
    // The distance image is in the third slot. The quad's z of 0.25 is passed to SdfGlyphDistance,
    // and zero texels are expected fully transparent.
    auto pixels = Draw(0, 18, { Full(0.25f, 0) }, { color, { 0, 0, 0, 2 } }, { 500, 500, 503 });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            const float d = distances.Sample({ x / W, y / W }).x;
            return d == 0.0f ? Float4{} : GlyphColor(color, SdfGlyphDistance(d, 0.25f), false);
        });
    pixels = Draw(0, 22, { Full(0.2f, 0) }, { color, { 0, 0, 0, 2 } }, { 500, 500, 503 });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            return GlyphColor(color, SmoothStep(0.3f, 0.7f, distances.Sample({ x / W, y / W }).x), false);
        });
}

TEST_F(StandardShadingTest, AlphaMask)
{
    Upload(501, m_Red);
    const Float4 color{ 0.5f, 0.25f, 1.0f, 1.0f };
    const auto pixels = Draw(0, 30, { Full(0, 0) }, { color, { 0, 0, 0, 2 } }, { 501 });
    ExpectPixels(pixels, [&](float x, float y) { return color * m_Red.Sample({ x / W, y / W }).x; });
}

TEST_F(StandardShadingTest, RepeatingPattern)
{
    Upload(500, m_Rgba);
    // uv from -1 to 3 across the quad: four repeats of the pattern window.
    const Quad quad(0, 0, 16, 16, { -1, -1, 0.75f, 0.8f }, { 0.25f, 0, 0, 0 }, { 0, 0.25f, 0, 0 });
    const Float4 pattern{ 0.25f, 0.25f, 0.5f, 0.5f };
    // Command x is 1 | 4 = 5. Coverage in the reference is 0.8 * 0.75, the quad's w times z.
    const auto pixels = Draw(0, 34, { quad }, { pattern, { 1 | 4, 0, 0, 2 } }, { 500 });
    ExpectPixels(pixels, [&](float x, float y) {
        // -1 + x / 4 reproduces the quad's additional.xy at each pixel.
        Float4 s = m_Rgba.Sample(RepeatPattern({ -1 + x / 4, -1 + y / 4 }, pattern));
        s.w = ImageAlpha(s, 1, 1, 0, false);
        return s * (0.8f * 0.75f);
    });
    // The documented point: uv (1.25, -0.5) samples at scale x (0.25, 0.5) + offset.
    const Float2 at = RepeatPattern({ 1.25f, -0.5f }, pattern);
    // 1.25 wraps to 0.25 and -0.5 wraps to 0.5. These are scaled by the pattern's zw (0.5, 0.5)
    // and offset by its xy (0.25, 0.25), giving (0.375, 0.5).
    EXPECT_FLOAT_EQ(at.x, 0.5f * 0.25f + 0.25f);
    EXPECT_FLOAT_EQ(at.y, 0.5f * 0.5f + 0.25f);
}

TEST_F(StandardShadingTest, StencilProgramWritesZerosAndDiscardsUncovered)
{
    CpuImage alpha = MakeImage(4, 4, PixelFormat::RGBA8, 0);
    // Texels 0, 3, 6, 9, 12 and 15 get alpha 0, and the other ten get 200.
    for (size_t i = 0; i < 16; ++i)
        alpha.Bytes[i * 4 + 3] = i % 3 == 0 ? 0 : 200;
    Upload(504, alpha);
    const float red[4] = { 1, 0, 0, 1 };
    // Pixels over transparent texels are discarded and stay red. The others are written as zeros.
    auto pixels = Draw(9, 3, { Full(0, 0) }, { {}, { 0, 0, 0, 2 } }, { 504 }, PointSamplerId, red);
    ExpectPixels(pixels, [&](float x, float y) {
        return alpha.Sample({ x / W, y / W }).w < 1.0f / 256.0f ? Float4{ 1, 0, 0, 1 } : Float4{};
    });
    // The left half has coverage 0.001 * 1, below 1/256 (about 0.0039), so it is discarded and
    // stays red. The right half has coverage 1.
    pixels = Draw(9, 0, { Quad(0, 0, 8, 16, { 0, 0, 0.001f, 1 }), Quad(8, 0, 16, 16, { 0, 0, 1, 1 }) },
                  { {}, { 0, 0, 0, 2 } }, {}, PointSamplerId, red);
    ExpectPixels(pixels, [&](float x, float) { return x < 8 ? Float4{ 1, 0, 0, 1 } : Float4{}; });
}

} // namespace
} // namespace mirzel
