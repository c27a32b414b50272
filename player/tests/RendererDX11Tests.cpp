// The Direct3D 11 window renderer on a real device (wine's under wine), in a
// hidden window: clears, blends, resolves, read-back and resizes, and the
// scene quad with the test fixture shader.
#include "renderers/d3d11/win32/RendererDX11.h"
#include "support/RecordingLogHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using dx11b::RendererDX11;

// Each channel is a whole number of 255ths, so an 8-bit target stores exactly {128, 32, 77, 255},
// and the tests compare against that with a tolerance of 1 for rounding.
constexpr float TestColour[4] = {128 / 255.0f, 32 / 255.0f, 77 / 255.0f, 1.0f};

// A WS_POPUP window has no border or caption, so the client area is width × height. Without
// WS_VISIBLE it is never shown. The fixture creates it once and reuses it across restarts.
HWND MakeHiddenWindow(uint32_t width, uint32_t height)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"renderer_dx11_test_window";
    ::RegisterClassW(&windowClass); // harmless when registered already
    return ::CreateWindowW(windowClass.lpszClassName, L"", WS_POPUP, 0, 0, int(width), int(height), nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

// The channels are ints rather than bytes so differences can be taken with std::abs, and so
// BackBufferCentre can return -1, which no read pixel can match.
struct Rgba {
    int R, G, B, A;
};

// Assumes tightly packed RGBA rows of width × 4 bytes, with no bounds check; x and y must lie
// inside the image. For example, (5, 5) in a 64-wide image is at byte (5 × 64 + 5) × 4 = 1300.
Rgba PixelAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    // y is widened to size_t before the multiply, so large images cannot overflow 32-bit
    // arithmetic.
    const size_t at = (size_t{y} * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance = 1)
{
    // The tolerance is inclusive and applies to each channel on its own. The default of 1 absorbs
    // rounding of float colours to 8 bits.
    if (std::abs(actual.R - expected.R) <= tolerance && std::abs(actual.G - expected.G) <= tolerance &&
        std::abs(actual.B - expected.B) <= tolerance && std::abs(actual.A - expected.A) <= tolerance)
        return ::testing::AssertionSuccess();
    // The failure message prints both colours, so a failing case shows what was read as well as
    // what was wanted.
    return ::testing::AssertionFailure() << "(" << actual.R << ", " << actual.G << ", " << actual.B << ", " << actual.A
                                         << ") instead of (" << expected.R << ", " << expected.G << ", " << expected.B
                                         << ", " << expected.A << ")";
}

// Each test starts with a renderer for the 64 × 48 hidden window, back buffer format 0 and gamma
// 2.2. Tests that need another format or gamma call Start again, which rebuilds the renderer on
// the same window.
class RendererDX11Test : public ::testing::Test {
protected:
    static constexpr uint32_t Width = 64;
    static constexpr uint32_t Height = 48;

    // ASSERT inside SetUp ends the test before its body runs when no device can be created.
    void SetUp() override { ASSERT_TRUE(Start(0, 2.2f)) << "no Direct3D 11 device"; }
    void TearDown() override
    {
        // The renderer is released before the window it was initialised on is destroyed.
        m_Renderer.reset();
        if (m_Window)
            ::DestroyWindow(m_Window);
    }

    // The previous renderer is dropped first, so only one renderer is ever attached to the window.
    // The window itself is created only on the first call. The result is Initialize's.
    bool Start(uint32_t backBufferFormat, float gamma)
    {
        m_Renderer.reset();
        if (!m_Window)
            m_Window = MakeHiddenWindow(Width, Height);
        m_Renderer = std::make_unique<RendererDX11>();
        RendererInitParams params;
        params.Window = m_Window;
        params.Width = Width;
        params.Height = Height;
        params.BackBufferFormat = backBufferFormat;
        params.Gamma = gamma;
        return m_Renderer->Initialize(params);
    }

    // CreateTexture returns a raw pointer that may be null; ownership passes to the unique_ptr,
    // and the tests assert on null where it matters.
    std::unique_ptr<ITexture> Target(uint32_t width, uint32_t height, uint32_t samples = 1, uint32_t format = 0)
    {
        RendererTextureDesc desc;
        desc.Width = width;
        desc.Height = height;
        desc.SampleCount = samples;
        desc.RenderTarget = true;
        desc.Format = format;
        return std::unique_ptr<ITexture>(m_Renderer->CreateTexture(desc, nullptr));
    }

    // Every texel gets the same four bytes, which are uploaded as the initial data. The bytes are
    // interpreted by the given format, so under format 53 the third byte ends up as red.
    std::unique_ptr<ITexture> Solid(uint32_t width, uint32_t height, Rgba colour, uint32_t format = 0)
    {
        std::vector<uint8_t> pixels(size_t{width} * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = uint8_t(colour.R);
            pixels[i + 1] = uint8_t(colour.G);
            pixels[i + 2] = uint8_t(colour.B);
            pixels[i + 3] = uint8_t(colour.A);
        }
        RendererTextureDesc desc;
        desc.Width = width;
        desc.Height = height;
        desc.Format = format;
        return std::unique_ptr<ITexture>(m_Renderer->CreateTexture(desc, pixels.data()));
    }

    // The back buffer's pixels, RGBA, rows packed.
    std::vector<uint8_t> ReadBackBuffer(uint32_t& width, uint32_t& height)
    {
        std::vector<uint8_t> pixels;
        ID3D11Resource* resource = nullptr;
        // GetResource adds a reference. It is released once QueryInterface holds its own reference
        // to the texture interface.
        m_Renderer->BackBufferView()->GetResource(&resource);
        ID3D11Texture2D* backBuffer = nullptr;
        resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer));
        resource->Release();
        D3D11_TEXTURE2D_DESC description{};
        backBuffer->GetDesc(&description);
        width = description.Width;
        height = description.Height;
        // The back buffer's description is kept for size and format, but it is turned into a
        // CPU-readable staging texture. A texture bound to the pipeline cannot be mapped.
        description.Usage = D3D11_USAGE_STAGING;
        description.BindFlags = 0;
        description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        description.MiscFlags = 0;
        ID3D11Texture2D* staging = nullptr;
        // If the staging texture or the map fails, an empty vector is returned, and callers treat
        // empty as a failed read.
        if (SUCCEEDED(m_Renderer->Device()->CreateTexture2D(&description, nullptr, &staging))) {
            m_Renderer->Context()->CopyResource(staging, backBuffer);
            D3D11_MAPPED_SUBRESOURCE mapped{};
            if (SUCCEEDED(m_Renderer->Context()->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
                // Map's RowPitch may be larger than width × 4, so each row is copied separately to
                // pack the rows tightly.
                pixels.resize(size_t{width} * height * 4);
                for (uint32_t y = 0; y < height; ++y)
                    std::memcpy(pixels.data() + size_t{y} * width * 4,
                                static_cast<const uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch, width * 4);
                m_Renderer->Context()->Unmap(staging, 0);
            }
            staging->Release();
        }
        backBuffer->Release();
        return pixels;
    }

    // For the 64 × 48 back buffer this reads pixel (32, 24). When the read fails, the -1 channels
    // make any Near comparison fail.
    Rgba BackBufferCentre()
    {
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<uint8_t> pixels = ReadBackBuffer(width, height);
        if (pixels.empty())
            return {-1, -1, -1, -1};
        return PixelAt(pixels, width, width / 2, height / 2);
    }

    HWND m_Window = nullptr;
    std::unique_ptr<RendererDX11> m_Renderer;
};

TEST_F(RendererDX11Test, ClearsTexturesAndTheBackBufferToTheColour)
{
    // The target is cleared and read back, and every 7th row and 9th column is sampled.
    auto target = Target(Width, Height);
    ASSERT_NE(target, nullptr);
    m_Renderer->ClearTexture(target.get(), TestColour);
    std::vector<uint8_t> pixels;
    m_Renderer->ReadTexture(target.get(), pixels);
    ASSERT_EQ(pixels.size(), size_t{Width} * Height * 4);
    for (uint32_t y = 0; y < Height; y += 7) {
        for (uint32_t x = 0; x < Width; x += 9)
            ASSERT_TRUE(Near(PixelAt(pixels, Width, x, y), {128, 32, 77, 255})) << x << "," << y;
    }
    // The back buffer is cleared and checked separately, through a staging copy.
    m_Renderer->ClearBackBuffer(TestColour);
    EXPECT_TRUE(Near(BackBufferCentre(), {128, 32, 77, 255}));
}

TEST_F(RendererDX11Test, EveryBackBufferModeStarts)
{
    // Modes 1, 2 and 7 each rebuild the renderer through Start. Each must initialise and still
    // clear and read an 8-bit texture to the test colour.
    for (uint32_t mode : {1u, 2u, 7u}) {
        ASSERT_TRUE(Start(mode, 2.2f)) << "mode " << mode;
        auto target = Target(8, 8);
        m_Renderer->ClearTexture(target.get(), TestColour);
        std::vector<uint8_t> pixels;
        m_Renderer->ReadTexture(target.get(), pixels);
        ASSERT_EQ(pixels.size(), 8u * 8 * 4);
        EXPECT_TRUE(Near(PixelAt(pixels, 8, 3, 3), {128, 32, 77, 255})) << "mode " << mode;
    }
}

TEST_F(RendererDX11Test, DrawTextureBlendsPremultipliedAndDecodesTheSrgbFormatThroughGamma)
{
    const float black[4] = {0, 0, 0, 1};
    const float grey[4] = {100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1};
    struct Case {
        const char* Name;
        float Gamma;
        uint32_t Format;
        Rgba Texel;
        const float* Background;
        Rgba Expected;
    };
    const Case cases[] = {
        {"opaque", 2.2f, 0, {200, 10, 60, 255}, grey, {200, 10, 60, 255}},
        // 100 + 100 * (1 - 128/255) = 149.8; alpha 255.
        {"half", 2.2f, 0, {100, 0, 0, 128}, grey, {150, 50, 50, 255}},
        {"BGRA keeps red", 2.2f, 53, {0, 0, 200, 255}, black, {200, 0, 0, 255}},
        // sRGB 128 decodes to 0.2158; gamma 1 leaves it linear: 55.
        {"sRGB at gamma 1", 1.0f, 52, {128, 128, 128, 255}, black, {55, 55, 55, 255}},
        {"sRGB at gamma 2.2", 2.2f, 52, {128, 128, 128, 255}, black, {127, 127, 127, 255}},
    };
    // Gamma is an Initialize parameter, so each case restarts the renderer. In "half", green and
    // blue are 0 + 100 × 127/255 = 49.8, rounding to 50. For sRGB at gamma 2.2, 0.2158 raised to
    // 1/2.2 gives 0.498, which is 127.
    for (const Case& tested : cases) {
        ASSERT_TRUE(Start(0, tested.Gamma));
        auto texture = Solid(4, 4, tested.Texel, tested.Format);
        ASSERT_NE(texture, nullptr) << tested.Name;
        m_Renderer->ClearBackBuffer(tested.Background);
        m_Renderer->DrawTexture(texture.get());
        EXPECT_TRUE(Near(BackBufferCentre(), tested.Expected, 2)) << tested.Name;
    }
}

TEST_F(RendererDX11Test, QuadsBlendUnderWhatIsThere)
{
    // A full-window triangle as the plug-ins give it.
    const float triangle[15] = {-1, 1, 0, 0, 0, 3, 1, 0, 2, 0, -1, -3, 0, 0, 2};
    // Read as x, y, z, u, v, the vertices are (-1, 1), (3, 1) and (-1, -3): a single triangle
    // covering the whole clip square. Geometry and blend state are created before the first quad
    // draw.
    m_Renderer->CreateQuadGeometry(triangle);
    m_Renderer->CreateBlendState();
    auto texture = Solid(4, 4, {0, 200, 0, 255});
    const float halfRed[4] = {100 / 255.0f, 0, 0, 0.5f};
    // After the clear, destination alpha is 0.5 (127.5 of 255), with red at 100.
    m_Renderer->ClearBackBuffer(halfRed);
    m_Renderer->EnableBlending();
    m_Renderer->DrawQuad(texture.get());
    // Under: source × (1 - destination alpha) + destination × destination alpha.
    EXPECT_TRUE(Near(BackBufferCentre(), {50, 100, 0, 191}, 2));
    m_Renderer->DisableBlending();
    m_Renderer->ClearBackBuffer(halfRed);
    m_Renderer->DrawQuad(texture.get());
    // With blending disabled, the opaque green quad replaces the half red entirely.
    EXPECT_TRUE(Near(BackBufferCentre(), {0, 200, 0, 255}));
}

TEST_F(RendererDX11Test, MultisampledTexturesAreResolvedByCopyAndReadBack)
{
    // The 4-sample target must be read both through CopyTexture into a single-sampled texture and
    // directly through ReadTexture.
    auto multisampled = Target(Width, Height, 4);
    ASSERT_NE(multisampled, nullptr);
    auto single = Target(Width, Height);
    m_Renderer->ClearTexture(multisampled.get(), TestColour);
    m_Renderer->CopyTexture(multisampled.get(), single.get());
    std::vector<uint8_t> pixels;
    m_Renderer->ReadTexture(single.get(), pixels);
    ASSERT_EQ(pixels.size(), size_t{Width} * Height * 4);
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 5, 5), {128, 32, 77, 255}));
    m_Renderer->ReadTexture(multisampled.get(), pixels);
    ASSERT_EQ(pixels.size(), size_t{Width} * Height * 4);
    // The last pixel, (63, 47), is checked so that a read that only partly resolves the image
    // would show.
    EXPECT_TRUE(Near(PixelAt(pixels, Width, Width - 1, Height - 1), {128, 32, 77, 255}));
}

TEST_F(RendererDX11Test, ReadBackPacksPaddedRowsOfAnySize)
{
    // 13 columns: no driver keeps such rows unpadded; 100 × 80 is larger than the window.
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{13, 5}, {100, 80}}) {
        std::vector<uint8_t> pixels(size_t{width} * height * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 7 + i / 5);
        RendererTextureDesc desc;
        desc.Width = width;
        desc.Height = height;
        std::unique_ptr<ITexture> texture(m_Renderer->CreateTexture(desc, pixels.data()));
        ASSERT_NE(texture, nullptr);
        std::vector<uint8_t> read;
        m_Renderer->ReadTexture(texture.get(), read);
        // The whole buffer is compared. Any row padding left in the output breaks equality.
        EXPECT_EQ(read, pixels) << width << "x" << height;
    }
}

TEST_F(RendererDX11Test, ResizeKeepsHandedOutTexturesAndFollowsTheNewSize)
{
    auto view = Target(Width, Height);
    // The texture was created before the resize and must stay usable afterwards.
    m_Renderer->Resize(120, 90);
    ASSERT_NE(m_Renderer->BackBufferView(), nullptr);
    m_Renderer->ClearTexture(view.get(), TestColour);
    std::vector<uint8_t> pixels;
    m_Renderer->ReadTexture(view.get(), pixels);
    ASSERT_EQ(pixels.size(), size_t{Width} * Height * 4);
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 1, 1), {128, 32, 77, 255}));
    auto windowSized = Target(120, 90);
    m_Renderer->ClearTexture(windowSized.get(), TestColour);
    m_Renderer->ReadTexture(windowSized.get(), pixels);
    // A new 120 × 90 texture is read back at its full size.
    EXPECT_EQ(pixels.size(), 120u * 90 * 4);
    m_Renderer->ClearBackBuffer(TestColour);
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_FALSE(ReadBackBuffer(width, height).empty());
    // The back buffer now reports the new size.
    EXPECT_EQ(width, 120u);
    EXPECT_EQ(height, 90u);
}

TEST_F(RendererDX11Test, AFailedResizeIsLoggedAndLaterDrawsAreSkipped)
{
    RecordingLogHandler log;
    // A size of 2^20 × 2^20 makes the resize fail. The back buffer view must then be null, and the
    // last logged line must be an Error.
    m_Renderer->Resize(1u << 20, 1u << 20); // beyond any swap chain
    ASSERT_EQ(m_Renderer->BackBufferView(), nullptr);
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().Level, velmor::Logging::Error);
    // With no back buffer, the clear, draw, scene and present calls below must simply return; the
    // test fails only if one of them crashes.
    auto texture = Solid(4, 4, {1, 2, 3, 255});
    m_Renderer->ClearBackBuffer(TestColour);
    m_Renderer->DrawTexture(texture.get());
    m_Renderer->BeginSceneDrawing();
    m_Renderer->Present();
    // A valid resize afterwards brings the back buffer back.
    m_Renderer->Resize(Width, Height); // and back
    EXPECT_NE(m_Renderer->BackBufferView(), nullptr);
}

TEST_F(RendererDX11Test, SceneDrawsAfterAMissingShaderFileAreSkipped)
{
    RecordingLogHandler log;
    // A folder without the shader file must log exactly one Critical line with that text.
    m_Renderer->InitializeSceneQuads("no/such/folder", nullptr);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, velmor::Logging::Critical);
    EXPECT_EQ(lines[0].Text, "Cannot find the shader file");
    auto target = Target(Width, Height);
    const float position[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    // With no shaders loaded, the scene calls, including a quad with a null view, must return
    // without drawing or crashing.
    m_Renderer->BeginSceneDrawing();
    m_Renderer->SetRenderTarget(target.get());
    m_Renderer->DrawSceneCube(position, position, scale);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_Renderer->DrawSceneQuad(identity, 0, 0, nullptr);
}

TEST_F(RendererDX11Test, AComposedQuadLandsOnItsRectangle)
{
    RecordingLogHandler log;
    // PLAYER_TEST_SCENE_FOLDER is a macro naming the folder of the fixture shader. Any logged line
    // fails the test, and the first line's text is printed.
    m_Renderer->InitializeSceneQuads(PLAYER_TEST_SCENE_FOLDER, nullptr);
    ASSERT_TRUE(log.Lines().empty()) << log.Lines().front().Text;
    auto view = Target(Width, Height);
    const float clear[4] = {0, 0, 0, 0};
    m_Renderer->ClearTexture(view.get(), clear);
    auto source = Solid(8, 8, {10, 220, 30, 255});

    SceneCamera camera;
    // A flat camera is set to the target's size in pixels.
    camera.Flat = true;
    camera.Width = float(Width);
    camera.Height = float(Height);
    m_Renderer->BeginSceneDrawing();
    m_Renderer->SetSceneCamera(camera);
    m_Renderer->SetRenderTarget(view.get());
    // The rectangle (16, 8, 32, 16) as the compositor's matrix places it.
    const float x = 16, y = 8, w = 32, h = 16;
    // Column 4 holds 2 × (16 + 16) − 64 = 0, and row 2's translation is −2 × (8 + 8) + 48 = 16.
    // Each is twice the rectangle centre's offset from the window centre (32, 24), with y negated.
    const float quad[16] = {w, 0, 0, 2 * (x + w / 2) - Width, 0, h, 0, -2 * (y + h / 2) + Height, 0, 0, 1, 0,
                            0, 0, 0, 1};
    const float whole[2] = {1.0f, 1.0f};
    uint64_t valueA = 0;
    // The two float bit patterns travel as one 64-bit value. memcpy copies them without an
    // aliasing cast.
    std::memcpy(&valueA, whole, sizeof valueA);
    // The cast relies on this renderer's textures being ITexture11, so that their shader resource
    // view can be passed.
    m_Renderer->DrawSceneQuad(quad, valueA, 0, static_cast<dx11b::ITexture11*>(source.get())->ShaderResourceView);

    std::vector<uint8_t> pixels;
    m_Renderer->ReadTexture(view.get(), pixels);
    ASSERT_EQ(pixels.size(), size_t{Width} * Height * 4);
    // The rectangle covers columns 16 to 47 and rows 8 to 23. (17, 9) and (46, 22) are inside it;
    // the four pixels checked below each lie just outside one edge.
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 17, 9), {10, 220, 30, 255}));
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 46, 22), {10, 220, 30, 255}));
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 15, 9), {0, 0, 0, 0}));
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 17, 7), {0, 0, 0, 0}));
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 48, 22), {0, 0, 0, 0}));
    EXPECT_TRUE(Near(PixelAt(pixels, Width, 46, 24), {0, 0, 0, 0}));
}

} // namespace
