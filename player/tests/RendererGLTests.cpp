// The OpenGL window renderer on a real context: an EGL pbuffer (Mesa
// llvmpipe) stands for the window; framebuffer 0 is the pbuffer.
#include "renderers/gl/RendererGL.h"
#include "renderers/gl/TexturesGL.h"
#include "support/TestGLWindow.h"

#include "gl/GLLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The window size sets the EGL pbuffer size and the viewport that the back buffer tests read.
constexpr uint32_t WindowWidth = 64;
constexpr uint32_t WindowHeight = 32;
// In 8 bits these become 127.5 → 128, 31.9 → 32 and 76.5 → 77: the {128, 32, 77, 255} the tests
// expect.
constexpr float Background[4] = {0.5f, 0.125f, 0.3f, 1.0f};

struct Rgba {
    int R, G, B, A;
};

// Each test gets a fresh pbuffer window. Its context is moved into the renderer, and only the
// native handle stays with the window object. TearDown uninitialises the renderer.
class RendererGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = MakeTestGLWindow(WindowWidth, WindowHeight);
        renderer = std::make_unique<openglb::RendererGL>(std::move(window->Context));
        RendererInitParams params;
        params.Window = window->Native;
        params.Width = WindowWidth;
        params.Height = WindowHeight;
        ASSERT_TRUE(renderer->Initialize(params)) << "no OpenGL 4.2 core context on EGL";
    }

    void TearDown() override { renderer->Uninitialize(); }

    // GL() returns the process-wide function table. Extra resolves further functions by name
    // through the renderer's resolver and casts them without a null check.
    const mirzel::GLFunctions& GL() const { return mirzel::ProcessGLLoader().Functions(); }

    template <typename Function> Function Extra(const char* name) const
    {
        const mirzel::GLProcResolver resolver = renderer->Resolver();
        return reinterpret_cast<Function>(resolver.Resolve(resolver.User, name));
    }

    // Reads framebuffer 0, the pbuffer. Pack alignment 1 keeps a single RGBA read from being
    // padded. y counts from the bottom row.
    Rgba WindowPixel(int x, int y) const
    {
        uint8_t pixel[4] = {};
        GL().glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        GL().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        GL().glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0], pixel[1], pixel[2], pixel[3]};
    }

    // The texture is bound, its maximum level is queried, and then it is unbound, leaving the 2D
    // binding at 0. -1 remains if the query writes nothing.
    int32_t MaxLevelOf(ITexture* texture) const
    {
        auto getParameter = Extra<PFNGLGETTEXPARAMETERIVPROC>("glGetTexParameteriv");
        GLint level = -1;
        GL().glBindTexture(GL_TEXTURE_2D, static_cast<openglb::ITextureGL*>(texture)->Texture);
        getParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &level);
        GL().glBindTexture(GL_TEXTURE_2D, 0);
        return level;
    }

    // Uses glGetStringi over the indexed list, because a core profile has no single extension
    // string.
    bool HasExtension(const char* name) const
    {
        auto getStringi = Extra<PFNGLGETSTRINGIPROC>("glGetStringi");
        GLint count = 0;
        GL().glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            if (std::strcmp(reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, GLuint(i))), name) == 0)
                return true;
        }
        return false;
    }

    // Returns a raw pointer that the caller must pass to DestroyTexture.
    ITexture* SolidTexture(uint32_t width, uint32_t height, Rgba colour, bool renderTarget = false)
    {
        std::vector<uint8_t> texels(size_t{width} * height * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = uint8_t(colour.R);
            texels[i + 1] = uint8_t(colour.G);
            texels[i + 2] = uint8_t(colour.B);
            texels[i + 3] = uint8_t(colour.A);
        }
        RendererTextureDesc desc;
        desc.Width = width;
        desc.Height = height;
        desc.RenderTarget = renderTarget;
        return renderer->CreateTexture(desc, texels.data());
    }

    std::unique_ptr<TestGLWindow> window;
    std::unique_ptr<openglb::RendererGL> renderer;
};

// Each channel is checked separately, so a failure names the channel, with where saying which
// pixel or case.
void ExpectNear(Rgba actual, Rgba expected, int tolerance, const std::string& where)
{
    EXPECT_NEAR(actual.R, expected.R, tolerance) << where;
    EXPECT_NEAR(actual.G, expected.G, tolerance) << where;
    EXPECT_NEAR(actual.B, expected.B, tolerance) << where;
    EXPECT_NEAR(actual.A, expected.A, tolerance) << where;
}

TEST_F(RendererGLTest, TheBackBufferClearsToTheWindowColour)
{
    // Opposite corners are checked, so a clear limited to part of the window fails.
    renderer->PrepareBackBuffer();
    renderer->BeginFrame(0);
    renderer->ClearBackBuffer(Background);
    ExpectNear(WindowPixel(0, 0), {128, 32, 77, 255}, 1, "corner");
    ExpectNear(WindowPixel(WindowWidth - 1, WindowHeight - 1), {128, 32, 77, 255}, 1, "opposite corner");
    renderer->EndFrame();
    renderer->Present();
}

TEST_F(RendererGLTest, DrawTextureBlendsPremultipliedAndLeavesBlendingOn)
{
    // Half-transparent premultiplied green: 0.5 alpha, 0.4 green.
    ITexture* texture = SolidTexture(8, 8, {0, 102, 0, 128});
    renderer->PrepareBackBuffer();
    renderer->ClearBackBuffer(Background);
    renderer->DrawTexture(texture);
    // keep is 127/255 ≈ 0.498. So red is 64, green 102 + 15.9 = 118, blue 38, and alpha 128 + 127
    // = 255.
    const double keep = 1.0 - 128.0 / 255.0;
    const Rgba expected{int(128 * keep + 0.5), int(102 + 32 * keep + 0.5), int(77 * keep + 0.5),
                        int(128 + 255 * keep + 0.5)};
    // Both corners and the middle (31, 15) are checked.
    for (auto [x, y] : {std::pair{0, 0}, {int(WindowWidth) - 1, int(WindowHeight) - 1}, {31, 15}})
        ExpectNear(WindowPixel(x, y), expected, 2, std::to_string(x) + "," + std::to_string(y));
    auto isEnabled = Extra<PFNGLISENABLEDPROC>("glIsEnabled");
    // DrawTexture must leave GL_BLEND enabled.
    EXPECT_TRUE(isEnabled(GL_BLEND));
    renderer->DestroyTexture(texture);
}

TEST_F(RendererGLTest, TheTexturesTopRowReachesTheWindowsTopRow)
{
    // 1 × 2: top row red, bottom row blue.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    RendererTextureDesc desc;
    desc.Width = 1;
    desc.Height = 2;
    ITexture* texture = renderer->CreateTexture(desc, texels);
    renderer->PrepareBackBuffer();
    renderer->ClearBackBuffer(Background);
    renderer->DrawTexture(texture);
    // GL's row 0 is the bottom of the window.
    ExpectNear(WindowPixel(10, WindowHeight - 2), {255, 0, 0, 255}, 1, "top");
    ExpectNear(WindowPixel(10, 1), {0, 0, 255, 255}, 1, "bottom");
    renderer->DestroyTexture(texture);
}

TEST_F(RendererGLTest, ReadTexturePacksRowsOfOddWidths)
{
    struct Case {
        uint32_t Width, Height, Format;
        size_t BytesPerTexel;
    };
    // Format 51 is uploaded with 3 bytes per texel, and its missing alpha must read back as 255.
    // Widths of 3 and 5 give rows whose byte lengths (12 and 15) exercise alignment.
    for (const Case c : {Case{3, 2, 0, 4}, Case{5, 3, 51, 3}, Case{1, 1, 0, 4}}) {
        std::vector<uint8_t> texels(c.Width * c.Height * c.BytesPerTexel);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(i * 7 + 1);
        RendererTextureDesc desc;
        desc.Width = c.Width;
        desc.Height = c.Height;
        desc.Format = c.Format;
        ITexture* texture = renderer->CreateTexture(desc, texels.data());
        // read starts non-empty, so the size check also shows that ReadTexture replaces the
        // contents.
        std::vector<uint8_t> read{1, 2, 3};
        renderer->ReadTexture(texture, read);
        ASSERT_EQ(read.size(), size_t{c.Width} * c.Height * 4);
        for (size_t texel = 0; texel < size_t{c.Width} * c.Height; ++texel) {
            for (size_t channel = 0; channel < 4; ++channel) {
                const uint8_t expected = channel < c.BytesPerTexel ? texels[texel * c.BytesPerTexel + channel] : 255;
                EXPECT_EQ(read[texel * 4 + channel], expected) << "format " << c.Format << " texel " << texel;
            }
        }
        renderer->DestroyTexture(texture);
    }
}

// Levels are uploaded only until the first one with a side below 64, and level 0 is always kept.
// 256 × 128 stops at level 2 (64 × 32), giving a maximum of 1; 32 × 32 keeps only level 0. BC1
// stores 8 bytes per 4 × 4 block, so width × height bytes is twice level 0.
TEST_F(RendererGLTest, CompressedUploadsStopAtTheFirstLevelBelow64)
{
    if (!HasExtension("GL_EXT_texture_compression_s3tc"))
        GTEST_SKIP() << "BC1 is not offered";
    struct Case {
        uint32_t Width, Height, Levels;
        int32_t MaxLevel;
    };
    for (const Case c : {Case{256, 128, 4, 1}, Case{32, 32, 3, 0}, Case{64, 64, 2, 0}, Case{128, 128, 3, 1}}) {
        RendererTextureDesc desc;
        desc.Width = c.Width;
        desc.Height = c.Height;
        desc.MipCount = c.Levels;
        desc.Format = 5;                                               // BC1
        std::vector<uint8_t> blocks(size_t{c.Width} * c.Height, 0x5A); // more than every level needs
        ITexture* texture = renderer->CreateTexture(desc, blocks.data());
        EXPECT_EQ(MaxLevelOf(texture), c.MaxLevel) << c.Width << "x" << c.Height;
        EXPECT_EQ(GL().glGetError(), GLenum(GL_NO_ERROR));
        renderer->DestroyTexture(texture);
    }
}

TEST_F(RendererGLTest, UncompressedLevelsFollowEachOther)
{
    // 4 × 2 with two levels: level 1 is 2 × 1 right behind level 0.
    std::vector<uint8_t> texels(4 * 2 * 4 + 2 * 1 * 4, 200);
    RendererTextureDesc desc;
    desc.Width = 4;
    desc.Height = 2;
    desc.MipCount = 2;
    ITexture* texture = renderer->CreateTexture(desc, texels.data());
    EXPECT_EQ(MaxLevelOf(texture), 1);
    EXPECT_EQ(GL().glGetError(), GLenum(GL_NO_ERROR));
    renderer->DestroyTexture(texture);
}

TEST_F(RendererGLTest, CopyTextureCopiesSingleSampledTargetsOnly)
{
    ITexture* target = SolidTexture(4, 4, {0, 0, 0, 0}, true);
    // After SetRenderTarget, ClearBackBuffer clears the target instead of the window. The colour
    // becomes 51, 102, 153.
    renderer->SetRenderTarget(target);
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    renderer->ClearBackBuffer(colour);

    ITexture* composed = SolidTexture(4, 4, {9, 9, 9, 9}, true);
    renderer->CopyTexture(target, composed);
    std::vector<uint8_t> read;
    renderer->ReadTexture(composed, read);
    ExpectNear({read[0], read[1], read[2], read[3]}, {51, 102, 153, 255}, 1, "copied");

    // The multisampled source copies the target's description with 4 samples. The copy must leave
    // the destination's 9s exactly as they were, hence tolerance 0.
    RendererTextureDesc multisampled = target->Desc;
    multisampled.SampleCount = 4;
    ITexture* fourSamples = renderer->CreateEmptyTexture(multisampled);
    ITexture* untouched = SolidTexture(4, 4, {9, 9, 9, 9}, true);
    renderer->CopyTexture(fourSamples, untouched);
    renderer->ReadTexture(untouched, read);
    ExpectNear({read[0], read[1], read[2], read[3]}, {9, 9, 9, 9}, 0, "multisampled source ignored");

    for (ITexture* texture : {target, composed, fourSamples, untouched})
        renderer->DestroyTexture(texture);
}

TEST_F(RendererGLTest, DrawTextureDrawsIntoARenderTarget)
{
    RendererTextureDesc desc;
    // The target is far larger than the 64 × 32 window, and the test reads its first texel after
    // the draw.
    desc.Width = 320;
    desc.Height = 200;
    desc.RenderTarget = true;
    ITexture* target = renderer->CreateEmptyTexture(desc);
    ITexture* source = SolidTexture(320, 200, {10, 20, 30, 255});
    renderer->SetRenderTarget(target);
    const float transparent[4] = {0, 0, 0, 0};
    renderer->ClearBackBuffer(transparent);
    renderer->DrawTexture(source);
    std::vector<uint8_t> read;
    renderer->ReadTexture(target, read);
    ExpectNear({read[0], read[1], read[2], read[3]}, {10, 20, 30, 255}, 1, "drawn");
    renderer->DestroyTexture(target);
    renderer->DestroyTexture(source);
}

double DecodeSrgb(double c)
{
    // Below 0.04045 decoding is linear (c / 12.92); above it a 2.4 power applies.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double EncodeSrgb(double c)
{
    // The inverse of DecodeSrgb: linear below 0.0031308, and a 1/2.4 power above it.
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// A half float of a value in [2^-14, 65504].
uint16_t Half(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    // The float exponent bias of 127 is swapped for the half bias of 15, and the mantissa is cut
    // to its top 10 bits without rounding. 1.0f gives 15 << 10 = 0x3C00.
    const uint32_t exponent = ((bits >> 23) & 0xFF) - 127 + 15;
    return uint16_t((exponent << 10) | ((bits >> 13) & 0x3FF));
}

// What the window shows of a view texture, as the Direct3D 11 renderer
// shows it: an sRGB texture (linear colours) raised to 1 / gamma; on a scRGB
// window everything sRGB encoded, as the system shows a float back buffer.
// Copied into the composed texture first, as the application does, the
// texture keeps its storage.
TEST_F(RendererGLTest, ViewTexturesOfLinearColoursAreShownAsDirect3D11ShowsThem)
{
    const uint8_t srgb[3] = {200, 90, 30};
    struct Case {
        const char* Name;
        uint32_t Format;
        uint32_t BackBuffer;
        double (*Shown)(double srgb); // of a channel in 0..1
    };
    // Shown is the expected window value of one channel. For the sRGB view, 200 decodes to 0.577,
    // and raising that to 1/2.2 gives 0.779, which is 199.
    const Case cases[] = {
        {"sRGB view", 52, 0, [](double c) { return std::pow(DecodeSrgb(c), 1.0 / 2.2); }},
        {"float view on scRGB", 1, 1, [](double c) { return c; }},
        {"8-bit view on scRGB", 0, 1, [](double c) { return EncodeSrgb(c); }},
        {"plain view", 0, 0, [](double c) { return c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The back buffer format is an Initialize parameter, so each case uninitialises the
        // renderer and starts it again on the same window.
        renderer->Uninitialize();
        RendererInitParams params;
        params.Window = window->Native;
        params.Width = WindowWidth;
        params.Height = WindowHeight;
        params.BackBufferFormat = c.BackBuffer;
        ASSERT_TRUE(renderer->Initialize(params));

        RendererTextureDesc desc;
        desc.Width = 8;
        desc.Height = 8;
        desc.RenderTarget = true;
        desc.Format = c.Format;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> halves;
        for (int i = 0; i < 64; ++i) {
            for (uint8_t channel : srgb) {
                bytes.push_back(channel);
                halves.push_back(Half(float(DecodeSrgb(channel / 255.0))));
            }
            bytes.push_back(255);
            halves.push_back(Half(1.0f));
        }
        // The float view is given halves of the decoded, linear values; the 8-bit views get the
        // sRGB bytes themselves.
        ITexture* view = renderer->CreateTexture(desc, c.Format == 1 ? static_cast<const void*>(halves.data())
                                                                     : static_cast<const void*>(bytes.data()));
        ITexture* composed = renderer->CreateEmptyTexture(desc);
        renderer->CopyTexture(view, composed);
        RendererTextureDesc windowDesc = desc;
        // The shown texture uses format 0, so the read-back gives 8-bit RGBA whatever the view's
        // format.
        windowDesc.Format = 0;
        ITexture* shown = renderer->CreateEmptyTexture(windowDesc);
        renderer->SetRenderTarget(shown);
        const float transparent[4] = {0, 0, 0, 0};
        renderer->ClearBackBuffer(transparent);
        renderer->DrawTexture(composed);
        std::vector<uint8_t> read;
        renderer->ReadTexture(shown, read);
        ASSERT_EQ(read.size(), 64u * 4);
        const Rgba want{int(std::lround(c.Shown(srgb[0] / 255.0) * 255)), int(std::lround(c.Shown(srgb[1] / 255.0) * 255)),
                        int(std::lround(c.Shown(srgb[2] / 255.0) * 255)), 255};
        ExpectNear({read[0], read[1], read[2], read[3]}, want, 1, "shown");
        for (ITexture* texture : {view, composed, shown})
            renderer->DestroyTexture(texture);
    }
}

TEST_F(RendererGLTest, UnknownFormatsGiveAnUnfilledTexture)
{
    // Both formats must still produce a texture, with maximum level 0, while "Unsupported Pixel
    // format!" is written to stderr. gtest's internal capture collects that output.
    for (uint32_t format : {53u, 60u}) {
        RendererTextureDesc desc;
        desc.Width = 4;
        desc.Height = 4;
        desc.Format = format;
        ::testing::internal::CaptureStderr();
        ITexture* texture = renderer->CreateTexture(desc, nullptr);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(MaxLevelOf(texture), 0);
        EXPECT_NE(errors.find("Unsupported Pixel format!"), std::string::npos) << format;
        renderer->DestroyTexture(texture);
    }
}

TEST_F(RendererGLTest, NullHandlesAndDepthStencils)
{
    // Destroying null handles must do nothing.
    renderer->DestroyTexture(nullptr);
    renderer->DestroyDepthStencil(nullptr);
    RendererDepthStencilDesc desc;
    desc.Width = 16;
    desc.Height = 8;
    IDepthStencil* depth = renderer->CreateDepthStencil(desc);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->Width, 16u);
    // The 16 × 8 depth stencil must report its width and raise no GL error.
    EXPECT_EQ(GL().glGetError(), GLenum(GL_NO_ERROR));
    renderer->DestroyDepthStencil(depth);
    EXPECT_FALSE(renderer->QueryReserved());
}

TEST_F(RendererGLTest, TheContextMovesToAnotherThreadAndBack)
{
    ITexture* texture = SolidTexture(2, 2, {0, 0, 255, 255});
    // The context is released on this thread so the render thread can make it current.
    renderer->MakeCurrent(false);
    Rgba seen{};
    std::thread renderThread([&] {
        renderer->MakeCurrent(true);
        renderer->PrepareBackBuffer();
        renderer->ClearBackBuffer(Background);
        renderer->DrawTexture(texture);
        seen = WindowPixel(5, 5);
        renderer->MakeCurrent(false);
    });
    // join ensures the render thread has finished and released the context before seen is read or
    // the context is taken back.
    renderThread.join();
    ExpectNear(seen, {0, 0, 255, 255}, 1, "render thread");
    renderer->MakeCurrent(true);
    renderer->PrepareBackBuffer();
    renderer->ClearBackBuffer(Background);
    // The clear must overwrite the blue drawn on the other thread.
    ExpectNear(WindowPixel(5, 5), {128, 32, 77, 255}, 1, "main thread again");
    renderer->DestroyTexture(texture);
}

TEST_F(RendererGLTest, QuadGeometryAndTheUnderBlend)
{
    // The window triangle as the plug-in would hand it: the quad draws the
    // texture like DrawTexture, and the "under" blend keeps what is opaque.
    const float triangle[15] = {-1, 1, 0, 0, 0, 3, 1, 0, 2, 0, -1, -3, 0, 0, 2};
    renderer->CreateQuadGeometry(triangle);
    ITexture* texture = SolidTexture(2, 2, {0, 255, 0, 255});
    renderer->PrepareBackBuffer();
    renderer->ClearBackBuffer(Background);
    renderer->EnableBlending();
    renderer->DrawQuad(texture);
    // With blending enabled the window's alpha is 1, so green × (1 − 1) + window × 1 leaves the
    // window colour.
    ExpectNear(WindowPixel(3, 3), {128, 32, 77, 255}, 1, "under an opaque window");
    renderer->DisableBlending();
    renderer->DrawQuad(texture);
    ExpectNear(WindowPixel(3, 3), {0, 255, 0, 255}, 1, "without blending");
    renderer->DestroyTexture(texture);
}

} // namespace

namespace {

// A program that does not build is no window renderer: Initialize fails
// (the player then exits with 1) and leaves nothing current.
TEST(RendererGLStart, AProgramThatDoesNotBuildFailsTheStart)
{
    // The replacement shader is static and is used by any renderer initialised afterwards.
    openglb::RendererGL::SetFragmentShaderForTesting("#version 330 core\nvoid main() { not glsl }\n");
    auto window = MakeTestGLWindow(16, 16);
    openglb::RendererGL renderer(std::move(window->Context));
    RendererInitParams params;
    params.Window = window->Native;
    params.Width = 16;
    params.Height = 16;
    const bool started = renderer.Initialize(params);
    // The default shader is restored straight after Initialize, before the check, so later tests
    // build the normal program.
    openglb::RendererGL::SetFragmentShaderForTesting(nullptr);
    EXPECT_FALSE(started);
    renderer.Uninitialize(); // nothing to undo
}

} // namespace
