/*
 * Drive the Win32 desktop layer and the player application built on it: window classes and main
 * windows, the message pump, the clock and gamepad slots, then whole player runs through the
 * OpenGL and Direct3D 11 window renderers whose read-back pixels are judged against the page
 * table. Window procedures are plain function pointers, so they record what reached them in the
 * module-level vectors s_Received and s_Reached, which the fixture clears before each test.
 * Win32PlayerInputTest keeps one initialized player window and alternates draining messages with
 * Update until a condition holds, which input, drop and console tests rely on. The program's icon
 * resource and the wide command line parser are checked without a window.
 */
#include "application/WindowRendererFactory.h"
#include "desktop/win32/WideCommandLine.h"
#include "desktop/win32/Win32ConsoleEvents.h"
#include "desktop/win32/Win32Desktop.h"
#include "engine/VelmorApplication.h"
#include "gl/GLLoader.h"
#include "renderers/d3d11/win32/RendererDX11.h"
#include "renderers/gl/RendererGL.h"
#include "support/PagePixels.h"
#include "support/PlayerTesting.h"

#include <velmor/DemonstrationPage.h>

#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace app;

namespace {

using velmor::standin::Operation;

// Close and destroy messages seen by RecordingProcedure, in arrival order.
std::vector<desktop::Message> s_Received;

// Records close and destroy, then leaves every message to the layer's default procedure, whose
// handling of a close destroys the window and so produces the destroy recorded second.
int64_t RecordingProcedure(desktop::Desktop& desktop, const desktop::Message& message)
{
    if (message.Id == WM_CLOSE || message.Id == WM_DESTROY)
        s_Received.push_back(message);
    return desktop.DefaultWindowProc(message);
}

// A message in the application range, so no system procedure gives it a meaning of its own.
constexpr UINT Ping = WM_APP + 1;

// Which layer and which registered procedure received a Ping; PrintTo lets gtest print a
// mismatching list readably.
struct Reached {
    desktop::Desktop* Layer;
    int Procedure;
    bool operator==(const Reached&) const = default;
    friend void PrintTo(const Reached& reached, std::ostream* out)
    {
        *out << "{layer " << reached.Layer << ", procedure " << reached.Procedure << "}";
    }
};
std::vector<Reached> s_Reached;

// Each value of Which is a distinct function, so the same template can be registered as three
// different procedures and tell them apart.
template <int Which>
int64_t PingRecorder(desktop::Desktop& desktop, const desktop::Message& message)
{
    if (message.Id == Ping)
        s_Reached.push_back({&desktop, Which});
    return desktop.DefaultWindowProc(message);
}

class Win32DesktopTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        // Cleared after the base SetUp so each test starts with empty records.
        s_Received.clear();
        s_Reached.clear();
    }
};

std::wstring WindowText(HWND window)
{
    // 512 wide characters; a longer title comes back cut, ending at the first zero.
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

// The pixel size of an icon's colour image, {0, 0} for none.
std::pair<LONG, LONG> IconSize(HICON icon)
{
    ICONINFO info = {};
    // GetIconInfo hands over a copy of the colour and mask bitmaps, which are deleted here; an
    // icon without a colour bitmap leaves the BITMAP zeroed, giving {0, 0}.
    if (!icon || !::GetIconInfo(icon, &info))
        return {0, 0};
    BITMAP bitmap = {};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, bitmap.bmHeight};
}

TEST_F(Win32DesktopTest, MakesAWindowOfTheRegisteredClassWithTheClientSizeAsked)
{
    desktop::Win32Desktop win32;
    ASSERT_TRUE(win32.RegisterWindowClass("player_test_class", RecordingProcedure));
    // Registering a class name already registered in this layer still succeeds.
    ASSERT_TRUE(win32.RegisterWindowClass("player_test_class", RecordingProcedure)); // already registered
    auto window =
        static_cast<HWND>(win32.CreateMainWindow({"player_test_class", "T\xc3\xa9st", false, 250, 250, 640, 480}));
    ASSERT_NE(window, nullptr);
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    EXPECT_EQ(std::wstring(className), L"player_test_class");
    EXPECT_EQ(WindowText(window), L"T\u00e9st");
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);

    int data = 0;
    win32.SetWindowUserData(window, &data);
    EXPECT_EQ(win32.GetWindowUserData(window), &data);
    win32.SetWindowTitle(window, "Velmor");
    EXPECT_EQ(WindowText(window), L"Velmor");
}

TEST_F(Win32DesktopTest, EachWindowKeepsTheLayerAndProcedureItWasMadeWith)
{
    desktop::Win32Desktop first;
    ASSERT_TRUE(first.RegisterWindowClass("player_test_first", PingRecorder<1>));
    auto kept = static_cast<HWND>(first.CreateMainWindow({"player_test_first", "1", false, 0, 0, 64, 64}));
    ASSERT_NE(kept, nullptr);
    {
        desktop::Win32Desktop second;
        // The first layer's class is not usable from the second layer until the second registers
        // it itself.
        EXPECT_EQ(second.CreateMainWindow({"player_test_first", "x", false, 0, 0, 64, 64}), nullptr); // not its class
        ASSERT_TRUE(second.RegisterWindowClass("player_test_second", PingRecorder<2>));
        // The same class, with a procedure of its own in this layer.
        ASSERT_TRUE(second.RegisterWindowClass("player_test_first", PingRecorder<3>));
        auto other = static_cast<HWND>(second.CreateMainWindow({"player_test_second", "2", false, 0, 0, 64, 64}));
        auto sameClass = static_cast<HWND>(second.CreateMainWindow({"player_test_first", "3", false, 0, 0, 64, 64}));
        ASSERT_NE(other, nullptr);
        ASSERT_NE(sameClass, nullptr);
        ::SendMessageW(kept, Ping, 0, 0);
        ::SendMessageW(other, Ping, 0, 0);
        ::SendMessageW(sameClass, Ping, 0, 0);
        EXPECT_EQ(s_Reached, (std::vector<Reached>{{&first, 1}, {&second, 2}, {&second, 3}}));
    }
    // The second layer and its windows are gone; the first layer's window still reaches its procedure.
    s_Reached.clear();
    ASSERT_TRUE(::IsWindow(kept));
    ::SendMessageW(kept, Ping, 0, 0);
    EXPECT_EQ(s_Reached, (std::vector<Reached>{{&first, 1}}));
}

TEST_F(Win32DesktopTest, CloseThroughTheDefaultProcedureDestroysTheWindowAndQuitFollows)
{
    desktop::Win32Desktop win32;
    ASSERT_TRUE(win32.RegisterWindowClass("player_test_class", RecordingProcedure));
    auto window = static_cast<HWND>(win32.CreateMainWindow({"player_test_class", "T", false, 0, 0, 100, 100}));
    ASSERT_NE(window, nullptr);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    desktop::Message message;
    ASSERT_TRUE(win32.PeekAndRemoveMessage(message));
    EXPECT_EQ(message.Id, desktop::MessageId::Close);
    // The recorded close followed by a destroy shows the default procedure destroyed the window
    // during this dispatch.
    win32.TranslateAndDispatch(message);
    ASSERT_EQ(s_Received.size(), 2u);
    EXPECT_EQ(s_Received[0].Id, desktop::MessageId::Close);
    EXPECT_EQ(s_Received[1].Id, desktop::MessageId::Destroy);
    EXPECT_FALSE(::IsWindow(window));

    // The exit code 7 comes back in the quit message's WParam.
    win32.PostQuitMessage(7);
    ASSERT_TRUE(win32.PeekAndRemoveMessage(message));
    EXPECT_EQ(message.Id, desktop::MessageId::Quit);
    EXPECT_EQ(message.WParam, 7u);
}

TEST_F(Win32DesktopTest, ThePlayerWindowPumpsMessagesRunsFramesAndEndsOnClose)
{
    desktop::Win32Desktop win32;
    const CommandLineOptions options = PlayerOptions({"--no-console"});
    WinDesktopApplication application(win32, options);
    ASSERT_TRUE(application.Initialize(SW_SHOWNORMAL, PlayerWindowClassName, PlayerWindowTitle, options.Width,
                                       options.Height, options));
    auto window = static_cast<HWND>(application.Window());
    ASSERT_TRUE(::IsWindow(window));
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    EXPECT_EQ(std::wstring(className), L"velmor_player_window");
    // rfind with position 0 only matches at the start, so this checks the title's prefix.
    EXPECT_EQ(WindowText(window).rfind(L"Velmor OpenGL Dt (Frame): ", 0), 0u);
    // The program's icon 101 (linked into this test as into the player), at both sizes.
    const auto small = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
    const auto big = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    EXPECT_EQ(IconSize(small), (std::pair<LONG, LONG>{32, 32}));
    EXPECT_EQ(IconSize(big), (std::pair<LONG, LONG>{64, 64}));

    for (int frame = 0; frame < 5; ++frame)
        application.Update();
    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
    // Run pumps until the posted close ended the player.
    application.Run();

    EXPECT_TRUE(application.IsShutDown());
    EXPECT_FALSE(::IsWindow(window));
    // At least one advance for each of the five Updates above.
    EXPECT_GE(CountCalls(Operation::SystemAdvance), 5u);
    EXPECT_EQ(CountCalls(Operation::LibraryUninitialize), 1u);
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(Win32DesktopTest, AWholeRunWithAFrameLimitExitsWithZero)
{
    desktop::Win32Desktop win32;
    CommandLineOptions options = StartupOptions();
    options.ShowConsole = false;
    // The fourth frame sees the limit reached and ends the run, hence four advances below.
    options.FramesToRun = 3;
    EXPECT_EQ(RunPlayer(win32, options, SW_SHOWNORMAL), 0);
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 4u);
}

// The OpenGL window renderer over WGL, with its back end and the stand-in:
// a frame limit of 30 ends the run after frame 30 (the 31st, which sees the
// limit reached), every started frame presented.
TEST_F(Win32DesktopTest, AnOpenGLRunOfThirtyFramesPresentsThemAll)
{
    // Makes the real platform renderers, so the OpenGL one over WGL is chosen.
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    desktop::Win32Desktop win32;
    const CommandLineOptions options =
        PlayerOptions({"--renderer", "opengl", "--frames-to-run", "30", "--vsync", "0", "--no-console"});
    WinDesktopApplication application(win32, options);
    ASSERT_TRUE(application.Initialize(SW_SHOWNORMAL, PlayerWindowClassName, PlayerWindowTitle, options.Width,
                                       options.Height, options));
    ASSERT_NE(dynamic_cast<openglb::RendererGL*>(application.WindowRenderer()), nullptr);
    ASSERT_NE(application.Backend(), nullptr);
    application.Run();
    EXPECT_TRUE(application.IsShutDown());
    // 30 frames plus the 31st that sees the limit, every one presented.
    EXPECT_EQ(application.FramesStarted(), 31u);
    EXPECT_EQ(application.FramesPresented(), 31u);
    EXPECT_TRUE(ProtocolErrors().empty());
}

// Kind 0 end to end: the page drawn by MirzelCore through the Direct3D 11
// back end into view 0's texture, read back from it and checked as the
// OpenGL window's pixels are on Linux (the same page table, within 2).
TEST_F(Win32DesktopTest, Direct3D11DrawsThePageIntoTheViewTexture)
{
    namespace page = velmor::standin::page;
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    desktop::Win32Desktop win32;
    const CommandLineOptions options =
        PlayerOptions({"--advanced-init", "--vsync", "0", "--no-mtrender", "--no-console", "--width",
                       std::to_string(page::Width), "--height", std::to_string(page::Height)});
    WinDesktopApplication application(win32, options);
    ASSERT_TRUE(application.Initialize(SW_SHOWNORMAL, PlayerWindowClassName, PlayerWindowTitle, options.Width,
                                       options.Height, options));
    IRenderer& renderer = *application.WindowRenderer();
    // No "--renderer" is given here, and the renderer made is the Direct3D 11 one.
    ASSERT_NE(dynamic_cast<dx11b::RendererDX11*>(&renderer), nullptr);
    ASSERT_EQ(application.ViewTargets().size(), 1u);
    for (int frame = 0; frame < 3; ++frame)
        application.Update();

    std::vector<uint8_t> composed;
    renderer.ReadTexture(application.ViewTargets()[0].Composed, composed);
    // Four bytes per texel over the whole page size.
    ASSERT_EQ(composed.size(), size_t{page::Width} * page::Height * 4);
    std::vector<pagepixels::Rgb> window;
    // Each texel is reduced to its colour over the clear colour before the page table check.
    for (size_t at = 0; at < composed.size(); at += 4)
        window.push_back(pagepixels::OverClearColour(&composed[at]));
    pagepixels::ExpectThePage(window, application.FramesStarted());
    pagepixels::ExpectTheSublayer(window);
    application.Shutdown();
    EXPECT_TRUE(ProtocolErrors().empty());
}

// The built player.exe carries icon group 101 with a 32-bit image of each
// size the window asks for: opaque in the middle, transparent in the corner.
TEST(PlayerProgramIcon, TheProgramHoldsIcon101AtBothSizes)
{
    HMODULE program =
        ::LoadLibraryExA(PLAYER_TEST_PROGRAM, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr) << PLAYER_TEST_PROGRAM;
    // LOAD_LIBRARY_AS_DATAFILE maps the program for its resources only, without running any of its
    // code.
    HRSRC group = ::FindResourceW(program, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(program, group)));
    ASSERT_NE(directory, nullptr);
    for (const int size : {32, 64}) {
        const int id = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
        // LookupIconIdFromDirectoryEx picks, from the group's directory, the image that best fits
        // the asked square size; its id then names an RT_ICON resource.
        HRSRC image = ::FindResourceW(program, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)); // RT_ICON
        ASSERT_NE(image, nullptr) << size;
        const DWORD bytes = ::SizeofResource(program, image);
        const auto* header = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(program, image)));
        // Room for the 40-byte BITMAPINFOHEADER and a 32-bit colour image, e.g. 40 + 32 × 32 × 4 =
        // 4136 bytes at size 32.
        ASSERT_GE(bytes, sizeof(BITMAPINFOHEADER) + static_cast<DWORD>(size * size * 4)) << size;
        EXPECT_EQ(header->biWidth, size);
        EXPECT_EQ(header->biHeight, 2 * size); // colour rows, then the mask
        EXPECT_EQ(header->biBitCount, 32);
        const auto* pixels = reinterpret_cast<const uint32_t*>(header + 1);
        // The first stored pixel is a corner of the image, its alpha in the top byte.
        EXPECT_EQ(pixels[0] >> 24, 0u) << size;
        // The middle pixel, e.g. at size 32 index 16 × 32 + 16 = 528, must be fully opaque.
        EXPECT_EQ(pixels[(size / 2) * size + size / 2] >> 24, 0xFFu) << size;
        // Loading icon 101 at each size must yield a colour image of exactly that size.
        HANDLE loaded = ::LoadImageW(program, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0);
        EXPECT_EQ(IconSize(static_cast<HICON>(loaded)), (std::pair<LONG, LONG>{size, size}));
        ::DestroyIcon(static_cast<HICON>(loaded));
    }
    ::FreeLibrary(program);
}

// Linear colours ("--linear": sRGB view textures; "--hdr scrgb": float
// ones) on both window renderers, checked against the same page table as
// the Direct3D 11 renderer shows it: its gamma shader over the view's
// texels (read back and raised to 1 / 2.2 here), and the OpenGL window's
// back buffer. With "--linear" both show the same window, so the OpenGL one
// is also held to the Direct3D 11 one pixel by pixel.
struct LinearRun {
    const char* Name;
    std::vector<std::string> Arguments;
    // The transfer the page table applies before comparing, matching how the run stores its
    // colours.
    pagepixels::Transfer Transfer;
};

void ExpectTheSameWindow(const std::vector<pagepixels::Rgb>& seen, const std::vector<pagepixels::Rgb>& reference)
{
    ASSERT_EQ(seen.size(), reference.size());
    int mismatches = 0;
    for (size_t at = 0; at < seen.size(); ++at) {
        // Each channel may differ by at most 2.
        if (pagepixels::Within(seen[at], reference[at], 2))
            continue;
        // Only the first 8 mismatches are reported, with x and y from the flat index: at % Width,
        // at / Width.
        if (mismatches++ < 8)
            ADD_FAILURE() << "at " << at % velmor::standin::page::Width << "," << at / velmor::standin::page::Width
                          << ": " << seen[at].R << " " << seen[at].G << " " << seen[at].B << " instead of "
                          << reference[at].R << " " << reference[at].G << " " << reference[at].B;
    }
    EXPECT_EQ(mismatches, 0);
}

// The page's window size, no render thread, `arguments` added.
CommandLineOptions PageOptions(const std::vector<std::string>& arguments)
{
    namespace page = velmor::standin::page;
    std::vector<std::string> all{"--advanced-init", "--vsync", "0", "--no-mtrender", "--no-console", "--width",
                                 std::to_string(page::Width), "--height", std::to_string(page::Height)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // Arguments given later are added after the fixed ones.
    return PlayerOptions(all);
}

// On a failed start it records the failure and returns false, so callers return an empty picture.
bool StartAndDrawThreeFrames(WinDesktopApplication& application, const CommandLineOptions& options)
{
    if (!application.Initialize(SW_SHOWNORMAL, PlayerWindowClassName, PlayerWindowTitle, options.Width,
                                options.Height, options)) {
        ADD_FAILURE() << "no start";
        return false;
    }
    for (int frame = 0; frame < 3; ++frame)
        application.Update();
    return true;
}

std::vector<pagepixels::Rgb> ShownByDirect3D11(const std::vector<std::string>& arguments, uint32_t& frames)
{
    desktop::Win32Desktop win32;
    const CommandLineOptions options = PageOptions(arguments);
    WinDesktopApplication application(win32, options);
    std::vector<pagepixels::Rgb> shown;
    if (!StartAndDrawThreeFrames(application, options))
        return shown;
    // frames is an out value for ExpectThePage, which needs the number of frames started.
    frames = application.FramesStarted();
    std::vector<uint8_t> texels;
    application.WindowRenderer()->ReadTexture(application.ViewTargets()[0].Composed, texels);
    // at + 3 stops before an incomplete texel at the end.
    for (size_t at = 0; at + 3 < texels.size(); at += 4) {
        uint8_t out[4];
        for (int c = 0; c < 4; ++c) {
            const double value = texels[at + c] / 255.0;
            const double decoded =
                c == 3 ? value : value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            // Raised to 1 / 2.2 as the gamma shader does, e.g. texel 128: 0.502 decodes to about
            // 0.216, raised gives about 0.498, stored as 127.
            out[c] = uint8_t(std::lround(std::pow(decoded, 1.0 / 2.2) * 255.0));
        }
        shown.push_back(pagepixels::OverClearColour(out));
    }
    application.Shutdown();
    return shown;
}

std::vector<pagepixels::Rgb> ShownByOpenGL(const std::vector<std::string>& arguments, uint32_t& frames)
{
    namespace page = velmor::standin::page;
    desktop::Win32Desktop win32;
    std::vector<std::string> all{"--renderer", "opengl"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const CommandLineOptions options = PageOptions(all);
    WinDesktopApplication application(win32, options);
    std::vector<pagepixels::Rgb> shown;
    if (!StartAndDrawThreeFrames(application, options))
        return shown;
    frames = application.FramesStarted();
    // The window as Present draws it, read from its back buffer before the
    // swap: GL rows run bottom up.
    IRenderer& renderer = *application.WindowRenderer();
    // Repeats what Present draws, clearing to the application's background and drawing view 0's
    // texture, so the back buffer can be read before any swap.
    renderer.PrepareBackBuffer();
    renderer.ClearBackBuffer(Application::BackgroundColour);
    renderer.DrawTexture(application.ViewTargets()[0].Composed);
    const mirzel::GLFunctions& gl = mirzel::ProcessGLLoader().Functions();
    std::vector<uint8_t> pixels(size_t{page::Width} * page::Height * 4);
    // Packed rows with no padding, so row y starts at y × Width × 4.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, GLsizei(page::Width), GLsizei(page::Height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (uint32_t y = 0; y < page::Height; ++y) {
        // GL row 0 is the bottom: output row y comes from GL row Height − 1 − y, e.g. with 100
        // rows y = 0 reads row 99.
        const uint8_t* row = &pixels[size_t{page::Height - 1 - y} * page::Width * 4];
        for (uint32_t x = 0; x < page::Width; ++x)
            shown.push_back({row[x * 4], row[x * 4 + 1], row[x * 4 + 2]});
    }
    application.Shutdown();
    return shown;
}

TEST_F(Win32DesktopTest, LinearColoursShowAsTheDirect3D11RendererShowsThem)
{
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    uint32_t frames = 0;
    std::vector<pagepixels::Rgb> direct3D11;
    {
        SCOPED_TRACE("Direct3D 11, linear");
        // The Direct3D 11 picture with "--linear" is the reference the OpenGL runs are held to.
        direct3D11 = ShownByDirect3D11({"--linear"}, frames);
        pagepixels::ExpectThePage(direct3D11, frames, pagepixels::Transfer::LinearPower);
        pagepixels::ExpectTheSublayer(direct3D11, pagepixels::Transfer::LinearPower);
    }
    const LinearRun runs[] = {
        {"OpenGL, linear", {"--linear"}, pagepixels::Transfer::LinearPower},
        {"OpenGL, scRGB", {"--hdr", "scrgb"}, pagepixels::Transfer::LinearEncoded},
    };
    for (const LinearRun& run : runs) {
        SCOPED_TRACE(run.Name);
        const std::vector<pagepixels::Rgb> shown = ShownByOpenGL(run.Arguments, frames);
        pagepixels::ExpectThePage(shown, frames, run.Transfer);
        pagepixels::ExpectTheSublayer(shown, run.Transfer);
        // Only the sRGB run shows the same window as Direct3D 11; the scRGB run is judged against
        // the page table alone.
        if (run.Transfer == pagepixels::Transfer::LinearPower)
            ExpectTheSameWindow(shown, direct3D11);
    }
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(Win32DesktopTest, TheClockRisesAndSleepsUntilTheDeadline)
{
    desktop::Win32Desktop win32;
    const uint64_t start = win32.MonotonicNanoseconds();
    // 2,000,000 ns is 2 ms after the first reading.
    win32.SleepUntil(start + 2'000'000);
    EXPECT_GE(win32.MonotonicNanoseconds(), start + 2'000'000);
}

TEST_F(Win32DesktopTest, PadSlotsWithoutAPadReadAsEmptyAndOnlyFourExist)
{
    // XInput answers for its four slots; the test machines have no pad (wine has none), so every read fails.
    desktop::Win32Desktop win32;
    desktop::GamepadReading reading;
    reading.PacketNumber = 9;
    // Slot 4 is past the four that exist: the read fails and leaves the reading untouched, so
    // PacketNumber stays 9.
    EXPECT_FALSE(win32.ReadGamepad(4, reading));
    EXPECT_EQ(reading.PacketNumber, 9u);
    for (uint32_t index = 0; index < 4; ++index)
        EXPECT_FALSE(win32.ReadGamepad(index, reading)) << index;
}

// A player window of 400 x 320 (above its minimum size) on this layer, driven as its loop drives it.
class Win32PlayerInputTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        const CommandLineOptions options =
            PlayerOptions({"--no-console", "--no-mtrender", "--vsync", "0", "--width", "400", "--height", "320"});
        m_Application = std::make_unique<WinDesktopApplication>(m_Win32, options);
        ASSERT_TRUE(m_Application->Initialize(SW_SHOWNORMAL, PlayerWindowClassName, PlayerWindowTitle, options.Width,
                                              options.Height, options));
        m_Window = static_cast<HWND>(m_Application->Window());
        // The view's id is kept so key events can be checked as going to view 0.
        m_ViewId = m_Application->EngineHost()->ViewAt(0)->GetId();
    }

    void TearDown() override
    {
        // SetUp makes the application before asserting its start, so a failed start is still shut
        // down here.
        if (m_Application)
            m_Application->Shutdown();
        // Released before the base TearDown runs.
        m_Application.reset();
        PlayerTest::TearDown();
    }

    // Messages, then a frame, until `done` holds or twenty seconds pass (a
    // busy machine under wine can be slow to deliver input).
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            desktop::Message message;
            while (m_Win32.PeekAndRemoveMessage(message))
                m_Win32.TranslateAndDispatch(message);
            m_Application->Update();
            if (done())
                return true;
            // The 2 ms pause keeps the loop from spinning while the system delivers input.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A last check after the deadline catches a condition met during the final sleep.
        return done();
    }

    desktop::Win32Desktop m_Win32;
    std::unique_ptr<WinDesktopApplication> m_Application;
    HWND m_Window = nullptr;
    uint32_t m_ViewId = 0;
};

INPUT KeyInput(WORD key, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // Flags 0 make a key press; KEYEVENTF_KEYUP makes the release.
    input.ki.dwFlags = flags;
    return input;
}

INPUT MouseInput(DWORD flags, int32_t data = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    // A wheel delta is stored as a DWORD bit pattern, so a negative count such as −3 × WHEEL_DELTA
    // = −360 keeps its sign when read back as signed.
    input.mi.mouseData = static_cast<DWORD>(data);
    return input;
}

std::vector<velmor::MouseEventData> MouseReceived(int type)
{
    std::vector<velmor::MouseEventData> events;
    for (size_t i = 0; i < velmor::standin::MouseEventCount(); ++i) {
        // Keeps the recorded mouse events of one type in their recorded order.
        if (velmor::standin::MouseEventAt(i).Event.Type == type)
            events.push_back(velmor::standin::MouseEventAt(i).Event);
    }
    return events;
}

TEST_F(Win32PlayerInputTest, KeysAndTheMouseSentAsInputReachTheView)
{
    using velmor::KeyEventData;
    using velmor::MouseEventData;
    ::SetForegroundWindow(m_Window);
    ::SetFocus(m_Window);
    // SendInput goes to the foreground window with focus, so the test waits for both before
    // sending input.
    ASSERT_TRUE(RunUntil([&] { return ::GetForegroundWindow() == m_Window && ::GetFocus() == m_Window; }));
    POINT point{40, 30};
    ::ClientToScreen(m_Window, &point);
    ::SetCursorPos(point.x, point.y);
    ASSERT_TRUE(RunUntil([] { return !MouseReceived(MouseEventData::Move).empty(); }))
        << "the pointer's move never reached the view";

    INPUT typing[] = {KeyInput('A', 0), KeyInput('A', KEYEVENTF_KEYUP)};
    ASSERT_EQ(::SendInput(2, typing, sizeof(INPUT)), 2u);
    struct Key {
        int Type;
        int Code;
        bool operator==(const Key&) const = default;
    };
    const auto received = [] {
        std::vector<Key> keys;
        for (size_t i = 0; i < velmor::standin::KeyEventCount(); ++i)
            keys.push_back({velmor::standin::KeyEventAt(i).Event.Type, velmor::standin::KeyEventAt(i).Event.KeyCode});
        return keys;
    };
    // The press reaches the view as a key down of 'A', a character 'a' (no shift held) and a key
    // up of 'A'.
    const std::vector<Key> typed = {{KeyEventData::KeyDown, 'A'}, {KeyEventData::Char, 'a'}, {KeyEventData::KeyUp, 'A'}};
    EXPECT_TRUE(RunUntil([&] { return received() == typed; }));
    ASSERT_GT(velmor::standin::KeyEventCount(), 0u);
    EXPECT_EQ(velmor::standin::KeyEventAt(0).ViewId, m_ViewId);

    INPUT mouse[] = {MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP),
                     MouseInput(MOUSEEVENTF_WHEEL, WHEEL_DELTA), MouseInput(MOUSEEVENTF_WHEEL, -3 * WHEEL_DELTA)};
    ASSERT_EQ(::SendInput(4, mouse, sizeof(INPUT)), 4u);
    // Waiting for both wheel events also covers the button events sent before them.
    EXPECT_TRUE(RunUntil([] { return MouseReceived(MouseEventData::Wheel).size() == 2; }));
    const std::vector<MouseEventData> downs = MouseReceived(MouseEventData::ButtonDown);
    const std::vector<MouseEventData> ups = MouseReceived(MouseEventData::ButtonUp);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(downs[0].Button, MouseEventData::Left);
    EXPECT_EQ(downs[0].X, 40);
    EXPECT_EQ(downs[0].Y, 30);
    EXPECT_EQ(ups[0].Button, MouseEventData::Left);
    const std::vector<MouseEventData> wheels = MouseReceived(MouseEventData::Wheel);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_FLOAT_EQ(wheels[0].WheelY, -40.0f) << "one notch up";
    EXPECT_FLOAT_EQ(wheels[1].WheelY, 40.0f) << "three notches down";
    EXPECT_EQ(wheels[0].X, 40);
    EXPECT_EQ(wheels[0].Y, 30);
}

// A drop as the shell makes it: the file list after a DROPFILES header.
HGLOBAL BuildDrop(const std::vector<std::wstring>& files)
{
    // One extra character for the zero that ends the whole list, plus each name and its own zero,
    // e.g. one 24-character path needs 26.
    size_t characters = 1;
    for (const std::wstring& file : files)
        characters += file.size() + 1;
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    for (const std::wstring& file : files) {
        // Only the characters are copied; GMEM_ZEROINIT already left the zeros that end each name
        // and the list.
        std::copy(file.begin(), file.end(), at);
        at += file.size() + 1;
    }
    ::GlobalUnlock(memory);
    return memory;
}

TEST_F(Win32PlayerInputTest, APostedDropLoadsThePageFromItsOwnFolder)
{
    using velmor::standin::Call;
    const auto loads = [] {
        std::vector<std::string> urls;
        for (const Call& call : Calls(Operation::ViewLoadURL))
            urls.push_back(call.Text);
        return urls;
    };
    const size_t before = loads().size();
    ASSERT_TRUE(::PostMessageW(m_Window, WM_DROPFILES, reinterpret_cast<WPARAM>(BuildDrop({L"C:\\ui\\menu\\p\u00e4ge.html"})), 0));
    ASSERT_TRUE(RunUntil([&] { return loads().size() == before + 1; }));
    // The page loads by its file name in UTF-8 under the "./" root, while its folder, with forward
    // slashes and a final slash, becomes the file handler's root.
    EXPECT_EQ(loads().back(), "tolq://./p\xc3\xa4ge.html");
    EXPECT_EQ(m_Application->FileResourceHandler().RootPath(), "C:/ui/menu/");

    // Two files are refused: nothing more loads.
    ASSERT_TRUE(::PostMessageW(m_Window, WM_DROPFILES,
                               reinterpret_cast<WPARAM>(BuildDrop({L"C:\\ui\\a.html", L"C:\\ui\\b.html"})), 0));
    int frames = 0;
    // Three frames are given for a load that must not come.
    RunUntil([&] { return ++frames == 3; });
    EXPECT_EQ(loads().size(), before + 1);
}

// The system calls the console's handler on a thread of its own and ends the
// process when it returns: for close, log-off and shutdown the handler holds
// that back until the player's shutdown finished; other events, and events
// after the console went, keep the system's handling.
TEST(Win32ConsoleEvents, CloseLogOffAndShutdownWaitForThePlayersShutdown)
{
    for (DWORD event : {DWORD(CTRL_CLOSE_EVENT), DWORD(CTRL_LOGOFF_EVENT), DWORD(CTRL_SHUTDOWN_EVENT)}) {
        SCOPED_TRACE(event);
        auto closing = std::make_shared<desktop::ShutdownRequest>();
        // What the player's console does when it opens (a console of the
        // test's own would take the test program's output with it).
        desktop::RouteConsoleEvents(closing);
        std::atomic<int> handled{-1};
        // Stands in for the system's thread calling the handler; -1 means it has not returned yet.
        std::thread system([&] { handled = desktop::OnConsoleEvent(event); });
        // At most 20,000 × 1 ms for the handler to ask for the shutdown.
        for (int i = 0; i < 20000 && !closing->Requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(closing->Requested());
        // The handler must still be blocked 20 ms later, since the shutdown has not finished.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(handled.load(), -1) << "the handler returned before the shutdown finished";
        closing->Finished();
        system.join();
        // TRUE tells the system the event was handled, but only after Finished released the
        // handler.
        EXPECT_EQ(handled.load(), TRUE);
        desktop::RouteConsoleEvents(nullptr);
        // With routing removed the handler returns FALSE, leaving the event to the system.
        EXPECT_EQ(desktop::OnConsoleEvent(event), FALSE);
    }
    auto closing = std::make_shared<desktop::ShutdownRequest>();
    desktop::RouteConsoleEvents(closing);
    // Ctrl-C and Ctrl-Break keep the system's handling and ask for no shutdown.
    EXPECT_EQ(desktop::OnConsoleEvent(CTRL_C_EVENT), FALSE);
    EXPECT_EQ(desktop::OnConsoleEvent(CTRL_BREAK_EVENT), FALSE);
    EXPECT_FALSE(closing->Requested());
    desktop::RouteConsoleEvents(nullptr);
}

TEST(WideCommandLine, ArgumentsReachTheParserAsUTF8)
{
    const wchar_t* argv[] = {L"C:\\player.exe", L"--url", L"tolq://uiresources/\u00e9t\u00e9.html",
                             L"--width",        L"640",   L"--\u00fcber"};
    CommandLineOptions options;
    ParseCommandLine(options, 6, argv);
    // The wide argument is handed on as UTF-8 bytes.
    EXPECT_EQ(options.URLs, std::vector<std::string>{"tolq://uiresources/\xc3\xa9t\xc3\xa9.html"});
    EXPECT_EQ(options.Width, 640);
    // The literal is split because a hex escape runs on through hex digits: "\xbcber" would
    // swallow the "b".
    EXPECT_EQ(options.ExtraEngineArguments, "--\xc3\xbc"
                                            "ber");
}

} // namespace
