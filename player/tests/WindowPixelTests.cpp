// What the player's window shows, grabbed from the X server: a real SDL
// window on Xvfb, the stand-in engine drawing its demonstration page through
// MirzelCore into view 0's texture, the OpenGL window renderer presenting it
// over the window's clear colour.
#include "application/WindowRendererFactory.h"
#include "desktop/linux/SdlDesktop.h"
#include "engine/VelmorApplication.h"
#include "gl/GLLoader.h"
#include "overrides/PluginModule.h"
#include "renderers/gl/RendererGL.h"
#include "support/Files.h"
#include "support/HeadlessCaptureReplay.h"
#include "support/PagePixels.h"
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
using pagepixels::InFrameSquare;
using pagepixels::OverClearColour;
using pagepixels::Rgb;
using pagepixels::Within;

// Every window grab, texture readback and page description here uses this one size, so the index y
// * Width + x names the same point in all of them.
constexpr uint32_t Width = page::Width;
constexpr uint32_t Height = page::Height;

// The parameter is a start-mode name, "Plain" or "AdvancedInit". The subclasses below reuse the X
// connection keeper and GrabWindow but not the parameter.
class WindowPixels : public PlayerTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Xvfb resets when its last client leaves and refuses connections while
    // it does: one connection held across the cases keeps the next window's
    // start from racing that reset.
    static void SetUpTestSuite() { s_Keeper = XOpenDisplay(nullptr); }
    // Gtest calls this once after the suite's last case. If XOpenDisplay found no display,
    // s_Keeper is null and nothing is closed. Nulling it lets the next suite's SetUpTestSuite
    // start fresh.
    static void TearDownTestSuite()
    {
        if (s_Keeper)
            XCloseDisplay(s_Keeper);
        s_Keeper = nullptr;
    }

    // Inline static, so it needs no out-of-class definition. Each fixture derived from this one
    // inherits both hooks, so each such suite opens and closes its own keeper through this one
    // variable.
    static inline Display* s_Keeper = nullptr;

    // Returns the window's contents as Width by Height Rgb values in row-major order. It returns
    // an empty vector when XGetImage fails, which callers catch with their size assertion.
    std::vector<Rgb> GrabWindow(SDL_Window* window)
    {
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo reads the version field to decide what to fill in, so it must be set
        // before the call.
        SDL_VERSION(&info.version);
        EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info));
        Display* display = info.info.x11.display;
        // XSync flushes the connection and waits for the server, so every earlier request is
        // handled before the image is read.
        XSync(display, False);
        // With ZPixmap and AllPlanes, each XGetPixel returns a whole pixel value. The rectangle
        // starts at the window's origin and has the page's size.
        XImage* image = XGetImage(display, info.info.x11.window, 0, 0, Width, Height, AllPlanes, ZPixmap);
        std::vector<Rgb> pixels;
        if (!image)
            return pixels;
        for (uint32_t y = 0; y < Height; ++y) {
            for (uint32_t x = 0; x < Width; ++x) {
                const unsigned long pixel = XGetPixel(image, int(x), int(y));
                // Takes red from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7.
                // For example, 0xC8285A gives 200, 40, 90.
                pixels.push_back({int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)});
            }
        }
        // Frees the image together with the pixel data it holds; the pixels were already copied
        // out above.
        XDestroyImage(image);
        return pixels;
    }
};

// Runs once for each start mode. It checks the page on screen, then compares every pixel outside
// the frame square with view 0's composed texture shown over the clear colour.
TEST_P(WindowPixels, TheWindowShowsTheEnginesPageOverTheClearColour)
{
    // The fixture's fake desktop stands the recording renderer in: the real one here.
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    // Constructing the desktop starts SDL video. Only after that can the current driver tell
    // whether the X display opened.
    desktop::SdlDesktop sdl;
    // With a display named, a window that does not come up is a failure, not a skip.
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
    std::vector<std::string> arguments{
        "--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height", std::to_string(Height)};
    // Adding --advanced-init makes the second instantiation test the other start path with the
    // same pixel checks.
    if (std::string(GetParam()) == "AdvancedInit")
        arguments.push_back("--advanced-init");
    const CommandLineOptions options = PlayerOptions(arguments);
    WinDesktopApplication application(sdl, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    IRenderer& renderer = *application.WindowRenderer();
    // Confirms the platform factory set above produced the OpenGL renderer, the one whose work
    // glFinish below waits for.
    ASSERT_NE(dynamic_cast<openglb::RendererGL*>(&renderer), nullptr);
    ASSERT_EQ(application.ViewTargets().size(), 1u);
    const Application::ViewTarget& target = application.ViewTargets()[0];

    // ExpectThePage is given the number of frames started, because the page's frame square changes
    // colour from frame to frame.
    for (int frame = 0; frame < 3; ++frame)
        application.Update();
    // glFinish blocks until every submitted GL command has completed, so the X server's copy of
    // the window holds the presented frame when it is grabbed.
    mirzel::ProcessGLLoader().Functions().glFinish();
    const std::vector<Rgb> window = GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
    ASSERT_EQ(window.size(), size_t{Width} * Height);

    pagepixels::ExpectThePage(window, application.FramesStarted());
    pagepixels::ExpectTheColorGlyph(window);

    // ReadTexture fills the vector with four bytes per pixel, as the size assertion below
    // requires.
    std::vector<uint8_t> composed;
    renderer.ReadTexture(target.Composed, composed);
    ASSERT_EQ(composed.size(), size_t{Width} * Height * 4);
    // The postfix increment compares the old count, so only the first five mismatches are
    // reported. Every mismatch is still counted, and EXPECT_EQ reports the total.
    int textureMismatches = 0;
    for (uint32_t y = 0; y < Height; ++y) {
        for (uint32_t x = 0; x < Width; ++x) {
            if (InFrameSquare(int(x), int(y)))
                continue;
            const size_t at = size_t(y) * Width + x;
            // OverClearColour takes this pixel's four texture bytes, starting at at * 4, and gives
            // the colour they make over the clear colour. The window pixel must match it within 1
            // per channel.
            if (!Within(window[at], OverClearColour(&composed[at * 4]), 1) && textureMismatches++ < 5)
                ADD_FAILURE() << "view texture at " << x << "," << y;
        }
    }
    EXPECT_EQ(textureMismatches, 0);
    application.Shutdown();
}

// Creates Start/WindowPixels.<test>/0 for "Plain" and /1 for "AdvancedInit".
INSTANTIATE_TEST_SUITE_P(Start, WindowPixels, ::testing::Values("Plain", "AdvancedInit"));

// Empty subclass: the test gets a suite name of its own while reusing the keeper and GrabWindow.
class WindowSublayer : public WindowPixels { };

// The page's sublayer, blended with multiply at its opacity as one layer.
TEST_F(WindowSublayer, TheSublayerMultipliesWhatIsBelowIt)
{
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    desktop::SdlDesktop sdl;
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
    const CommandLineOptions options = PlayerOptions(
        {"--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height", std::to_string(Height)});
    WinDesktopApplication application(sdl, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    // ExpectTheSublayer takes no frame count, so two frames are enough here.
    for (int frame = 0; frame < 2; ++frame)
        application.Update();
    mirzel::ProcessGLLoader().Functions().glFinish();
    const std::vector<Rgb> window = GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
    pagepixels::ExpectTheSublayer(window);
    application.Shutdown();
}

// Linear colours: the view holds linear light (sRGB storage with
// "--linear", float with "--hdr scrgb"), and the window shows it as the
// Direct3D 11 renderer does (its gamma shader, or the system's encoding of
// a scRGB back buffer): the page's colours within 2, its dark text's ink
// within 12, the multiply sublayer blended in linear light.
struct LinearCase {
    // Passed to SCOPED_TRACE, so each failure names its case.
    const char* Name;
    // Appended after the common options.
    std::vector<std::string> Arguments;
    // Tells pagepixels how to turn the page's colours into the colours expected in the window.
    pagepixels::Transfer Transfer;
};

// Each case gets a full start, update, grab and shutdown, with its own SdlDesktop and window.
class WindowLinearColours : public WindowPixels {
protected:
    void Check(const LinearCase& linear)
    {
        // Both cases run inside one test, so this tag is what tells their failures apart.
        SCOPED_TRACE(linear.Name);
        // An ASSERT failure in this helper returns only from Check. The loop in the test then goes
        // on to the next case.
        desktop::SdlDesktop sdl;
        const char* driver = SDL_GetCurrentVideoDriver();
        ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
        std::vector<std::string> arguments{
            "--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height", std::to_string(Height)};
        // Case arguments go after the shared ones, so "--hdr scrgb" reaches the parser as an
        // option followed by its value.
        arguments.insert(arguments.end(), linear.Arguments.begin(), linear.Arguments.end());
        const CommandLineOptions options = PlayerOptions(arguments);
        WinDesktopApplication application(sdl, options);
        ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                           options.Width, options.Height, options));
        for (int frame = 0; frame < 3; ++frame)
            application.Update();
        mirzel::ProcessGLLoader().Functions().glFinish();
        const std::vector<Rgb> window =
            GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
        // Both checks receive the case's Transfer, so one page description serves the linear and
        // the encoded output.
        pagepixels::ExpectThePage(window, application.FramesStarted(), linear.Transfer);
        pagepixels::ExpectTheSublayer(window, linear.Transfer);
        application.Shutdown();
    }
};

TEST_F(WindowLinearColours, AreShownAsDirect3D11ShowsThem)
{
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    // "--linear" is checked with LinearPower and "--hdr scrgb" with LinearEncoded.
    const LinearCase cases[] = {
        {"linear", {"--linear"}, pagepixels::Transfer::LinearPower},
        {"scRGB", {"--hdr", "scrgb"}, pagepixels::Transfer::LinearEncoded},
    };
    for (const LinearCase& linear : cases)
        Check(linear);
}

// Two views draw the page through MirzelCore, each its own scene sharing
// the scratch textures: every frame finds its atlas places without an
// assertion, and the current view's window shows the page.
TEST_F(WindowPixels, TwoViewsShareTheScratchTexturesWithoutAssertions)
{
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    desktop::SdlDesktop sdl;
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
    // Two views with --advanced-init. The target count is asserted first, so the log check below
    // concerns a two-view run.
    const CommandLineOptions options =
        PlayerOptions({"--vsync", "0", "--no-mtrender", "--view-count", "2", "--advanced-init", "--width",
                       std::to_string(Width), "--height", std::to_string(Height)});
    {
        // The application lives in an inner block so it is destroyed before TestApp.log is read.
        WinDesktopApplication application(sdl, options);
        ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                           options.Width, options.Height, options));
        ASSERT_EQ(application.ViewTargets().size(), 2u);
        // Six updates let both views draw several frames, each one a chance for an atlas
        // assertion.
        for (int frame = 0; frame < 6; ++frame)
            application.Update();
        mirzel::ProcessGLLoader().Functions().glFinish();
        const std::vector<Rgb> window =
            GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
        pagepixels::ExpectThePage(window, application.FramesStarted());
        application.Shutdown();
    }
    // The log is read from the working directory. A missing file fails the test instead of passing
    // with zero lines.
    std::ifstream log("TestApp.log");
    ASSERT_TRUE(log.is_open());
    int assertions = 0;
    for (std::string line; std::getline(log, line);) {
        // Same capped reporting as above: all matching lines are counted, only the first three are
        // shown.
        if (line.find("Assert failure") != std::string::npos && assertions++ < 3)
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(assertions, 0);
}

// The engine host loads the test plug-in that turns the view texture off.
class ViewTextureOffApplication : public WinDesktopApplication {
public:
    using WinDesktopApplication::WinDesktopApplication;
    // Keeps the base class's engine host and changes only its overrides folder, to <program
    // folder>/overrides/full, before handing it back.
    std::unique_ptr<engine::VelmorApplication> CreateEngineApplication() override
    {
        std::unique_ptr<engine::VelmorApplication> host = WinDesktopApplication::CreateEngineApplication();
        host->SetOverridesFolder(plugin::JoinPath(plugin::JoinPath(plugin::ProgramFolder(), "overrides"), "full"));
        return host;
    }
};

class WindowBackground : public WindowPixels { };

// With the view texture off, every window pixel, the frame square included, must show the user
// background within 2 per channel.
TEST_F(WindowBackground, TheUserBackgroundFillsTheWindowWhenTheViewTextureIsOff)
{
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    desktop::SdlDesktop sdl;
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
    // TempFolder provides the directory that background.ppm is written into.
    TempFolder folder;
    // A binary PPM header: type P6, 2 by 2 pixels, maximum value 255. Four raw RGB triples follow,
    // 12 bytes in all.
    std::string pixmap = "P6\n2 2\n255\n";
    for (int i = 0; i < 4; ++i)
        pixmap += "\xc8\x28\x5a"; // 200 40 90
    const std::string path = folder.Write("background.ppm", pixmap).string();
    const CommandLineOptions options =
        PlayerOptions({"--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height",
                       std::to_string(Height), "--user-background", path});
    // The subclass makes the engine host load the overrides plug-in; the options are the same as
    // in the other tests plus --user-background.
    ViewTextureOffApplication application(sdl, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    for (int frame = 0; frame < 3; ++frame)
        application.Update();
    mirzel::ProcessGLLoader().Functions().glFinish();
    const std::vector<Rgb> window = GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
    ASSERT_EQ(window.size(), size_t{Width} * Height);
    int mismatches = 0;
    // The flat index is turned back into x,y for the report. For example, at = Width + 3 prints
    // 3,1.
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
    // display or the file is missing (reported). With `page`, also view 0's
    // render target read back after the frame that wrote the file.
    std::vector<char> CaptureWithKey(uint32_t key, SDL_Keymod modifiers, const std::string& prefix,
                                     const std::string& extension, std::vector<uint8_t>* page = nullptr)
    {
        // The platform factory is set before the DISPLAY check; with no display the function
        // returns empty, and its callers skip the test before calling it.
        SetWindowRendererFactory(&PlatformWindowRendererFactory());
        if (!std::getenv("DISPLAY"))
            return {};
        desktop::SdlDesktop sdl;
        const char* driver = SDL_GetCurrentVideoDriver();
        // EXPECT rather than ASSERT, because ASSERT_* can only return from a void function and
        // this one returns the bytes.
        EXPECT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
        // rfind(prefix, 0) == 0 is a starts-with test on each file name in the working directory.
        // The lambda is called again at each point below, so it always sees the current files.
        const auto takeCaptures = [&] {
            std::vector<std::filesystem::path> found;
            for (const auto& entry : std::filesystem::directory_iterator("."))
                if (entry.path().filename().string().rfind(prefix, 0) == 0)
                    found.push_back(entry.path());
            return found;
        };
        // Removes matching files left from earlier runs, so the count after shutdown covers only
        // this run.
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
        // One frame is drawn before the key press, so there is a frame already running when the
        // key arrives.
        application.Update();
        // The modifier state is held only while the KeyDown message is handled, then cleared so
        // later frames and later cases run without it.
        SDL_SetModState(modifiers);
        // F1 + key - 1 counts on the function keys being consecutive. For example, key 8 gives F1
        // + 7, which is F8.
        application.WindowProc({application.Window(), desktop::MessageId::KeyDown,
                                static_cast<uint64_t>(desktop::VirtualKey::F1 + key - 1), 0});
        SDL_SetModState(KMOD_NONE);
        // Handling the key must not write the file itself; the write belongs to a later frame.
        EXPECT_TRUE(takeCaptures().empty()) << "written by the next frame";
        // When page is given, it is read once, after the first of the two frames at whose end a
        // capture file exists. The empty() check stops a second read.
        for (int frame = 0; frame < 2; ++frame) {
            application.Update();
            if (page && page->empty() && !takeCaptures().empty())
                application.WindowRenderer()->ReadTexture(application.ViewTargets()[0].RenderTarget, *page);
        }
        application.Shutdown();

        // Exactly one matching file must exist after shutdown. Zero files or extra files both fail
        // the check and return empty bytes.
        const std::vector<std::filesystem::path> captures = takeCaptures();
        EXPECT_EQ(captures.size(), 1u);
        if (captures.size() != 1)
            return {};
        EXPECT_EQ(captures[0].extension(), extension);
        std::ifstream file(captures[0], std::ios::binary);
        // Reads the whole file as raw bytes through stream iterators.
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
    // The first four bytes are the magic and byte 4 is the version. Three uint32 values follow
    // from offset 5: platform, width and height.
    EXPECT_EQ(std::string(bytes.data(), 4), "BUFF");
    uint32_t header[4];
    // memcpy avoids an unaligned read at offset 5. The values are taken in host byte order.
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
    // The three counts are read from fixed offsets 53, 77 and 89, and each must be nonzero.
    std::memcpy(&buffers, bytes.data() + 53, 4);
    std::memcpy(&shaders, bytes.data() + 77, 4);
    std::memcpy(&typefaces, bytes.data() + 89, 4);
    EXPECT_GT(buffers, 0u);
    EXPECT_GT(shaders, 0u) << "the page draws gradients";
    EXPECT_GT(typefaces, 0u) << "and text";
}

// A capture written by a developer key replays, in a library of its own on a
// headless context, to the page's own pixels: the frame read back from the
// view's target after the frame that wrote it. Masked captures (Ctrl or
// Shift with F4) keep every pixel outside the page's images and change the
// images.
struct KeyReplay {
    // Shown by SCOPED_TRACE for the case.
    const char* Name;
    // Function key number, turned into F1 + Key - 1 by CaptureWithKey.
    uint32_t Key;
    SDL_Keymod Modifiers;
    const char* Prefix;
    const char* Extension;
    // Pixels near the page's images must differ after replay, and every other pixel must match.
    bool Masked;
};

// Four cases: plain F4, F4 with Ctrl, F4 with Shift, and Ctrl+F8 backend buffers. Only the Ctrl
// and Shift F4 cases are masked.
constexpr KeyReplay KeyReplays[] = {
    {"F4", 4, KMOD_NONE, "CapturedFrame-", ".rend", false},
    {"Ctrl+F4", 4, KMOD_LCTRL, "CapturedFrame-", ".rend", true},
    {"Shift+F4", 4, KMOD_LSHIFT, "CapturedFrame-", ".rend", true},
    {"Ctrl+F8", 8, KMOD_LCTRL, "BackendCapturedBuffers-", ".buff", false},
};

class WindowCaptureReplays : public WindowCaptures {
protected:
    // Within a pixel of one of the page's images (filtering reaches that far).
    static bool InPageImage(uint32_t x, uint32_t y)
    {
        // Each image rectangle is widened by one pixel on every side. With X = 10 and Width = 20,
        // pixels x = 9 through 31 count.
        for (const page::Shape& shape : page::Shapes) {
            if (shape.Kind == page::ShapeKind::Image && float(x) + 1.0f >= shape.X &&
                float(x) <= shape.X + shape.Width + 1.0f && float(y) + 1.0f >= shape.Y &&
                float(y) <= shape.Y + shape.Height + 1.0f)
                return true;
        }
        return false;
    }
};

TEST_F(WindowCaptureReplays, EachKeysFileReplaysToThePage)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    // Each case is a full player start and capture. An ASSERT failure ends the whole test at the
    // first case that fails.
    for (const KeyReplay& given : KeyReplays) {
        SCOPED_TRACE(given.Name);
        std::vector<uint8_t> drawn;
        const std::vector<char> bytes =
            CaptureWithKey(given.Key, given.Modifiers, given.Prefix, given.Extension, &drawn);
        ASSERT_FALSE(bytes.empty());
        // The page is only read back when a capture file appeared during the two frames, so a size
        // of zero means no file was written in time.
        ASSERT_EQ(drawn.size(), size_t{Width} * Height * 4) << "the page was not read back";
        // The page's background shows, so that equal pixels mean something.
        EXPECT_TRUE(Within(Rgb{drawn[8], drawn[9], drawn[10]},
                           Rgb{page::Background.R, page::Background.G, page::Background.B}, 2))
            << "no page at 2,0";
        std::string problem;
        const std::vector<uint8_t> replayed =
            playertest::ReplayCaptureHeadless(bytes, std::string(given.Extension) == ".buff", Width, Height, problem);
        ASSERT_EQ(replayed.size(), drawn.size()) << problem;

        int mismatches = 0;
        int maskedChanged = 0;
        for (uint32_t y = 0; y < Height; ++y) {
            for (uint32_t x = 0; x < Width; ++x) {
                const size_t at = (size_t(y) * Width + x) * 4;
                // The difference is the largest absolute gap over all four channels, the fourth
                // included.
                int difference = 0;
                for (int c = 0; c < 4; ++c)
                    difference = std::max(difference, std::abs(int(replayed[at + c]) - int(drawn[at + c])));
                // Masked cases leave pixels near the images out of the match. They count a pixel
                // as changed only when it differs by more than 8.
                if (given.Masked && InPageImage(x, y)) {
                    maskedChanged += difference > 8;
                    continue;
                }
                // All other pixels must match within 1; the first eight mismatches are reported.
                if (difference > 1 && mismatches++ < 8)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": replayed " << int(replayed[at]) << " "
                                  << int(replayed[at + 1]) << " " << int(replayed[at + 2]) << " "
                                  << int(replayed[at + 3]) << ", drawn " << int(drawn[at]) << " "
                                  << int(drawn[at + 1]) << " " << int(drawn[at + 2]) << " " << int(drawn[at + 3]);
            }
        }
        EXPECT_EQ(mismatches, 0);
        if (given.Masked) {
            EXPECT_GT(maskedChanged, 0) << "the page's images are not masked";
        }
    }
}

class WindowPageCaptures : public WindowPixels { };

// A page capture started with the player (--start-page-capture) and written
// by Ctrl+F10 shows, loaded at the next start (--pcap), in place of the
// engine's own page: the frame it captured, whatever frame the view is at.
// Bytes that are no capture leave the view drawing its own page.
TEST_F(WindowPageCaptures, APageCaptureLoadedAtStartShowsTheCapturedFrame)
{
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    desktop::SdlDesktop sdl;
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(driver && std::string(driver) == "x11") << "the X display did not open";
    std::error_code ignored;
    // The error_code overload means a missing PageCaptures folder raises no exception.
    std::filesystem::remove_all("PageCaptures", ignored);
    // Builds the shared options plus extra arguments, so each start below differs only in its
    // extras.
    const auto options = [](std::vector<std::string> more) {
        std::vector<std::string> arguments{
            "--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height", std::to_string(Height)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return PlayerOptions(arguments);
    };

    // The capture is kept at the first frame painted; until then Ctrl+F10
    // writes the stand-in's canned bytes.
    std::string capture;
    // Holds FramesStarted as it was at the last Ctrl+F10 press, which is the frame the kept
    // capture holds.
    uint32_t capturedFrames = 0;
    {
        const CommandLineOptions start = options({"--start-page-capture"});
        WinDesktopApplication application(sdl, start);
        ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                           start.Width, start.Height, start));
        // A file of more than 5 bytes counts as a real capture. Ctrl+F10 is pressed after each of
        // up to three frames until one appears.
        for (int frame = 0; frame < 3 && capture.size() <= 5; ++frame) {
            application.Update();
            capturedFrames = application.FramesStarted();
            SDL_SetModState(KMOD_LCTRL);
            // F1 + 9 is F10.
            application.WindowProc({application.Window(), desktop::MessageId::KeyDown,
                                    static_cast<uint64_t>(desktop::VirtualKey::F1 + 9), 0});
            SDL_SetModState(KMOD_NONE);
            // Each file is read and then deleted. The last one read is kept, and the next press
            // finds an empty folder.
            for (const auto& entry : std::filesystem::directory_iterator("PageCaptures")) {
                std::ifstream file(entry.path(), std::ios::binary);
                capture.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
                std::filesystem::remove(entry.path());
            }
        }
        application.Shutdown();
    }
    ASSERT_GT(capture.size(), 5u) << "no frame was captured";
    // Fewer than 3 captured frames keeps the replayed frame square apart from the later frames a
    // six-frame run reaches.
    ASSERT_LT(capturedFrames, 3u) << "the replay could not be told from the live page";
    {
        // The stream closes at the end of the block, so the whole file is on disk before the
        // player opens it.
        std::ofstream file("loaded.pcap", std::ios::binary);
        file << capture;
    }
    {
        std::ofstream file("garbage.pcap", std::ios::binary);
        file << "no capture at all";
    }

    // The same start runs twice: once with the real capture and once with bytes that are no
    // capture.
    for (const char* loaded : {"loaded.pcap", "garbage.pcap"}) {
        SCOPED_TRACE(loaded);
        velmor::standin::Reset();
        // Removes the log so the refusal count below sees only this start's lines.
        std::remove("TestApp.log");
        const CommandLineOptions start = options({"--pcap", loaded});
        {
            WinDesktopApplication application(sdl, start);
            ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                               start.Width, start.Height, start));
            for (int frame = 0; frame < 6; ++frame)
                application.Update();
            mirzel::ProcessGLLoader().Functions().glFinish();
            const std::vector<Rgb> window =
                GrabWindow(static_cast<SDL_Window*>(sdl.NativeWindowHandle(application.Window())));
            ASSERT_EQ(window.size(), size_t{Width} * Height);
            // Only the real capture is expected to show the captured frame; the garbage file
            // leaves the live page.
            const bool replayed = std::string(loaded) == "loaded.pcap";
            // The frame square tells the captured frame from the later, live ones.
            pagepixels::ExpectThePage(window, replayed ? capturedFrames : application.FramesStarted());
            // The pixel at x = 280, y = 90, index 90 * Width + 280.
            const Rgb square = window[size_t{90} * Width + 280];
            bool capturedColour = false;
            // capturedColour is true when the square matches any frame colour from 1 through
            // capturedFrames within 2. That must hold for the replay and must not hold for the
            // live page.
            for (uint32_t frame = 1; frame <= capturedFrames; ++frame) {
                const page::PageColor colour = page::FrameSquareColor(frame);
                capturedColour = capturedColour || Within(square, Rgb{colour.R, colour.G, colour.B}, 2);
            }
            EXPECT_EQ(capturedColour, replayed) << square.R << " " << square.G << " " << square.B;
            application.Shutdown();
        }
        const std::vector<std::string> lines = ReadLines("TestApp.log");
        // Counts log lines with the refusal message: exactly one for the garbage file and none for
        // the real capture.
        const size_t refusals =
            static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("The loaded page capture cannot be replayed; the view draws its own page") !=
                       std::string::npos;
            }));
        EXPECT_EQ(refusals, std::string(loaded) == "garbage.pcap" ? 1u : 0u);
    }
}

} // namespace
