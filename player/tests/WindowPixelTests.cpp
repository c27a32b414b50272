// What the player's window shows, grabbed from the X server: a real SDL
// window on Xvfb, the stand-in engine drawing its demonstration page through
// MirzelCore into view 0's texture, the OpenGL window renderer presenting it
// over the window's clear colour.
#include "application/WindowRendererFactory.h"
#include "desktop/linux/SdlDesktop.h"
#include "engine/VelmorApplication.h"
#include "gl/GLLoader.h"
#include "renderers/gl/RendererGL.h"
#include "overrides/PluginModule.h"
#include "support/PlayerTesting.h"
#include "support/TempFolder.h"

#include <velmor/DemonstrationPage.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace app;

namespace {

namespace page = velmor::standin::page;

constexpr uint32_t Width = page::Width;
constexpr uint32_t Height = page::Height;
constexpr int Background[3] = {128, 32, 77};

struct Rgb {
    int R, G, B;
};

// A window pixel and the colour the page puts there.
struct Probe {
    int X, Y;
    Rgb Colour;
    const char* What;
};

Rgb Over(page::PageColor colour, page::PageColor below)
{
    const double a = colour.A / 255.0;
    const auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1.0 - a))); };
    return {mix(colour.R, below.R), mix(colour.G, below.G), mix(colour.B, below.B)};
}

Rgb Opaque(page::PageColor colour)
{
    return {colour.R, colour.G, colour.B};
}

// Points 2 px inside a filled shape (its straight edges' and its middle; a
// circle's four extremes), where no edge blending reaches.
void AddShapeProbes(const page::Shape& shape, std::vector<Probe>& probes)
{
    const int left = int(shape.X), top = int(shape.Y);
    const int right = int(shape.X + shape.Width) - 1, bottom = int(shape.Y + shape.Height) - 1;
    const int midX = int(shape.X + shape.Width / 2), midY = int(shape.Y + shape.Height / 2);
    const Rgb colour = Over(shape.Color, page::Background);
    if (shape.Kind == page::ShapeKind::Rectangle) {
        for (int y : {top + 2, midY, bottom - 2})
            for (int x : {left + 2, midX, right - 2})
                probes.push_back({x, y, colour, "rectangle"});
        return;
    }
    const int inset = shape.Kind == page::ShapeKind::Circle ? 3 : 2;
    probes.push_back({midX, midY, colour, "middle"});
    probes.push_back({left + inset, midY, colour, "left edge"});
    probes.push_back({right - inset, midY, colour, "right edge"});
    probes.push_back({midX, top + inset, colour, "top edge"});
    probes.push_back({midX, bottom - inset, colour, "bottom edge"});
}

// Every texel of an image drawn 1:1; of a scaled one, points 2 px inside each
// corner of every block, where filtering sees only that block.
void AddImageProbes(const page::Shape& shape, std::vector<Probe>& probes)
{
    const int scale = int(shape.Width) / int(page::ImageSize);
    if (scale == 1) {
        for (uint32_t y = 0; y < page::ImageSize; ++y)
            for (uint32_t x = 0; x < page::ImageSize; ++x)
                probes.push_back(
                    {int(shape.X) + int(x), int(shape.Y) + int(y), Opaque(page::ImageTexel(x, y)), "image texel"});
        return;
    }
    const int block = int(page::ImageBlock) * scale;
    for (uint32_t by = 0; by < page::ImageSize / page::ImageBlock; ++by) {
        for (uint32_t bx = 0; bx < page::ImageSize / page::ImageBlock; ++bx) {
            const Rgb colour = Opaque(page::ImageTexel(bx * page::ImageBlock, by * page::ImageBlock));
            const int x0 = int(shape.X) + int(bx) * block, y0 = int(shape.Y) + int(by) * block;
            for (int y : {y0 + 2, y0 + block - 3})
                for (int x : {x0 + 2, x0 + block - 3})
                    probes.push_back({x, y, colour, "scaled image"});
        }
    }
}

bool Near(const page::Shape& shape, int x, int y, int margin)
{
    return x >= int(shape.X) - margin && x < int(shape.X + shape.Width) + margin && y >= int(shape.Y) - margin &&
           y < int(shape.Y + shape.Height) + margin;
}

// The page table's probes: inside each shape (the frame square, whose colour
// changes every frame, left out) and between shapes, on a grid.
std::vector<Probe> PageProbes()
{
    std::vector<Probe> probes;
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind == page::ShapeKind::Image)
            AddImageProbes(shape, probes);
        else if (shape.Kind != page::ShapeKind::FrameSquare)
            AddShapeProbes(shape, probes);
    }
    // The clipped rectangle shows inside the clip only: not in the clip's
    // cut corner nor beyond its edges.
    const page::Shape& clip = page::ClippingShape;
    const Rgb clipped = Opaque(page::ClippedShape.Color);
    const Rgb background = Opaque(page::Background);
    const int left = int(clip.X), top = int(clip.Y), right = int(clip.X + clip.Width), bottom = int(clip.Y + clip.Height);
    probes.push_back({left + 4, top + 20, clipped, "clipped shape"});
    probes.push_back({right - 5, bottom - 20, clipped, "clipped shape"});
    probes.push_back({left + 30, top + 25, clipped, "clipped shape"});
    probes.push_back({left + 1, top + 1, background, "clip corner"});
    probes.push_back({right - 2, bottom - 2, background, "clip corner"});
    probes.push_back({left - 5, top + 25, background, "outside the clip"});
    probes.push_back({left + 30, top - 2, background, "outside the clip"});
    // The card over its shadow (the gradient is checked on its own).
    AddShapeProbes(page::CardShape, probes);
    // The paths: the holed square's ring and its hole, the stroke along
    // both lines and at their round join, the dashes and the gaps between.
    const page::Shape& square = page::HoledSquare;
    const Rgb ring = Opaque(square.Color);
    const int sx = int(square.X), sy = int(square.Y), size = int(square.Width), inset = int(page::HoleInset);
    probes.push_back({sx + 2, sy + size / 2, ring, "path ring"});
    probes.push_back({sx + size / 2, sy + size - 3, ring, "path ring"});
    probes.push_back({sx + size / 2, sy + size / 2, background, "path hole"});
    probes.push_back({sx + inset + 2, sy + inset + 2, background, "path hole"});
    const Rgb stroke = Opaque(page::JoinedStrokeColor);
    const page::PagePoint* joint = page::JoinedStroke;
    for (int i = 0; i < 2; ++i)
        probes.push_back({int((joint[i].X + joint[i + 1].X) / 2), int((joint[i].Y + joint[i + 1].Y) / 2), stroke,
                          "stroke"});
    probes.push_back({int(joint[1].X), int(joint[1].Y), stroke, "round join"});
    probes.push_back({int(joint[1].X), int(joint[1].Y) - 14, background, "inside the stroke's corner"});
    const Rgb dash = Opaque(page::DashedLineColor);
    const page::PagePoint* dashed = page::DashedLine;
    for (float x = dashed[0].X; x + page::DashOn <= dashed[1].X; x += page::DashOn + page::DashOff) {
        probes.push_back({int(x + page::DashOn / 2), int(dashed[0].Y), dash, "dash"});
        if (x + page::DashOn + page::DashOff <= dashed[1].X)
            probes.push_back({int(x + page::DashOn + page::DashOff / 2), int(dashed[0].Y), background, "dash gap"});
    }
    for (int y = 2; y < int(Height) - 2; y += 6) {
        for (int x = 2; x < int(Width) - 2; x += 6) {
            bool between = !Near(page::ClippedShape, x, y, 3) && !Near(page::GradientShape, x, y, 3) &&
                           !Near(page::ShadowArea, x, y, 3);
            for (const page::Shape& shape : page::Shapes)
                between = between && !Near(shape, x, y, 3);
            for (const page::Shape& area : page::PathAreas)
                between = between && !Near(area, x, y, 3);
            if (between)
                probes.push_back({x, y, Opaque(page::Background), "between shapes"});
        }
    }
    // Text goes over shapes and background alike: its boxes are checked on their own.
    std::erase_if(probes, [](const Probe& probe) {
        for (const page::TextLine& line : page::TextLines) {
            if (Near(line.Box, probe.X, probe.Y, 1))
                return true;
        }
        return false;
    });
    return probes;
}

// What the page shows under a text line's box before the text: the last
// table shape holding the box's middle, else the background.
Rgb UnderText(const page::TextLine& line)
{
    const int x = int(line.Box.X + line.Box.Width / 2), y = int(line.Box.Y + line.Box.Height / 2);
    Rgb under = Opaque(page::Background);
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind != page::ShapeKind::Image && shape.Kind != page::ShapeKind::FrameSquare && Near(shape, x, y, 0))
            under = Over(shape.Color, page::Background);
    }
    return under;
}

bool InFrameSquare(int x, int y)
{
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind == page::ShapeKind::FrameSquare && Near(shape, x, y, 1))
            return true;
    }
    return false;
}

// The view texture over the window's clear colour, as premultiplied blending makes it.
Rgb OverClearColour(const uint8_t* texel)
{
    const double keep = 1.0 - texel[3] / 255.0;
    return {int(texel[0] + Background[0] * keep + 0.5), int(texel[1] + Background[1] * keep + 0.5),
            int(texel[2] + Background[2] * keep + 0.5)};
}

bool Within(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance && std::abs(a.B - b.B) <= tolerance;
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

TEST_P(WindowPixels, TheWindowShowsTheEnginesPageOverTheClearColour)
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

    for (int frame = 0; frame < 3; ++frame)
        application.Update();
    mirzel::ProcessGLLoader().Functions().glFinish();
    const std::vector<Rgb> window = GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
    ASSERT_EQ(window.size(), size_t{Width} * Height);

    int pageMismatches = 0;
    for (const Probe& probe : PageProbes()) {
        const Rgb seen = window[size_t(probe.Y) * Width + size_t(probe.X)];
        if (!Within(seen, probe.Colour, 2) && pageMismatches++ < 8)
            ADD_FAILURE() << probe.What << " at " << probe.X << "," << probe.Y << ": " << seen.R << " " << seen.G << " "
                          << seen.B << " instead of " << probe.Colour.R << " " << probe.Colour.G << " "
                          << probe.Colour.B;
    }
    EXPECT_EQ(pageMismatches, 0);

    // Each text line inks its box: a twentieth of it or more differs from what
    // lies under the text, and somewhere the line's colour is (nearly) solid.
    for (const page::TextLine& line : page::TextLines) {
        const Rgb under = UnderText(line);
        const Rgb ink = Opaque(line.Color);
        const double span = double((ink.R - under.R) * (ink.R - under.R) + (ink.G - under.G) * (ink.G - under.G) +
                                   (ink.B - under.B) * (ink.B - under.B));
        int inked = 0, pixels = 0;
        double deepest = 0;
        for (int y = int(line.Box.Y); y < int(line.Box.Y + line.Box.Height); ++y) {
            for (int x = int(line.Box.X); x < int(line.Box.X + line.Box.Width); ++x) {
                const Rgb seen = window[size_t(y) * Width + size_t(x)];
                ++pixels;
                inked += Within(seen, under, 8) ? 0 : 1;
                const double toward = double((seen.R - under.R) * (ink.R - under.R) +
                                             (seen.G - under.G) * (ink.G - under.G) +
                                             (seen.B - under.B) * (ink.B - under.B)) / span;
                deepest = std::max(deepest, toward);
            }
        }
        EXPECT_GT(inked, pixels / 20) << line.Text;
        EXPECT_GT(deepest, 0.8) << line.Text;
    }

    // The gradient: its stops' colours near its ends (within the little the
    // interpolation's colour space changes there), in between at its middle.
    const page::Shape& gradient = page::GradientShape;
    const auto gradientAt = [&](int dx) {
        return window[size_t(gradient.Y + gradient.Height / 2) * Width + size_t(int(gradient.X) + dx)];
    };
    const Rgb start = Opaque(page::GradientStart);
    const Rgb end = Opaque(page::GradientEnd);
    const Rgb first = gradientAt(0);
    const Rgb last = gradientAt(int(gradient.Width) - 1);
    const Rgb middle = gradientAt(int(gradient.Width) / 2);
    EXPECT_TRUE(Within(first, start, 12)) << "gradient start " << first.R << " " << first.G << " " << first.B;
    EXPECT_TRUE(Within(last, end, 12)) << "gradient end " << last.R << " " << last.G << " " << last.B;
    EXPECT_TRUE(middle.R < first.R && middle.R > last.R && middle.B > first.B && middle.B < last.B)
        << "gradient middle " << middle.R << " " << middle.G << " " << middle.B;

    // The card's shadow: dark just beyond its lower right corner, blurred
    // away towards the shadow area's upper left corner.
    const page::Shape& card = page::CardShape;
    const Rgb shadow = window[size_t(card.Y + card.Height + 2) * Width + size_t(card.X + card.Width + 2)];
    const Rgb background = Opaque(page::Background);
    EXPECT_LT(shadow.R + shadow.G + shadow.B, background.R + background.G + background.B - 60)
        << "shadow " << shadow.R << " " << shadow.G << " " << shadow.B;
    const Rgb clear = window[size_t(page::ShadowArea.Y + 1) * Width + size_t(page::ShadowArea.X + 1)];
    EXPECT_TRUE(Within(clear, background, 6)) << "shadow corner " << clear.R << " " << clear.G << " " << clear.B;

    // The frame square shows one of the painted frames' colours.
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind != page::ShapeKind::FrameSquare)
            continue;
        const Rgb seen = window[size_t(shape.Y + shape.Height / 2) * Width + size_t(shape.X + shape.Width / 2)];
        bool painted = false;
        for (uint32_t frame = 1; frame <= application.FramesStarted(); ++frame)
            painted = painted || Within(seen, Opaque(page::FrameSquareColor(frame)), 2);
        EXPECT_TRUE(painted) << "frame square " << seen.R << " " << seen.G << " " << seen.B;
    }

    std::vector<uint8_t> composed;
    renderer.ReadTexture(target.Composed, composed);
    ASSERT_EQ(composed.size(), size_t{Width} * Height * 4);
    int textureMismatches = 0;
    for (uint32_t y = 0; y < Height; ++y) {
        for (uint32_t x = 0; x < Width; ++x) {
            if (InFrameSquare(int(x), int(y)))
                continue;
            const size_t at = size_t(y) * Width + x;
            if (!Within(window[at], OverClearColour(&composed[at * 4]), 1) && textureMismatches++ < 5)
                ADD_FAILURE() << "view texture at " << x << "," << y;
        }
    }
    EXPECT_EQ(textureMismatches, 0);
    application.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Start, WindowPixels, ::testing::Values("Plain", "AdvancedInit"));

// The engine host loads the test plug-in that turns the view texture off.
class ViewTextureOffApplication : public WinDesktopApplication {
public:
    using WinDesktopApplication::WinDesktopApplication;
    std::unique_ptr<engine::VelmorApplication> CreateEngineApplication() override
    {
        std::unique_ptr<engine::VelmorApplication> host = WinDesktopApplication::CreateEngineApplication();
        host->SetOverridesFolder(plugin::JoinPath(plugin::JoinPath(plugin::ProgramFolder(), "overrides"), "full"));
        return host;
    }
};

class WindowBackground : public WindowPixels { };

TEST_F(WindowBackground, TheUserBackgroundFillsTheWindowWhenTheViewTextureIsOff)
{
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    desktop::SdlDesktop sdl;
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
    TempFolder folder;
    std::string pixmap = "P6\n2 2\n255\n";
    for (int i = 0; i < 4; ++i)
        pixmap += "\xc8\x28\x5a"; // 200 40 90
    const std::string path = folder.Write("background.ppm", pixmap).string();
    const CommandLineOptions options =
        PlayerOptions({"--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height",
                       std::to_string(Height), "--user-background", path});
    ViewTextureOffApplication application(sdl, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    for (int frame = 0; frame < 3; ++frame)
        application.Update();
    mirzel::ProcessGLLoader().Functions().glFinish();
    const std::vector<Rgb> window = GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
    ASSERT_EQ(window.size(), size_t{Width} * Height);
    int mismatches = 0;
    for (size_t at = 0; at < window.size(); ++at) {
        if (!Within(window[at], Rgb{200, 40, 90}, 2) && mismatches++ < 5)
            ADD_FAILURE() << "pixel " << at % Width << "," << at / Width << ": " << window[at].R << " "
                          << window[at].G << " " << window[at].B;
    }
    EXPECT_EQ(mismatches, 0);
    application.Shutdown();
}

class WindowCaptures : public WindowPixels {
protected:
    // The one file whose name starts with `prefix` that pressing F`key`
    // (with `modifiers` held) makes the next frame write; empty when the
    // display or the file is missing (reported).
    std::vector<char> CaptureWithKey(uint32_t key, SDL_Keymod modifiers, const std::string& prefix,
                                     const std::string& extension)
    {
        SetWindowRendererFactory(&PlatformWindowRendererFactory());
        if (!std::getenv("DISPLAY"))
            return {};
        desktop::SdlDesktop sdl;
        const char* driver = SDL_GetCurrentVideoDriver();
        EXPECT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
        const auto takeCaptures = [&] {
            std::vector<std::filesystem::path> found;
            for (const auto& entry : std::filesystem::directory_iterator("."))
                if (entry.path().filename().string().rfind(prefix, 0) == 0)
                    found.push_back(entry.path());
            return found;
        };
        for (const std::filesystem::path& old : takeCaptures())
            std::filesystem::remove(old);
        const CommandLineOptions options = PlayerOptions(
            {"--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height", std::to_string(Height)});
        WinDesktopApplication application(sdl, options);
        if (!application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                    options.Width, options.Height, options)) {
            ADD_FAILURE() << "the player did not start";
            return {};
        }
        application.Update();
        SDL_SetModState(modifiers);
        application.WindowProc({application.Window(), desktop::MessageId::KeyDown,
                                static_cast<uint64_t>(desktop::VirtualKey::F1 + key - 1), 0});
        SDL_SetModState(KMOD_NONE);
        EXPECT_TRUE(takeCaptures().empty()) << "written by the next frame";
        application.Update();
        application.Update();
        application.Shutdown();

        const std::vector<std::filesystem::path> captures = takeCaptures();
        EXPECT_EQ(captures.size(), 1u);
        if (captures.size() != 1)
            return {};
        EXPECT_EQ(captures[0].extension(), extension);
        std::ifstream file(captures[0], std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

TEST_F(WindowCaptures, CtrlF8WritesTheNextExecutedFrameAsABackendCapture)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    const std::vector<char> bytes = CaptureWithKey(8, KMOD_LCTRL, "BackendCapturedBuffers-", ".buff");
    // Magic, version 1, platform 1, then the target's size.
    ASSERT_GT(bytes.size(), 137u);
    EXPECT_EQ(std::string(bytes.data(), 4), "BUFF");
    uint32_t header[4];
    std::memcpy(header, bytes.data() + 5, sizeof header);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], Width);
    EXPECT_EQ(header[2], Height);
}

TEST_F(WindowCaptures, F4WritesTheNextFrameWithItsGradientsAndTypefaces)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    const std::vector<char> bytes = CaptureWithKey(4, KMOD_NONE, "CapturedFrame-", ".rend");
    // Magic, version 45, platform 1, the target's size, then the sections.
    ASSERT_GT(bytes.size(), 129u);
    EXPECT_EQ(std::string(bytes.data(), 4), "REND");
    EXPECT_EQ(bytes[4], 45);
    uint32_t header[3];
    std::memcpy(header, bytes.data() + 5, sizeof header);
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], Width);
    EXPECT_EQ(header[2], Height);
    uint32_t buffers = 0;
    uint32_t shaders = 0;
    uint32_t typefaces = 0;
    std::memcpy(&buffers, bytes.data() + 53, 4);
    std::memcpy(&shaders, bytes.data() + 77, 4);
    std::memcpy(&typefaces, bytes.data() + 89, 4);
    EXPECT_GT(buffers, 0u);
    EXPECT_GT(shaders, 0u) << "the page draws gradients";
    EXPECT_GT(typefaces, 0u) << "and text";
}

} // namespace
