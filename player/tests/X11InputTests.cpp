// What a user does at the player's window reaches the engine's view: real key
// presses, clicks and wheel turns made through the X server's test extension
// (Xvfb), touches and drops as SDL reports them, a virtual controller.
#include "desktop/linux/SdlDesktop.h"
#include "engine/VelmorApplication.h"
#include "support/PlayerTesting.h"
#include "support/TempFolder.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace app;

namespace {

using velmor::KeyEventData;
using velmor::MouseEventData;
using velmor::TouchEventData;
using velmor::standin::Operation;

// At least the window's minimum tracking size, which would grow it.
constexpr int Width = 400;
// Touch checks scale SDL's normalized finger positions by these sizes. For example, x 0.25 maps to
// 100 and y 0.5 maps to 160.
constexpr int Height = 320;

// Builds a fresh SDL desktop and player for each case. The X connection used to send fake events
// is opened once for the whole suite.
class X11InputTest : public PlayerTest {
protected:
    // One connection for the fake events, held across the cases.
    static void SetUpTestSuite() { s_Display = XOpenDisplay(nullptr); }
    static void TearDownTestSuite()
    {
        if (s_Display)
            XCloseDisplay(s_Display);
        s_Display = nullptr;
    }

    // Skips when there is no DISPLAY. Fake XTest input only reaches SDL through the X server, so
    // SDL must be using the x11 driver. The player runs at Width by Height with vsync off and no
    // multithreaded rendering, and the first view's id is kept for comparison with what the engine
    // receives.
    void SetUp() override
    {
        PlayerTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        ASSERT_NE(s_Display, nullptr) << "the X display did not open";
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(s_Display, &event, &error, &major, &minor)) << "no XTest on the display";
        // SDL drops a click that comes within 10 ms of a focus change as the
        // click that focused the window; the test focuses the window itself.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        m_Sdl = std::make_unique<desktop::SdlDesktop>();
        const char* driver = SDL_GetCurrentVideoDriver();
        ASSERT_TRUE(driver && std::string(driver) == "x11") << "SDL did not take the X display";
        const CommandLineOptions options = PlayerOptions(
            {"--vsync", "0", "--no-mtrender", "--width", std::to_string(Width), "--height", std::to_string(Height)});
        m_Application = std::make_unique<WinDesktopApplication>(*m_Sdl, options);
        ASSERT_TRUE(m_Application->Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                              options.Width, options.Height, options));
        m_Native = m_Sdl->NativeWindow(m_Application->Window());
        ASSERT_NE(m_Native, nullptr);
        m_ViewId = m_Application->EngineHost()->ViewAt(0)->GetId();
    }

    void TearDown() override
    {
        // The application is shut down and released before the SDL desktop it was built on.
        if (m_Application)
            m_Application->Shutdown();
        m_Application.reset();
        m_Sdl.reset();
        PlayerTest::TearDown();
    }

    // Runs the player's loop (messages, then a frame) until `done` holds or
    // twenty seconds pass.
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Flushes the fake events to the server and waits for them, so SDL can read them in
            // this same pass.
            XSync(s_Display, False);
            desktop::Message message;
            while (m_Sdl->PeekAndRemoveMessage(message))
                m_Sdl->TranslateAndDispatch(message);
            m_Application->Update();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One last check at the deadline, so a condition met during the final sleep still counts.
        return done();
    }

    ::Window XWindow() const
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        // Returns 0 when SDL gives no window-manager info; callers assert that the result is
        // nonzero.
        return SDL_GetWindowWMInfo(m_Native, &info) ? info.info.x11.window : 0;
    }

    // The pointer moved to a client point, through the server.
    void MovePointerTo(int x, int y)
    {
        int screenX = 0, screenY = 0;
        ::Window child = 0;
        // XTest motion takes root coordinates, so the client point is first translated through the
        // player's window.
        XTranslateCoordinates(s_Display, XWindow(), DefaultRootWindow(s_Display), x, y, &screenX, &screenY, &child);
        XTestFakeMotionEvent(s_Display, -1, screenX, screenY, CurrentTime);
    }

    // A press followed by a release. In X, buttons 4 and 5 are the wheel's up and down notches.
    void Click(unsigned int button)
    {
        XTestFakeButtonEvent(s_Display, button, True, CurrentTime);
        XTestFakeButtonEvent(s_Display, button, False, CurrentTime);
    }

    static inline Display* s_Display = nullptr;
    std::unique_ptr<desktop::SdlDesktop> m_Sdl;
    std::unique_ptr<WinDesktopApplication> m_Application;
    SDL_Window* m_Native = nullptr;
    uint32_t m_ViewId = 0;
};

struct Key {
    int Type;
    int Code;
    bool operator==(const Key&) const = default;
};

std::vector<Key> KeysReceived()
{
    std::vector<Key> keys;
    for (size_t i = 0; i < velmor::standin::KeyEventCount(); ++i)
        keys.push_back({velmor::standin::KeyEventAt(i).Event.Type, velmor::standin::KeyEventAt(i).Event.KeyCode});
    return keys;
}

// Mouse events of a single type, in the order received.
std::vector<MouseEventData> MouseReceived(int type)
{
    std::vector<MouseEventData> events;
    for (size_t i = 0; i < velmor::standin::MouseEventCount(); ++i) {
        if (velmor::standin::MouseEventAt(i).Event.Type == type)
            events.push_back(velmor::standin::MouseEventAt(i).Event);
    }
    return events;
}

TEST_F(X11InputTest, KeysClicksAndTheWheelFromTheServerReachTheView)
{
    // The window needs the keyboard focus (no window manager gives it) and
    // the pointer inside it.
    const ::Window window = XWindow();
    ASSERT_NE(window, 0u);
    // Retries each pass until the window is viewable and SDL reports that it has the focus.
    ASSERT_TRUE(RunUntil([&] {
        // Focusing a window not yet on screen is an X error, which ends the process.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(s_Display, window, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(s_Display, window, RevertToParent, CurrentTime);
        return SDL_GetKeyboardFocus() == m_Native;
    })) << "the window never got the keyboard focus";
    // The move must be seen first, so that the click and wheel positions below are known to be
    // (40, 30).
    MovePointerTo(40, 30);
    ASSERT_TRUE(RunUntil([] {
        for (const MouseEventData& move : MouseReceived(MouseEventData::Move)) {
            if (move.X == 40 && move.Y == 30)
                return true;
        }
        return false;
    })) << "the pointer's move never reached the view";

    const KeyCode a = XKeysymToKeycode(s_Display, XK_a);
    XTestFakeKeyEvent(s_Display, a, True, CurrentTime);
    XTestFakeKeyEvent(s_Display, a, False, CurrentTime);
    // One press of the a key must arrive as KeyDown with code 'A', then Char 'a', then KeyUp 'A',
    // and nothing else.
    const std::vector<Key> typed = {{KeyEventData::KeyDown, 'A'}, {KeyEventData::Char, 'a'}, {KeyEventData::KeyUp, 'A'}};
    EXPECT_TRUE(RunUntil([&] { return KeysReceived() == typed; }));
    EXPECT_EQ(velmor::standin::KeyEventAt(0).ViewId, m_ViewId);

    Click(1);
    Click(4); // the wheel up one notch
    Click(5);
    Click(5);
    // Waits only for the wheel events. The single left press and release should be recorded by
    // then.
    EXPECT_TRUE(RunUntil([] { return MouseReceived(MouseEventData::Wheel).size() == 3; }));
    const std::vector<MouseEventData> downs = MouseReceived(MouseEventData::ButtonDown);
    const std::vector<MouseEventData> ups = MouseReceived(MouseEventData::ButtonUp);
    // Buttons 4 and 5 must arrive as wheel turns, never as button presses.
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(downs[0].Button, MouseEventData::Left);
    EXPECT_EQ(ups[0].Button, MouseEventData::Left);
    EXPECT_EQ(downs[0].X, 40);
    EXPECT_EQ(downs[0].Y, 30);
    const std::vector<MouseEventData> wheels = MouseReceived(MouseEventData::Wheel);
    ASSERT_EQ(wheels.size(), 3u);
    // One notch up arrives as -40, and each notch down as +40.
    const float notches[] = {-40.0f, 40.0f, 40.0f};
    for (size_t i = 0; i < wheels.size(); ++i) {
        EXPECT_FLOAT_EQ(wheels[i].WheelY, notches[i]) << "turn " << i;
        EXPECT_EQ(wheels[i].X, 40) << "turn " << i;
        EXPECT_EQ(wheels[i].Y, 30) << "turn " << i;
    }
}

// A finger event at a normalized position; every other field is zero.
SDL_Event Finger(uint32_t type, SDL_FingerID id, float x, float y)
{
    SDL_Event event{};
    event.type = type;
    event.tfinger.fingerId = id;
    event.tfinger.x = x;
    event.tfinger.y = y;
    return event;
}

SDL_Event Drop(uint32_t type, uint32_t windowId, const std::string& file = {})
{
    SDL_Event event{};
    event.type = type;
    event.drop.windowID = windowId;
    // Begin and complete events carry no file, so their text stays null.
    event.drop.file = file.empty() ? nullptr : SDL_strdup(file.c_str()); // SDL frees its events' text
    return event;
}

TEST_F(X11InputTest, TouchesAndADroppedPageReachTheView)
{
    // Two fingers of one poll are one batch; the lift a second one.
    for (SDL_Event event : {Finger(SDL_FINGERDOWN, 3, 0.25f, 0.5f), Finger(SDL_FINGERDOWN, 4, 0.75f, 0.25f)})
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    // The first batch holds both presses, which were pushed before a single poll.
    ASSERT_TRUE(RunUntil([] { return velmor::standin::TouchBatchCount() >= 1; }));
    SDL_Event lift = Finger(SDL_FINGERUP, 3, 0.25f, 0.5f);
    ASSERT_EQ(SDL_PushEvent(&lift), 1);
    ASSERT_TRUE(RunUntil([] { return velmor::standin::TouchBatchCount() >= 2; }));
    const velmor::standin::ReceivedTouches both = velmor::standin::TouchBatchAt(0);
    EXPECT_EQ(both.ViewId, m_ViewId);
    ASSERT_EQ(both.Count, 2u);
    EXPECT_EQ(both.Events[0].Phase, TouchEventData::Began);
    // 0.25 * 400 = 100 and 0.5 * 320 = 160, each checked within one pixel.
    EXPECT_NEAR(both.Events[0].X, Width / 4, 1);
    EXPECT_NEAR(both.Events[0].Y, Height / 2, 1);
    EXPECT_NEAR(both.Events[1].X, Width * 3 / 4, 1);
    EXPECT_NEAR(both.Events[1].Y, Height / 4, 1);
    EXPECT_NE(both.Events[0].Id, both.Events[1].Id);
    const velmor::standin::ReceivedTouches lifted = velmor::standin::TouchBatchAt(1);
    ASSERT_EQ(lifted.Count, 1u);
    EXPECT_EQ(lifted.Events[0].Phase, TouchEventData::Ended);
    // The lift must reuse the id the same finger was given when it went down.
    EXPECT_EQ(lifted.Events[0].Id, both.Events[0].Id);

    // A page dropped on the window loads from its own folder.
    TempFolder folder;
    // The page sits in a subfolder, so the check below can see that the root moved to the page's
    // own folder.
    const std::string page = folder.Write("menu/dropped page.html", "<html></html>").generic_string();
    const uint32_t windowId = SDL_GetWindowID(m_Native);
    for (SDL_Event event : {Drop(SDL_DROPBEGIN, windowId), Drop(SDL_DROPFILE, windowId, page),
                            Drop(SDL_DROPCOMPLETE, windowId)})
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    const auto loaded = [] {
        for (const velmor::standin::Call& call : Calls(Operation::ViewLoadURL)) {
            // The loaded URL names the file relative to the new root.
            if (std::string(call.Text) == "tolq://./dropped page.html")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(RunUntil(loaded));
    EXPECT_EQ(m_Application->FileResourceHandler().RootPath(), folder.Slashed() + "menu/");
}

TEST_F(X11InputTest, AVirtualControllerPluggedMovedAndUnpluggedReachesTheSystem)
{
    SDL_VirtualJoystickDesc description{};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // A game-controller type with every axis and button SDL defines.
    description.naxes = SDL_CONTROLLER_AXIS_MAX;
    description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int device = SDL_JoystickAttachVirtualEx(&description);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    // The connection must be reported exactly once. Its ViewId is used as the pad's index from
    // here on.
    ASSERT_TRUE(RunUntil([] { return CountCalls(Operation::SystemGamepadConnected) == 1; }));
    const uint32_t pad = Calls(Operation::SystemGamepadConnected)[0].ViewId;

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // Waits for the latest reported state to show the A button as pressed.
    const auto moved = [] {
        const size_t count = velmor::standin::GamepadStateCount();
        return count > 0 && velmor::standin::GamepadStateAt(count - 1).Buttons[0] == 1.0f;
    };
    ASSERT_TRUE(RunUntil(moved));
    const velmor::standin::ReceivedGamepadState state =
        velmor::standin::GamepadStateAt(velmor::standin::GamepadStateCount() - 1);
    EXPECT_EQ(state.State.Index, pad);
    // Axis 1 is the left stick's Y. Full positive raw input must read as 1.0.
    EXPECT_FLOAT_EQ(state.Axes[1], 1.0f) << "the stick pushed down points down";
    // The right trigger is reported as button 7, and button 1 was never pressed.
    EXPECT_FLOAT_EQ(state.Buttons[7], 1.0f) << "the right trigger";
    EXPECT_FLOAT_EQ(state.Buttons[1], 0.0f);

    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    // Unplugging must be reported once, for the same pad, without a second connection.
    ASSERT_TRUE(RunUntil([] { return CountCalls(Operation::SystemGamepadDisconnected) == 1; }));
    EXPECT_EQ(Calls(Operation::SystemGamepadDisconnected)[0].ViewId, pad);
    EXPECT_EQ(CountCalls(Operation::SystemGamepadConnected), 1u);
}

} // namespace
