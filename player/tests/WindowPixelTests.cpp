// What the player's window shows, grabbed from the X server: a real SDL
// window on Xvfb, the OpenGL window renderer presenting view 0's texture over
// the window's clear colour. The view's render target is filled here with a
// table of shapes (the engine draws nothing into it yet).
#include "application/WindowRendererFactory.h"
#include "desktop/linux/SdlDesktop.h"
#include "engine/VelmorApplication.h"
#include "gl/GLLoader.h"
#include "renderers/gl/RendererGL.h"
#include "support/PlayerTesting.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 200;
constexpr int Background[3] = {128, 32, 77};

// Premultiplied RGBA rectangles, drawn in order over transparent black.
struct Shape {
    int X, Y, W, H;
    uint8_t R, G, B, A;
};
constexpr Shape Page[] = {
    {10, 10, 100, 60, 255, 0, 0, 255},     // opaque red
    {130, 10, 60, 120, 0, 200, 40, 255},   // opaque green
    {20, 100, 80, 80, 0, 0, 128, 128},     // half-transparent blue
    {220, 40, 90, 90, 100, 100, 100, 200}, // mostly opaque grey
};

struct Rgb {
    int R, G, B;
};

// The texel of the page table at (x, y), premultiplied.
std::vector<uint8_t> PageTexels()
{
    std::vector<uint8_t> texels(size_t{Width} * Height * 4, 0);
    for (const Shape& shape : Page) {
        for (int y = shape.Y; y < shape.Y + shape.H; ++y) {
            for (int x = shape.X; x < shape.X + shape.W; ++x) {
                uint8_t* texel = &texels[(size_t(y) * Width + size_t(x)) * 4];
                texel[0] = shape.R;
                texel[1] = shape.G;
                texel[2] = shape.B;
                texel[3] = shape.A;
            }
        }
    }
    return texels;
}

// The page over the window's clear colour, as premultiplied blending makes it.
Rgb Expected(const uint8_t* texel)
{
    const double keep = 1.0 - texel[3] / 255.0;
    return {int(texel[0] + Background[0] * keep + 0.5), int(texel[1] + Background[1] * keep + 0.5),
            int(texel[2] + Background[2] * keep + 0.5)};
}

class WindowPixels : public PlayerTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Xvfb resets when its last client leaves and refuses connections while
    // it does: one connection held across the cases keeps the next window's
    // start from racing that reset.
    static void SetUpTestSuite() { s_Keeper = XOpenDisplay(nullptr); }
    static void TearDownTestSuite()
    {
        if (s_Keeper)
            XCloseDisplay(s_Keeper);
        s_Keeper = nullptr;
    }

    static inline Display* s_Keeper = nullptr;

    std::vector<Rgb> GrabWindow(SDL_Window* window)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info));
        Display* display = info.info.x11.display;
        XSync(display, False);
        XImage* image = XGetImage(display, info.info.x11.window, 0, 0, Width, Height, AllPlanes, ZPixmap);
        std::vector<Rgb> pixels;
        if (!image)
            return pixels;
        for (uint32_t y = 0; y < Height; ++y) {
            for (uint32_t x = 0; x < Width; ++x) {
                const unsigned long pixel = XGetPixel(image, int(x), int(y));
                pixels.push_back({int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)});
            }
        }
        XDestroyImage(image);
        return pixels;
    }
};

TEST_P(WindowPixels, TheWindowShowsTheViewTextureOverTheClearColour)
{
    // The fixture's fake desktop stands the recording renderer in: the real one here.
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    desktop::SdlDesktop sdl;
    // With a display named, a window that does not come up is a failure, not a skip.
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
    std::vector<std::string> arguments{
        "--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height", std::to_string(Height)};
    if (std::string(GetParam()) == "AdvancedInit")
        arguments.push_back("--advanced-init");
    const CommandLineOptions options = PlayerOptions(arguments);
    WinDesktopApplication application(sdl, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    IRenderer& renderer = *application.WindowRenderer();
    ASSERT_NE(dynamic_cast<openglb::RendererGL*>(&renderer), nullptr);
    ASSERT_EQ(application.ViewTargets().size(), 1u);
    const Application::ViewTarget& target = application.ViewTargets()[0];

    // The page into the view's render target, rows as a view renderer leaves them.
    RendererTextureDesc desc;
    desc.Width = Width;
    desc.Height = Height;
    desc.RenderTarget = true;
    const std::vector<uint8_t> texels = PageTexels();
    ITexture* page = renderer.CreateTexture(desc, texels.data());
    renderer.CopyTexture(page, target.RenderTarget);
    renderer.DestroyTexture(page);

    application.Update();
    application.Update();
    mirzel::ProcessGLLoader().Functions().glFinish();
    const std::vector<Rgb> window = GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
    ASSERT_EQ(window.size(), size_t{Width} * Height);

    std::vector<uint8_t> composed;
    renderer.ReadTexture(target.Composed, composed);
    ASSERT_EQ(composed.size(), texels.size());

    int pageMismatches = 0;
    int textureMismatches = 0;
    for (uint32_t y = 0; y < Height; ++y) {
        for (uint32_t x = 0; x < Width; ++x) {
            const size_t at = size_t(y) * Width + x;
            const Rgb seen = window[at];
            const Rgb fromPage = Expected(&texels[at * 4]);
            const Rgb fromTexture = Expected(&composed[at * 4]);
            const auto near = [](Rgb a, Rgb b, int tolerance) {
                return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
                       std::abs(a.B - b.B) <= tolerance;
            };
            if (!near(seen, fromPage, 2) && pageMismatches++ < 5)
                ADD_FAILURE() << "page at " << x << "," << y << ": " << seen.R << " " << seen.G << " " << seen.B
                              << " instead of " << fromPage.R << " " << fromPage.G << " " << fromPage.B;
            if (!near(seen, fromTexture, 1) && textureMismatches++ < 5)
                ADD_FAILURE() << "view texture at " << x << "," << y;
        }
    }
    EXPECT_EQ(pageMismatches, 0);
    EXPECT_EQ(textureMismatches, 0);
    application.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Start, WindowPixels, ::testing::Values("Plain", "AdvancedInit"));

} // namespace
