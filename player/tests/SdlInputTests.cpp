// SDL's input events as the window messages Windows sends.
#include "desktop/linux/SdlDesktop.h"
#include "desktop/linux/SdlInputEvents.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;
using desktop::Message;
using desktop::TouchInput;

// Only its address is used, as the window handle each translated message must carry.
int s_Window;

// The client area's screen origin is 100, 200; screen positions are client positions plus this
// origin, as the wheel test's 105 and 206 show.
desktop::sdl::InputWindow Window()
{
    desktop::sdl::InputWindow window;
    window.Window = &s_Window;
    window.ScreenX = 100;
    window.ScreenY = 200;
    window.ClientWidth = 640;
    window.ClientHeight = 480;
    return window;
}

// Touch inputs go to a local vector and are dropped; only the messages are returned.
std::vector<Message> Translate(const SDL_Event& event)
{
    std::vector<Message> messages;
    std::vector<TouchInput> fingers;
    desktop::sdl::TranslateInputEvent(event, Window(), messages, fingers);
    return messages;
}

SDL_Event KeyEvent(uint32_t type, SDL_Scancode scancode, uint16_t modifiers, uint8_t repeat = 0)
{
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    event.key.repeat = repeat;
    return event;
}

// Each case gives one event and the single message expected: its id, its virtual key in WParam,
// and the extended and was-down bits in LParam.
TEST(SdlInputEvents, KeysBecomeVirtualKeysWithTheBitsWindowsSets)
{
    const int64_t extended = desktop::KeyBits::Extended;
    const int64_t wasDown = desktop::KeyBits::WasDown;
    struct Case {
        const char* Name;
        SDL_Event Event;
        uint32_t Message;
        int Key;
        int64_t Bits;
    };
    const Case cases[] = {
        {"keypad Enter", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, 0), Id::KeyDown, Key::Return, extended},
        {"main Enter", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0), Id::KeyDown, Key::Return, 0},
        {"a repeat", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, 0, 1), Id::KeyDown, 'A', wasDown},
        {"a release", KeyEvent(SDL_KEYUP, SDL_SCANCODE_A, 0), Id::KeyUp, 'A', wasDown},
        {"keypad 8 with Num Lock", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_KP_8, KMOD_NUM), Id::KeyDown, Key::Numpad8, 0},
        {"keypad 8 without", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_KP_8, 0), Id::KeyDown, 0x26, 0},
        {"arrow up", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_UP, KMOD_NUM), Id::KeyDown, 0x26, extended},
        {"Page Up", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_PAGEUP, 0), Id::KeyDown, Key::Prior, extended},
        {"right Ctrl", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, KMOD_RCTRL), Id::KeyDown, Key::Control, extended},
        {"Alt+F4", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT), Id::SysKeyDown, 0x73, 0},
        {"Ctrl+Alt+Q", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_LALT | KMOD_LCTRL), Id::KeyDown, 'Q', 0},
    };
    for (const Case& c : cases) {
        const std::vector<Message> messages = Translate(c.Event);
        ASSERT_EQ(messages.size(), 1u) << c.Name;
        EXPECT_EQ(messages[0].Id, c.Message) << c.Name;
        EXPECT_EQ(messages[0].WParam, static_cast<uint64_t>(c.Key)) << c.Name;
        // Only the two bits are compared; the rest of LParam is not checked.
        EXPECT_EQ(messages[0].LParam & (extended | wasDown), c.Bits) << c.Name;
        EXPECT_EQ(messages[0].Window, &s_Window) << c.Name;
    }
    // A scancode without a virtual key produces no message at all.
    EXPECT_TRUE(Translate(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_APPLICATION, 0)).empty()); // no virtual key
}

TEST(SdlInputEvents, TextBecomesOneCharacterPerUtf16Unit)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strcpy(event.text.text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    const std::vector<Message> messages = Translate(event);
    // One Char message per UTF-16 unit: the last two expected units form a surrogate pair, so that
    // one character yields two messages.
    const std::vector<uint64_t> expected = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00};
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i].Id, Id::Char);
        EXPECT_EQ(messages[i].WParam, expected[i]);
    }
}

TEST(SdlInputEvents, TheWheelGivesWindowsDeltasAtScreenPositions)
{
    struct Case {
        float X;
        float Y;
        uint32_t Direction;
        uint32_t Message;
        int16_t Delta;
    };
    const Case cases[] = {
        {0.0f, 1.0f, SDL_MOUSEWHEEL_NORMAL, Id::MouseWheel, 120},
        {0.0f, -0.5f, SDL_MOUSEWHEEL_NORMAL, Id::MouseWheel, -60},
        {0.0f, 1.0f, SDL_MOUSEWHEEL_FLIPPED, Id::MouseWheel, -120},
        {2.0f, 0.0f, SDL_MOUSEWHEEL_NORMAL, Id::MouseHorizontalWheel, 240},
    };
    for (const Case& c : cases) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.preciseX = c.X;
        event.wheel.preciseY = c.Y;
        event.wheel.direction = c.Direction;
        // Positions 5 and 6 plus the screen origin of 100 and 200 give the 105 and 206 checked
        // below.
        event.wheel.mouseX = 5;
        event.wheel.mouseY = 6;
        const std::vector<Message> messages = Translate(event);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Id, c.Message);
        // The delta sits signed in the high 16 bits of WParam.
        EXPECT_EQ(static_cast<int16_t>((messages[0].WParam >> 16) & 0xFFFF), c.Delta);
        EXPECT_EQ(messages[0].LParam & 0xFFFF, 105);
        EXPECT_EQ((messages[0].LParam >> 16) & 0xFFFF, 206);
    }
}

TEST(SdlInputEvents, ButtonsMotionAndLeave)
{
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_X2;
    down.button.x = 7;
    down.button.y = -2;
    std::vector<Message> messages = Translate(down);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Id, Id::ExtraButtonDown);
    // The X2 button reports 2 in the high word of WParam.
    EXPECT_EQ((messages[0].WParam >> 16) & 0xFFFF, 2u);
    // The y of -2 survives packing when the high word is read back as int16.
    EXPECT_EQ(static_cast<int16_t>(messages[0].LParam >> 16), -2);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
    messages = Translate(motion);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Id, Id::MouseMove);
    // The low byte of WParam holds the held-button flags: left and right here.
    EXPECT_EQ(messages[0].WParam & 0xFF, desktop::MouseKey::LeftButton | desktop::MouseKey::RightButton);

    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    // A leave needs no position and becomes MouseLeave.
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    messages = Translate(leave);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Id, Id::MouseLeave);

    SDL_Event keymap{};
    // A keymap change becomes InputLanguageChange.
    keymap.type = SDL_KEYMAPCHANGED;
    messages = Translate(keymap);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Id, Id::InputLanguageChange);
}

int64_t IgnoreMessages(desktop::Desktop& desktop, const Message& message)
{
    return desktop.DefaultWindowProc(message);
}

TEST(SdlInputDesktop, FingersOfOnePollAreOneTouchMessageReadOnce)
{
    // Sets the driver itself before creating the desktop so the window is offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.RegisterWindowClass("touch_class", IgnoreMessages));
    desktop::WindowHandle window = sdl.CreateMainWindow({"touch_class", "Touch", false, 0, 0, 200, 100});
    ASSERT_NE(window, nullptr);
    Message drained;
    // Drains the window's start-up messages so only the pushed finger events remain.
    while (sdl.PeekAndRemoveMessage(drained)) {
    }
    // Both finger events are queued before any peek, so they fall into one poll and become one
    // Touch message.
    for (int finger = 0; finger < 2; ++finger) {
        SDL_Event event{};
        event.type = finger == 0 ? SDL_FINGERDOWN : SDL_FINGERMOTION;
        event.tfinger.fingerId = 7 + finger;
        event.tfinger.x = 0.5f;
        event.tfinger.y = 0.25f;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    Message touch;
    bool found = false;
    for (int attempt = 0; attempt < 100 && !found; ++attempt)
        found = sdl.PeekAndRemoveMessage(touch) && touch.Id == Id::Touch;
    ASSERT_TRUE(found);
    // The low 16 bits of WParam give the number of inputs, 2.
    EXPECT_EQ(touch.WParam & 0xFFFF, 2u);
    std::vector<TouchInput> inputs(2);
    ASSERT_TRUE(sdl.ReadTouchInputs(touch, inputs));
    EXPECT_EQ(inputs[0].Id, 7u);
    EXPECT_EQ(inputs[0].Flags, TouchInput::Down);
    EXPECT_EQ(inputs[1].Flags, TouchInput::Move);
    // Dividing by 100 gives whole screen pixels; 0.5 and 0.25 of the 200 by 100 window come back
    // as client 100 and 25.
    int x = inputs[0].X / 100;
    int y = inputs[0].Y / 100;
    ASSERT_TRUE(sdl.ScreenToClient(window, x, y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 25);
    // Reading again fails: the first read used up the touch data.
    EXPECT_FALSE(sdl.ReadTouchInputs(touch, inputs)); // the handle is closed

    // Without an input context, characters still come: text input stays on.
    sdl.SetInputContextEnabled(window, false);
    // Text input is still active after the input context is disabled.
    EXPECT_TRUE(SDL_IsTextInputActive());
}

} // namespace

namespace {

SDL_Event DropEvent(uint32_t type, uint32_t windowId, const char* file = nullptr)
{
    SDL_Event event{};
    event.type = type;
    event.drop.windowID = windowId;
    // SDL frees drop.file of the events it handles, so the text must come from SDL's own
    // allocator.
    event.drop.file = file ? SDL_strdup(file) : nullptr; // SDL's own events carry text SDL frees
    return event;
}

// The next message that is not one of the window's own start-up messages; Null when none comes.
Message NextMessageOf(desktop::SdlDesktop& sdl, uint32_t id)
{
    Message message;
    // At most 100 peeks with no delay; other messages on the way are dropped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (sdl.PeekAndRemoveMessage(message) && message.Id == id)
            return message;
    }
    // The default Message has Id 0, which callers use as "none came".
    return {};
}

TEST(SdlInputEvents, PadsComingAndGoingAreDeviceChanges)
{
    // Controllers arriving and leaving both become DeviceChange for the input window.
    for (uint32_t type : {SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED}) {
        SDL_Event event{};
        event.type = type;
        const std::vector<Message> messages = Translate(event);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Id, Id::DeviceChange);
        EXPECT_EQ(messages[0].Window, &s_Window);
    }
}

TEST(SdlInputDesktop, OneDropIsOneDropFilesMessageWithAllItsFiles)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.RegisterWindowClass("drop_class", IgnoreMessages));
    desktop::WindowHandle window = sdl.CreateMainWindow({"drop_class", "Drop", false, 0, 0, 200, 100});
    ASSERT_NE(window, nullptr);
    const uint32_t windowId = SDL_GetWindowID(sdl.NativeWindow(window));
    // Only the DROPFILE items are collected, in order; the text item is skipped, and one message
    // is sent at DROPCOMPLETE.
    for (SDL_Event event : {DropEvent(SDL_DROPBEGIN, windowId), DropEvent(SDL_DROPFILE, windowId, "/tmp/a b/page.html"),
                            DropEvent(SDL_DROPTEXT, windowId, "not a file"),
                            DropEvent(SDL_DROPFILE, windowId, "/tmp/\xC3\xBC.html"),
                            DropEvent(SDL_DROPCOMPLETE, windowId)})
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    const Message drop = NextMessageOf(sdl, Id::DropFiles);
    ASSERT_EQ(drop.Id, Id::DropFiles);
    EXPECT_EQ(drop.Window, window);
    EXPECT_EQ(sdl.ReadDroppedFiles(drop), (std::vector<std::string>{"/tmp/a b/page.html", "/tmp/\xC3\xBC.html"}));
    // Finishing the drop releases its files, so a second read gives an empty list.
    sdl.FinishDrop(drop);
    EXPECT_TRUE(sdl.ReadDroppedFiles(drop).empty());

    // A drop onto no window of the layer is nobody's.
    for (SDL_Event event : {DropEvent(SDL_DROPFILE, windowId + 100, "/tmp/x.html"),
                            DropEvent(SDL_DROPCOMPLETE, windowId + 100)})
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_EQ(NextMessageOf(sdl, Id::DropFiles).Id, 0u);
}

TEST(SdlInputDesktop, AVirtualControllerIsReadPluggedMovedAndUnplugged)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    desktop::SdlDesktop sdl;
    desktop::GamepadReading reading;
    // With no controller attached, slot 0 cannot be read.
    EXPECT_FALSE(sdl.ReadGamepad(0, reading));

    SDL_VirtualJoystickDesc description{};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    description.naxes = SDL_CONTROLLER_AXIS_MAX;
    description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // A virtual joystick with every game-controller axis and button, so SDL opens it as a game
    // controller.
    const int device = SDL_JoystickAttachVirtualEx(&description);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    // No window exists, so the new controller produces no DeviceChange message.
    EXPECT_EQ(NextMessageOf(sdl, Id::DeviceChange).Id, 0u) << "no window to tell";

    ASSERT_TRUE(sdl.ReadGamepad(0, reading));
    // One controller fills slot 0 only, so slot 1 still fails.
    EXPECT_FALSE(sdl.ReadGamepad(1, reading)) << "one controller fills one slot";
    ASSERT_TRUE(sdl.ReadGamepad(0, reading));
    const uint32_t firstPacket = reading.PacketNumber;
    ASSERT_TRUE(sdl.ReadGamepad(0, reading));
    // With no input change between reads, the packet number stays the same.
    EXPECT_EQ(reading.PacketNumber, firstPacket) << "nothing moved";

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 20000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    ASSERT_TRUE(sdl.ReadGamepad(0, reading));
    EXPECT_NE(reading.PacketNumber, firstPacket);
    EXPECT_EQ(reading.Buttons, desktop::GamepadReading::B | desktop::GamepadReading::DpadLeft);
    // SDL's down-positive 20000 becomes -20000, since a reading's y axis points up.
    EXPECT_EQ(reading.LeftThumbY, -20000) << "a reading's y points up";
    EXPECT_EQ(reading.RightTrigger, 32767);
    // TriggerRange reports the trigger's full value, which the fully pressed trigger reaches at
    // 32767.
    EXPECT_EQ(reading.TriggerRange, 32767);

    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    // Once the virtual device is detached, slot 0 cannot be read.
    EXPECT_FALSE(sdl.ReadGamepad(0, reading));
}

} // namespace
