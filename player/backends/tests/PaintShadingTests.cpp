/*
 * Tests the back end's paint and colour-mixing shader programs by drawing 16-pixel quads and
 * comparing every pixel with a CPU reference built from the shading helpers (PaintParameter,
 * PaintColor, CompositeMix and image Sample). SetUp stores extra vertex constants that map a pixel
 * position to a paint coordinate, and PaintAt repeats that mapping on the CPU, so shader and
 * reference see the same coordinates. ExpectGradient assembles the pixel constant block: a header
 * row with the kind and opacity, a second fixed row, then the stops or parameters. Images are
 * uploaded under fixed texture ids before the draws that list those ids.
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

// The quads here span 16 pixels, so multiplying a pixel position by 1 / W gives a 0..1 coordinate
// across the target.
constexpr float W = 16.0f;
constexpr uint32_t Paint = 32;
constexpr uint32_t ColourMixing = 52;

class PaintShadingTest : public testing::ShadingBackendTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the rows are stored. With these rows the pixel centre (12.5,
        // 4.5) has paint coordinate (12.5 / 8 - 1, 4.5 / 8 - 1) = (0.5625, -0.4375).
        testing::ShadingBackendTest::SetUp();
        // Paint coordinate: (x - 8) / 8, (y - 8) / 8; mask coordinate: the pixel position / 16.
        m_ExtraVertexConstants = {
            { 1 / 8.0f, 0, 0, -1 }, { 0, 1 / 8.0f, 0, -1 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 1 / W, 1 / W, 0, 0 }
        };
    }
    // The id must match an id later passed in Draw's texture list, or the draw samples something
    // else.
    void Upload(uint32_t id, const CpuImage& image)
    {
        CreateTexture(id, image.Width, image.Height, image.Format, image.Bytes.data(), uint32_t(image.Bytes.size()));
    }
    // The paint transform of the vertex constants, on the CPU.
    Float2 PaintAt(float x, float y) const
    {
        const Float4& row0 = m_ExtraVertexConstants[0];
        const Float4& row1 = m_ExtraVertexConstants[1];
        // Only the x, y and w columns of the first two rows take part, which is all a 2D point
        // with an implied 1 needs. Tests that overwrite row 0 change this result too.
        return { row0.x * x + row0.y * y + row0.w, row1.x * x + row1.y * y + row1.w };
    }
    // The additional attribute is (x / 16, y / 16, z, 0) across the quad. ExpectGradient's
    // reference multiplies by z, so z acts as the surface's coverage.
    static Quad Surface(float z) { return Quad(0, 0, 16, 16, { 0, 0, z, 0 }, { 1 / W, 0, 0, 0 }, { 0, 1 / W, 0, 0 }); }

    // Draws a paint whose kind and shared block are given; checks against the reference.
    void ExpectGradient(uint32_t kind, const std::vector<Float4>& shared, float opacity = 0.9f)
    {
        // The shared rows follow two header rows, which is why the reference starts reading at
        // offset 2.
        std::vector<Float4> constants = { { float(kind), 0, 0, opacity }, { 0, 0, 0, 2 } };
        constants.insert(constants.end(), shared.begin(), shared.end());
        const auto pixels = Draw(Paint, 0, { Surface(0.8f) }, constants);
        ExpectPixels(
            pixels,
            [&](float x, float y) {
                uint32_t offset = 2;
                float alpha = opacity;
                // offset and alpha are passed as variables so PaintParameter can advance past
                // parameter rows, as in the conic case's leading row, and change alpha. PaintColor
                // then reads from wherever offset is left.
                const float t = PaintParameter(kind, PaintAt(x, y), constants.data(), offset, alpha);
                // The colour is scaled by the surface's 0.8 coverage and by the alpha
                // PaintParameter returned.
                return PaintColor(kind, t, constants.data(), offset) * (0.8f * alpha);
            });
    }
};

const Float4 StopA{ 1, 0, 0, 1 };
const Float4 StopB{ 0, 0.5f, 1, 1 };
const Float4 StopC{ 0.2f, 1, 0.2f, 0.5f };

TEST_F(PaintShadingTest, LinearRadialAndConicGradients)
{
    {
        SCOPED_TRACE("linear, two stops");
        ExpectGradient(2 | 16, { StopA, StopB });
    }
    {
        SCOPED_TRACE("radial, three stops");
        ExpectGradient(4 | 32, { StopA, StopB, StopC });
    }
    {
        SCOPED_TRACE("conic");
        // The conic's first shared row holds its parameters, and the two stops come after it.
        ExpectGradient(8 | 16, { { 0.5f, 6.5f, 0, 0 }, StopA, StopB });
    }
}

TEST_F(PaintShadingTest, PaintCoordinateFromAdditionalWhenWIsTwo)
{
    // additional.xy = (16 - x, y) / 16 feeds the paint transform instead of the position.
    const Quad quad(0, 0, 16, 16, { 1, 0, 1, 2 }, { -1 / W, 0, 0, 0 }, { 0, 1 / W, 0, 0 });
    // The header's w is 1, so opacity does not scale this result, and the quad's additional w is
    // 2.
    const std::vector<Float4> constants = { { 2 | 16, 0, 0, 1 }, { 0, 0, 0, 2 }, StopA, StopB };
    const auto pixels = Draw(Paint, 0, { quad }, constants);
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            // The transform is applied to the additional value rather than the position. At pixel
            // x 4.5 the input is 11.5 / 16.
            const Float2 p = PaintAt((16 - x) / W, y / W);
            return PaintColor(16, p.x, constants.data(), 2);
        });
}

TEST_F(PaintShadingTest, SpreadModes)
{
    // t = 2 x: from -2 to 2 across the target.
    m_ExtraVertexConstants[0] = { 1 / 4.0f, 0, 0, -2 };
    {
        SCOPED_TRACE("repeat");
        ExpectGradient(2 | 16 | 256, { StopA, StopB });
    }
    {
        SCOPED_TRACE("mirror");
        ExpectGradient(2 | 16 | 512, { StopA, StopB });
    }
}

TEST_F(PaintShadingTest, TwoPointConicalGradients)
{
    {
        SCOPED_TRACE("separate circles");
        ExpectGradient(1024 | 16, { { 0.3f, 0.2f, 1.2f, 0.2f }, StopA, StopB });
    }
    {
        SCOPED_TRACE("internally tangent circles (a = 0, b != 0)");
        ExpectGradient(1024 | 16, { { 0.5f, 0, 1.0f, 0.5f }, StopA, StopB });
        // Calls the CPU reference directly at a point with the tangent circles. It checks that
        // this case leaves opacity at 1 instead of clearing it.
        uint32_t offset = 0;
        float opacity = 1;
        const Float4 circles{ 0.5f, 0, 1.0f, 0.5f };
        PaintParameter(1024, { -0.5f, 0.25f }, &circles, offset, opacity);
        EXPECT_EQ(opacity, 1.0f);
    }
    {
        SCOPED_TRACE("equal circles are transparent");
        // Two identical circles give no usable parameter, so every pixel must stay at zero.
        const auto pixels = Draw(Paint, 0, { Surface(1) },
                                 { { 1024 | 16, 0, 0, 1 }, { 0, 0, 0, 2 }, { 0, 0, 0.5f, 0.5f }, StopA, StopB });
        ExpectPixels(pixels, [](float, float) { return Float4{}; });
    }
}

TEST_F(PaintShadingTest, RampImageAndMask)
{
    const CpuImage ramp = MakeImage(4, 2, PixelFormat::RGBA8, 7);
    const CpuImage image = MakeImage(4, 4, PixelFormat::RGBA8, 77);
    const CpuImage mask = MakeImage(4, 4, PixelFormat::RGBA8, 150);
    Upload(530, image);
    Upload(531, mask);
    Upload(532, ramp);
    // The third row's x of 0.75 is the second ramp coordinate: the reference samples the ramp at
    // (paint x, 0.75).
    const std::vector<Float4> rampConstants = { { 2 | 64, 0, 0, 1 }, { 0, 0, 0, 2 }, { 0.75f, 0, 0, 0 } };
    auto pixels = Draw(Paint, 0, { Surface(1) }, rampConstants, { 530, 531, 532 });
    ExpectPixels(pixels, [&](float x, float y) { return ramp.Sample({ PaintAt(x, y).x, 0.75f }); });
    // The second draw reuses the same three textures with another kind. The reference is the image
    // times the mask's alpha times the surface's 0.5 times the header's opacity of 0.8.
    pixels = Draw(Paint, 0, { Surface(0.5f) }, { { 1 | 128, 0, 0, 0.8f }, { 0, 0, 0, 2 } }, { 530, 531, 532 });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            return image.Sample({ x / W, y / W }) * (mask.Sample({ x / W, y / W }).w * 0.5f * 0.8f);
        });
}

TEST_F(PaintShadingTest, ColourMixingModes)
{
    const CpuImage source = MakeImage(4, 4, PixelFormat::RGBA8, 33);
    const CpuImage backdrop = MakeImage(4, 4, PixelFormat::RGBA8, 201);
    Upload(540, source);
    Upload(541, backdrop);
    // The additional step adds 1 / W to both xy and zw, so the source and the backdrop are sampled
    // at the same coordinate.
    const Quad quad(0, 0, 16, 16, { 0, 0, 0, 0 }, { 1 / W, 0, 1 / W, 0 }, { 0, 1 / W, 0, 1 / W });
    // Modes 0 to 17 inclusive, each drawn twice. Flags 6 sets bits 2 and 4, so both inputs are
    // converted from sRGB.
    for (uint32_t mode = 0; mode <= 17; ++mode) {
        for (uint32_t flags : { 0u, 6u }) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " flags " + std::to_string(flags));
            const auto pixels =
                Draw(ColourMixing, 0, { quad },
                     { { 0, 0, 0, 0.7f }, { 0, float(flags), 0, 2 }, { float(mode), 0, 0, 0 } }, { 540, 541 });
            ExpectPixels(
                pixels,
                [&](float x, float y) {
                    Float4 s = source.Sample({ x / W, y / W });
                    Float4 b = backdrop.Sample({ x / W, y / W });
                    if (flags & 2)
                        s = { SrgbToLinear(s.x), SrgbToLinear(s.y), SrgbToLinear(s.z), s.w };
                    if (flags & 4)
                        b = { SrgbToLinear(b.x), SrgbToLinear(b.y), SrgbToLinear(b.z), b.w };
                    // The source alone is scaled by the header's opacity of 0.7 before mixing with
                    // the backdrop.
                    return CompositeMix(mode, b, s * 0.7f);
                });
        }
    }
}

} // namespace
} // namespace mirzel
