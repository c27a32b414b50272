/*
 * Draws one 16 x 16 quad per case with the program chosen by the first argument of Draw (Rare, or
 * 30 for the stencil case) and a sub-type, then compares the read-back pixels with a reference
 * computed on the CPU in the test. Each Draw takes the quads, a list of Float4 constants, texture
 * ids and, for the discard cases, a sampler and a starting colour. The constants list starts with
 * the colour and a command vector, followed by shared values specific to the sub-type. The fixture
 * uploads 4 x 4 images through CreateTexture and builds quads whose additional vector is either
 * constant or follows the pixel position. Ellipse references rebuild the shader's coarse screen
 * derivatives, and those cases compare within DerivativeTolerance.
 */
#include "support/ShadingBackendTest.h"
#include "support/ShadingTestSupport.h"

#include <gmock/gmock.h>

#include <functional>

namespace mirzel {
namespace {

using namespace shading;
using testing::CpuImage;
using testing::MakeImage;
using testing::Quad;

// The quad's width in pixels. Dividing a pixel position by W maps the quad onto uv 0..1, so each
// texel of a 4 x 4 image covers 4 x 4 pixels.
constexpr float W = 16.0f;
constexpr uint32_t Rare = 29;
// Two 8-bit steps plus a small float margin, about 0.0079. Only the cases whose reference goes
// through EllipseDistance pass it.
constexpr float DerivativeTolerance = 2.0f / 255.0f + 1e-4f;

class RareShadingTest : public testing::ShadingBackendTest {
protected:
    // Hands the image's size, format and bytes to the back end under the given id; later draws
    // refer to the texture by that id.
    void Upload(uint32_t id, const CpuImage& image)
    {
        CreateTexture(id, image.Width, image.Height, image.Format, image.Bytes.data(), uint32_t(image.Bytes.size()));
    }

    // The additional vector is the same at every pixel, so the shader reads the shape's parameters
    // from it. z becomes the quad's depth through WithZ.
    static Quad Constant(Float4 additional, float z = 0) { return WithZ(Quad(0, 0, 16, 16, additional), z); }
    static Quad WithZ(Quad quad, float z)
    {
        quad.Z = z;
        return quad;
    }
    // additional.xy constant, zw = the pixel position / 16.
    static Quad ImageAt(Float2 center, float z)
    {
        return WithZ(Quad(0, 0, 16, 16, { center.x, center.y, 0, 0 }, { 0, 0, 1 / W, 0 }, { 0, 0, 0, 1 / W }), z);
    }

    // The screen gradient of f as a coarse derivative: differences inside the
    // 2 x 2 pixel block, taken from its first pixel.
    static Float2 Gradient(const std::function<float(float, float)>& f, float x, float y)
    {
        // Snaps to the first pixel centre of the 2 x 2 block. For x = 5.5: floor(2.75) * 2 + 0.5 =
        // 4.5, so pixels 4 and 5 share the difference f(5.5) - f(4.5).
        const float x0 = std::floor(x / 2) * 2 + 0.5f;
        const float y0 = std::floor(y / 2) * 2 + 0.5f;
        // Forward differences to the right and downward neighbours. All four pixels of a block get
        // the same gradient.
        return { f(x0 + 1, y0) - f(x0, y0), f(x0, y0 + 1) - f(x0, y0) };
    }
    static float EllipseDistance(float x, float y, Float2 center, Float2 radii)
    {
        auto f = [&](float px, float py) {
            const float qx = (px - center.x) / radii.x;
            const float qy = (py - center.y) / radii.y;
            return qx * qx + qy * qy - 1;
        };
        const Float2 g = Gradient(f, x, y);
        // Divides the implicit value by the gradient length to get an approximate signed distance
        // in pixels. Flooring the squared length at 0.0001 keeps the divisor at 0.01 or more where
        // the gradient nearly vanishes.
        return f(x, y) / std::sqrt(std::max(g.x * g.x + g.y * g.y, 0.0001f));
    }
    static float Ellipse(float x, float y, Float2 center, Float2 radii)
    {
        // A pixel on the edge has distance 0 and gets coverage 0.5. A pixel one pixel inside gets
        // 1.5, which is clamped to 1.
        return std::clamp(0.5f - EllipseDistance(x, y, center, radii), 0.0f, 1.0f);
    }

    const CpuImage m_Rgba = MakeImage(4, 4, PixelFormat::RGBA8, 29);
};

TEST_F(RareShadingTest, CirclesRingsAndLines)
{
    const Float4 color{ 0.1f, 0.7f, 0.4f, 1.0f };
    // Sub-type 1 with additional (8, 7, 5, 0) matches a circle of radius 5 at (8, 7). The xy of
    // the third constant is forwarded to CircleCoverage unchanged.
    auto pixels = Draw(Rare, 1, { Constant({ 8, 7, 5, 0 }) }, { color, { 0, 0, 0, 2 }, { 1.5f, 2, 0, 0 } });
    ExpectPixels(pixels, [&](float x, float y) { return color * CircleCoverage({ x, y }, { 8, 7 }, 5, { 1.5f, 2 }); });
    // Sub-type 2: the reference is the radius-6 circle minus one of radius 4 = z - w, which gives
    // a ring 2 pixels wide.
    pixels = Draw(Rare, 2, { Constant({ 8, 8, 6, 2 }) }, { color, { 0, 0, 0, 2 }, { 1, 1, 0, 0 } });
    ExpectPixels(pixels, [&](float x, float y) {
        return color * (CircleCoverage({ x, y }, { 8, 8 }, 6, { 1, 1 }) *
                        (1 - CircleCoverage({ x, y }, { 8, 8 }, 4, { 1, 1 })));
    });
    // Sub-type 11 passes the additional vector whole to LineCoverage. Its xy (0.6, 0.8) has unit
    // length.
    pixels = Draw(Rare, 11, { Constant({ 0.6f, 0.8f, -9, 0.9f }) }, { color, { 0, 0, 0, 2 } });
    ExpectPixels(pixels, [&](float x, float y) { return color * LineCoverage({ x, y }, { 0.6f, 0.8f, -9, 0.9f }); });
}

TEST_F(RareShadingTest, EllipsesAndEllipticalRings)
{
    const Float4 color{ 0.9f, 0.2f, 0.3f, 1.0f };
    // Sub-type 4 reads the centre from additional.xy and the radii from additional.zw.
    auto pixels = Draw(Rare, 4, { Constant({ 8, 8, 6.5f, 3.5f }) }, { color, { 0, 0, 0, 2 } });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            return color * Ellipse(x, y, { 8, 8 }, { 6.5f, 3.5f });
        },
        DerivativeTolerance);
    // Here the command's x is 2. The reference's outer radii (6.5, 5.5) are zw + 1 and its inner
    // radii (4.5, 3.5) are zw - 1, a ring 2 wide centred on the given radii.
    pixels = Draw(Rare, 5, { Constant({ 8, 8, 5.5f, 4.5f }) }, { color, { 2, 0, 0, 2 } });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            const float outer = Ellipse(x, y, { 8, 8 }, { 6.5f, 5.5f });
            // The sign of the distance is flipped, so this factor is 1 outside the inner ellipse
            // and 0 inside it. Multiplied by the outer coverage it leaves the ring.
            const float inner = std::clamp(0.5f + EllipseDistance(x, y, { 8, 8 }, { 4.5f, 3.5f }), 0.0f, 1.0f);
            return color * (outer * inner);
        },
        DerivativeTolerance);
}

TEST_F(RareShadingTest, SeparableBlur)
{
    Upload(500, m_Rgba);
    // Two taps: weights 0.3 and 0.2, offsets of one texel right and one down.
    const std::vector<Float4> constants = {
        { 0, 0, 0, 0.8f },    { 0, 0, 0, 2 }, { 0, 0, -1, -1 }, { 2, 0, 0, 0 },         { 0, 0, 0, 0 },
        { 0.3f, 0.2f, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 },   { 0.25f, 0, 0, 0.25f },
    };
    // The quad's additional.xy is the pixel's uv. The texture id list binds the uploaded image.
    const auto pixels = Draw(Rare, 6, { Quad(0, 0, 16, 16, { 0, 0, 0, 0 }, { 1 / W, 0, 0, 0 }, { 0, 1 / W, 0, 0 }) },
                             constants, { 500 });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            const Float2 uv{ x / W, y / W };
            Float4 sum;
            const float weights[2] = { 0.3f, 0.2f };
            const Float2 offsets[2] = { { 0.25f, 0 }, { 0, 0.25f } };
            // Each tap samples a symmetric pair at plus and minus its offset. With weights 0.3 and
            // 0.2 the total weight is 2 * (0.3 + 0.2) = 1, so a flat image comes out at 0.8 times
            // its colour.
            for (int i = 0; i < 2; ++i)
                sum = sum + (m_Rgba.Sample({ uv.x + offsets[i].x, uv.y + offsets[i].y }) +
                             m_Rgba.Sample({ uv.x - offsets[i].x, uv.y - offsets[i].y })) *
                                weights[i];
            // 0.8 comes from the w of the first constant.
            return sum * 0.8f;
        });
}

TEST_F(RareShadingTest, ColourMatrix)
{
    Upload(500, m_Rgba);
    const std::vector<Float4> constants = {
        { 0, 0, 1, 0.9f },      { 0, 0, 0, 2 },          { 0, 0, -1, -1 }, { 0.5f, 0.5f, 0, 0 },
        { 0, 0.25f, 0.75f, 0 }, { 0.2f, 0.2f, 0.2f, 0 }, { 0, 0, 0, 1 },   { 0.1f, 0, -0.05f, 0 },
    };
    const auto pixels = Draw(Rare, 7, { Quad(0, 0, 16, 16, { 0, 0, 0.7f, 0 }, { 1 / W, 0, 0, 0 }, { 0, 1 / W, 0, 0 }) },
                             constants, { 500 });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            Float4 s = m_Rgba.Sample({ x / W, y / W });
            // Un-premultiplies before applying the matrix. The floor of 0.00001 avoids dividing by
            // zero on transparent texels.
            const float a = std::max(s.w, 0.00001f);
            s = { s.x / a, s.y / a, s.z / a, s.w };
            auto dot = [&](const Float4& m) { return s.x * m.x + s.y * m.y + s.z * m.z + s.w * m.w; };
            // Rows are constants[3..6], and the 0.1 and -0.05 repeat the red and blue of
            // constants[7]. Row 6 is (0, 0, 0, 1), so r.w is the sample's own alpha.
            const Float4 r{ dot(constants[3]) + 0.1f, dot(constants[4]), dot(constants[5]) - 0.05f, dot(constants[6]) };
            // Alpha is scaled by the first constant's w (0.9) and the quad's additional.z (0.7).
            // The output is premultiplied by that coverage.
            const float coverage = r.w * 0.9f * 0.7f;
            return Float4{ r.x, r.y, r.z, 1 } * coverage;
        });
}

TEST_F(RareShadingTest, YuvWithAndWithoutAlpha)
{
    const CpuImage planes[4] = { MakeImage(4, 4, PixelFormat::R8, 40), MakeImage(4, 4, PixelFormat::R8, 90),
                                 MakeImage(4, 4, PixelFormat::R8, 160), MakeImage(4, 4, PixelFormat::R8, 210) };
    // The planes go to ids 510 to 513 in order, and each draw binds all four.
    for (uint32_t i = 0; i < 4; ++i)
        Upload(510 + i, planes[i]);
    const Quad quad(0, 0, 16, 16, { 0, 0, 0.9f, 0 }, { 1 / W, 0, 0, 0 }, { 0, 1 / W, 0, 0 });
    for (uint8_t subType : { uint8_t(9), uint8_t(12) }) {
        SCOPED_TRACE(int(subType));
        const auto pixels =
            Draw(Rare, subType, { quad }, { { 0, 0, 0, 0.8f }, { 0, 0, 0, 2 } }, { 510, 511, 512, 513 });
        ExpectPixels(
            pixels,
            [&](float x, float y) {
                const Float2 uv{ x / W, y / W };
                // The first three planes supply the Y, U and V inputs of YuvToRgb.
                const Float4 rgb = YuvToRgb(planes[0].Sample(uv).x, planes[1].Sample(uv).x, planes[2].Sample(uv).x);
                // 0.8 from the first constant's w times 0.9 from the quad's additional.z.
                float coverage = 0.8f * 0.9f;
                // Sub-type 12 also multiplies by the fourth plane. Sub-type 9 ignores it.
                if (subType == 12)
                    coverage *= planes[3].Sample(uv).x;
                return Float4{ rgb.x, rgb.y, rgb.z, 1 } * coverage;
            });
    }
}

TEST_F(RareShadingTest, OutlinedStrokedAndMultiChannelGlyphs)
{
    if (testing::OnDirect3D11)
        GTEST_SKIP() << "The glyph sub-types draw nothing on Direct3D 11 yet";
    const CpuImage distances = MakeImage(4, 4, PixelFormat::R8, 70);
    const CpuImage msdf = MakeImage(4, 4, PixelFormat::RGBA8, 120);
    Upload(520, distances);
    Upload(521, msdf);
    const Float4 color{ 0.2f, 0.3f, 0.9f, 1.0f };
    const Float4 outline{ 1, 0.5f, 0, 1 };
    const Quad quad(0, 0, 16, 16, { 0, 0, 0.15f, 0 }, { 1 / W, 0, 0, 0 }, { 0, 1 / W, 0, 0 });
    const Float4 outlined{ 0, 8, 2, 0 };
    // Sub-type 19 takes its glyph parameters from constants[2] and the outline colour from
    // constants[3]. It reads distances from texture 520.
    auto pixels = Draw(Rare, 19, { quad }, { color, { 0, 0, 0, 2 }, outlined, outline }, { 520 });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            return OutlinedGlyph(color, outlined, outline, distances.Sample({ x / W, y / W }).x);
        });

    const Float4 stroked{ 0.1f, 0, 1.5f, 0 };
    const float red[4] = { 1, 0, 0, 1 };
    // Red is the colour the target starts with. Pixels the reference reports as discarded are
    // expected to keep it.
    pixels = Draw(Rare, 23, { quad }, { color, { 0, 0, 0, 2 }, stroked, outline }, { 520 }, PointSamplerId, red);
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            bool discarded = false;
            const Float4 c = StrokedGlyph(color, stroked, outline, distances.Sample({ x / W, y / W }).x, discarded);
            return discarded ? Float4{ 1, 0, 0, 1 } : c;
        });

    // Median of the first three channels. For (0.2, 0.8, 0.5): max(0.2, min(0.8, 0.5)) = 0.5.
    auto median = [](const Float4& c) { return std::max(std::min(c.x, c.y), std::min(std::max(c.x, c.y), c.z)); };
    // The multi-channel image is bound in the fourth slot. Coverage is a smoothstep of its median
    // between 0.35 and 0.65.
    pixels = Draw(Rare, 24, { quad }, { color, { 0, 0, 0, 2 } }, { 500, 500, 500, 521 });
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            return color * SmoothStep(0.35f, 0.65f, median(msdf.Sample({ x / W, y / W })));
        });
    // Same stroked reference as sub-type 23, with the median of the multi-channel texel in place
    // of the single distance.
    pixels = Draw(Rare, 25, { quad }, { color, { 0, 0, 0, 2 }, stroked, outline }, { 521 }, PointSamplerId, red);
    ExpectPixels(
        pixels,
        [&](float x, float y) {
            bool discarded = false;
            const Float4 c = StrokedGlyph(color, stroked, outline, median(msdf.Sample({ x / W, y / W })), discarded);
            return discarded ? Float4{ 1, 0, 0, 1 } : c;
        });
}

TEST_F(RareShadingTest, ImagesInCirclesAndEllipses)
{
    Upload(500, m_Rgba);
    const Float4 pattern{ 0.25f, 0, 0.5f, 1 };
    struct Case {
        uint8_t SubType;
        Float4 Color;
        Float4 Command;
        std::vector<Float4> Shared;
    };
    // Shared holds the per-case constants placed after colour and command. Sub-type 33's pattern
    // is its second entry, sub-type 35's its first.
    const Case cases[] = {
        { 31, { 1, 0, 1, 0.9f }, { 0, 0, 0, 2 }, { { 1, 1, 0, 0 } } },
        { 33, { 1, 0, 1, 1 }, { 1, 0, 0, 2 }, { { 1, 1, 0, 0 }, pattern } },
        { 32, { 3, 0, 1, 1 }, { 4, 0, 0, 2 }, {} },
        { 35, { 0, 0, 1, 0.7f }, { 4, 0, 0, 2 }, { pattern } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.SubType));
        std::vector<Float4> constants = { c.Color, c.Command };
        constants.insert(constants.end(), c.Shared.begin(), c.Shared.end());
        // Pads to three constants so the third slot is always filled; case 32 has no shared
        // values.
        if (constants.size() < 3)
            constants.push_back({});
        // The image quad is centred at (8, 8) with z 6, and the reference radius for every case is
        // 6.
        const auto pixels = Draw(Rare, c.SubType, { ImageAt({ 8, 8 }, 6) }, constants, { 500 });
        const bool ellipse = c.SubType == 32 || c.SubType == 35;
        const bool repeating = c.SubType == 33 || c.SubType == 35;
        ExpectPixels(
            pixels,
            [&](float x, float y) {
                Float2 uv{ x / W, y / W };
                if (repeating)
                    uv = RepeatPattern(uv, c.SubType == 33 ? c.Shared[1] : c.Shared[0]);
                Float4 s = m_Rgba.Sample(uv);
                float coverage;
                if (ellipse) {
                    // For ellipses, bit 0 of Color.x and bit 1 of it take the places of Color.x
                    // and Command.x in ImageAlpha. Case 32 (3) sets both, and case 35 (0) sets
                    // neither.
                    const auto bits = uint32_t(c.Color.x);
                    s.w = ImageAlpha(s, float(bits & 1), c.Color.z, float((bits & 2) != 0), false);
                    // Command.x is the second radius, so cases 32 and 35 expect an ellipse with
                    // radii (6, 4).
                    coverage = c.Color.w * Ellipse(x, y, { 8, 8 }, { 6, c.Command.x });
                } else {
                    s.w = ImageAlpha(s, c.Color.x, c.Color.z, c.Command.x, false);
                    coverage = c.Color.w * CircleCoverage({ x, y }, { 8, 8 }, 6, { 1, 1 });
                }
                return s * coverage;
            },
            DerivativeTolerance);
    }
}

TEST_F(RareShadingTest, OtherSubTypesDrawTheInColour)
{
    const Float4 color{ 0.4f, 0.3f, 0.2f, 0.6f };
    // Sub-type 40 belongs to none of the shapes above, and the reference is the plain colour at
    // every pixel.
    const auto pixels = Draw(Rare, 40, { Constant({ 0, 0, 0, 0 }) }, { color, { 0, 0, 0, 2 } });
    ExpectPixels(pixels, [&](float, float) { return color; });
}

TEST_F(RareShadingTest, StencilRareKeepsOnlyCoveredPixels)
{
    const float red[4] = { 1, 0, 0, 1 };
    const auto pixels = Draw(30, 1, { Constant({ 8, 8, 5, 0 }) }, { { 1, 1, 1, 1 }, { 0, 0, 0, 2 }, { 1, 1, 0, 0 } },
                             {}, PointSamplerId, red);
    ExpectPixels(pixels, [&](float x, float y) {
        // Pixels with coverage below 1/256 keep the starting red. Covered pixels are expected to
        // read back as all zeros.
        return CircleCoverage({ x, y }, { 8, 8 }, 5, { 1, 1 }) < 1.0f / 256.0f ? Float4{ 1, 0, 0, 1 } : Float4{};
    });
}

} // namespace
} // namespace mirzel
