/*
 * Turns one SDL event into Win32-style window messages for the window the caller describes. Key
 * events become virtual keys with Win32's lParam bits, text becomes one Char or SysChar per UTF-16
 * unit, and mouse buttons, motion and wheel carry MouseKey flags and a packed position. Fingers
 * are not turned into messages: each is appended to the caller's list, to be posted later as one
 * batch. TranslateInputEvent returns false only for event types it has no case for and for window
 * events other than the pointer leaving; handled events that make no message still return true.
 */
#include "desktop/linux/SdlInputEvents.h"

#include <cmath>

namespace desktop::sdl {

namespace {
namespace Id = MessageId;
namespace Key = VirtualKey;

// Key codes used below where VirtualKey gives no name.
constexpr int VirtualKeyBackspace = 0x08;
constexpr int VirtualKeyTab = 0x09;
constexpr int VirtualKeyEscape = 0x1B;
constexpr int VirtualKeySpace = 0x20;
constexpr int VirtualKeyNext = 0x22;
constexpr int VirtualKeyEnd = 0x23;
constexpr int VirtualKeyHome = 0x24;
constexpr int VirtualKeyLeft = 0x25;
constexpr int VirtualKeyUp = 0x26;
constexpr int VirtualKeyRight = 0x27;
constexpr int VirtualKeyMultiply = 0x6A;
constexpr int VirtualKeyDecimal = 0x6E;
constexpr int VirtualKeyF1 = 0x70;

// Each coordinate is cut to 16 bits, x in the low half and y above it, so negative values keep
// their two's-complement bits: (-1, 2) gives 0xFFFF | 0x20000 = 0x2FFFF.
int64_t PackPosition(int x, int y)
{
    return static_cast<int64_t>(static_cast<uint16_t>(x)) | static_cast<int64_t>(static_cast<uint16_t>(y)) << 16;
}

// SDL's button mask and modifier state become MouseKey flags; Alt is never reported.
uint64_t MouseKeys(uint32_t buttons, uint16_t modifiers)
{
    uint64_t flags = 0;
    if (buttons & SDL_BUTTON_LMASK)
        flags |= MouseKey::LeftButton;
    if (buttons & SDL_BUTTON_RMASK)
        flags |= MouseKey::RightButton;
    if (buttons & SDL_BUTTON_MMASK)
        flags |= MouseKey::MiddleButton;
    if (buttons & SDL_BUTTON_X1MASK)
        flags |= MouseKey::ExtraButton1;
    if (buttons & SDL_BUTTON_X2MASK)
        flags |= MouseKey::ExtraButton2;
    if (modifiers & KMOD_SHIFT)
        flags |= MouseKey::Shift;
    if (modifiers & KMOD_CTRL)
        flags |= MouseKey::Control;
    return flags;
}

// The keypad's digits are navigation keys while Num Lock is off, as on Windows.
int KeypadKey(SDL_Scancode scancode, bool numLock)
{
    // Both tables follow SDL's scancode order, KP_1 to KP_9 and then KP_0, which is why the zero
    // is last. The caller must keep the scancode in that range. KP_7 gives index 6: Numpad0 + 7
    // with Num Lock on, VirtualKeyHome with it off.
    static constexpr int digits[] = {Key::Numpad0 + 1, Key::Numpad0 + 2, Key::Numpad0 + 3, Key::Numpad0 + 4,
                                     Key::Numpad0 + 5, Key::Numpad0 + 6, Key::Numpad0 + 7, Key::Numpad0 + 8,
                                     Key::Numpad0 + 9, Key::Numpad0};
    static constexpr int navigation[] = {VirtualKeyEnd,  Key::Down,     VirtualKeyNext, VirtualKeyLeft, Key::Clear,
                                         VirtualKeyRight, VirtualKeyHome, VirtualKeyUp,  Key::Prior,     Key::Insert};
    const auto index = static_cast<size_t>(scancode - SDL_SCANCODE_KP_1);
    return numLock ? digits[index] : navigation[index];
}

// UTF-8 text is decoded and turned into one message per UTF-16 unit, each with an lParam of 1.
void AppendUtf16Chars(const char* text, const InputWindow& window, uint16_t modifiers, std::vector<Message>& messages)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Same rule as for key messages, so a character typed with Alt arrives as SysChar like its
    // key.
    const uint32_t id = (modifiers & KMOD_ALT) && !(modifiers & KMOD_CTRL) ? Id::SysChar : Id::Char;
    while (*bytes) {
        uint32_t point = *bytes;
        // The lead byte gives the number of continuation bytes and the mask for its own payload
        // bits: 0xE2 means two more bytes and keeps its low four bits.
        int extra = point >= 0xF0 ? 3 : point >= 0xE0 ? 2 : point >= 0xC0 ? 1 : 0;
        point &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        ++bytes;
        for (; extra > 0 && (*bytes & 0xC0) == 0x80; --extra, ++bytes)
            point = point << 6 | (*bytes & 0x3F);
        // The loop stops at the first byte that is not a continuation. That byte is then read as
        // the next lead byte, so only the cut-short character is lost.
        if (extra > 0)
            continue; // a broken sequence gives nothing
        // Code points above the BMP are split into a surrogate pair. For U+1F600, 0xF600 remains
        // after the subtraction; 0xF600 >> 10 = 0x3D gives 0xD83D, and the low ten bits 0x200 give
        // 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            messages.push_back({window.Window, id, 0xD800 + (point >> 10), 1});
            messages.push_back({window.Window, id, 0xDC00 + (point & 0x3FF), 1});
        } else {
            messages.push_back({window.Window, id, point, 1});
        }
    }
}
} // namespace

// Letters, digits and function keys rely on SDL keeping those scancodes contiguous. extended is
// set for right Ctrl, right Alt, keypad Enter, keypad Divide and the navigation block. Any other
// key returns 0, which the caller swallows.
int VirtualKeyOf(SDL_Scancode scancode, uint16_t modifiers, bool& extended)
{
    extended = false;
    // Example: SDL_SCANCODE_C is two after A, giving 'C'.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0)
        return '0';
    // Only F1 to F12 are mapped; higher function keys fall through and give 0.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VirtualKeyF1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)
        return KeypadKey(scancode, (modifiers & KMOD_NUM) != 0);
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
        return Key::Return;
    case SDL_SCANCODE_KP_ENTER:
        extended = true;
        return Key::Return;
    case SDL_SCANCODE_ESCAPE:
        return VirtualKeyEscape;
    case SDL_SCANCODE_BACKSPACE:
        return VirtualKeyBackspace;
    case SDL_SCANCODE_TAB:
        return VirtualKeyTab;
    case SDL_SCANCODE_SPACE:
        return VirtualKeySpace;
    case SDL_SCANCODE_CAPSLOCK:
        return Key::Capital;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return Key::NumLock;
    // Both shifts give the same key without the extended bit, so a message cannot tell the two
    // sides apart.
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
        return Key::Shift;
    case SDL_SCANCODE_LCTRL:
        return Key::Control;
    case SDL_SCANCODE_RCTRL:
        extended = true;
        return Key::Control;
    case SDL_SCANCODE_LALT:
        return Key::Menu;
    case SDL_SCANCODE_RALT:
        extended = true;
        return Key::Menu;
    case SDL_SCANCODE_KP_DIVIDE:
        extended = true;
        return Key::Divide;
    case SDL_SCANCODE_KP_MULTIPLY:
        return VirtualKeyMultiply;
    case SDL_SCANCODE_KP_MINUS:
        return Key::Subtract;
    case SDL_SCANCODE_KP_PLUS:
        return Key::Add;
    case SDL_SCANCODE_KP_PERIOD:
        // With Num Lock off the keypad period is Delete without the extended bit, which is how it
        // differs from the Delete key of the navigation block.
        return (modifiers & KMOD_NUM) ? VirtualKeyDecimal : Key::Delete;
    default:
        break;
    }
    // Set before the second switch so every case in it reports extended; the default case clears
    // it again.
    extended = true; // the navigation block outside the keypad
    switch (scancode) {
    case SDL_SCANCODE_PAGEUP:
        return Key::Prior;
    case SDL_SCANCODE_PAGEDOWN:
        return VirtualKeyNext;
    case SDL_SCANCODE_END:
        return VirtualKeyEnd;
    case SDL_SCANCODE_HOME:
        return VirtualKeyHome;
    case SDL_SCANCODE_LEFT:
        return VirtualKeyLeft;
    case SDL_SCANCODE_UP:
        return VirtualKeyUp;
    case SDL_SCANCODE_RIGHT:
        return VirtualKeyRight;
    case SDL_SCANCODE_DOWN:
        return Key::Down;
    case SDL_SCANCODE_INSERT:
        return Key::Insert;
    case SDL_SCANCODE_DELETE:
        return Key::Delete;
    default:
        extended = false;
        return 0;
    }
}

bool TranslateInputEvent(const SDL_Event& event, const InputWindow& window, std::vector<Message>& messages,
                         std::vector<TouchInput>& fingers)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool extended = false;
        const uint16_t modifiers = event.key.keysym.mod;
        const int key = VirtualKeyOf(event.key.keysym.scancode, modifiers, extended);
        // An unmapped key makes no message but still counts as handled.
        if (key == 0)
            return true;
        const bool down = event.type == SDL_KEYDOWN;
        // Alt without Ctrl makes Windows' system-key messages.
        const bool system = (modifiers & KMOD_ALT) && !(modifiers & KMOD_CTRL);
        const uint32_t id = down ? (system ? Id::SysKeyDown : Id::KeyDown) : (system ? Id::SysKeyUp : Id::KeyUp);
        // The low bits hold a count of one. WasDown is added for auto-repeats and for every
        // key-up, so a repeated key-down carries 1 | WasDown.
        int64_t lParam = 1;
        if (extended)
            lParam |= KeyBits::Extended;
        if (event.key.repeat || !down)
            lParam |= KeyBits::WasDown;
        messages.push_back({window.Window, id, static_cast<uint64_t>(key), lParam});
        return true;
    }
    case SDL_TEXTINPUT:
        // Text events carry no modifiers, so the current modifier state is read instead.
        AppendUtf16Chars(event.text.text, window, static_cast<uint16_t>(SDL_GetModState()), messages);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t id = 0;
        uint64_t extra = 0;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT:
            id = down ? Id::LeftButtonDown : Id::LeftButtonUp;
            break;
        case SDL_BUTTON_RIGHT:
            id = down ? Id::RightButtonDown : Id::RightButtonUp;
            break;
        case SDL_BUTTON_MIDDLE:
            id = down ? Id::MiddleButtonDown : Id::MiddleButtonUp;
            break;
        case SDL_BUTTON_X1:
        case SDL_BUTTON_X2:
            id = down ? Id::ExtraButtonDown : Id::ExtraButtonUp;
            // The extra button's number goes in the high half of the low 32 bits, above the flags:
            // X2 adds 0x20000.
            extra = uint64_t{event.button.button == SDL_BUTTON_X1 ? 1u : 2u} << 16;
            break;
        default:
            return true;
        }
        // The buttons are taken as SDL reports them at this moment, not from the event itself.
        const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
        messages.push_back({window.Window, id, MouseKeys(buttons, static_cast<uint16_t>(SDL_GetModState())) | extra,
                            PackPosition(event.button.x, event.button.y)});
        return true;
    }
    case SDL_MOUSEMOTION:
        messages.push_back({window.Window, Id::MouseMove,
                            MouseKeys(event.motion.state, static_cast<uint16_t>(SDL_GetModState())),
                            PackPosition(event.motion.x, event.motion.y)});
        return true;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel is reported with the same sign as an unflipped one.
        const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        const uint64_t keys = MouseKeys(SDL_GetMouseState(nullptr, nullptr), static_cast<uint16_t>(SDL_GetModState()));
        // Unlike button and motion messages, which stay in client coordinates, wheel positions are
        // made screen positions by adding the window's origin.
        const int64_t position = PackPosition(window.ScreenX + event.wheel.mouseX, window.ScreenY + event.wheel.mouseY);
        // One notch is 120 units, rounded, then kept as a signed 16-bit value in bits 16 and up.
        // 1.5 notches gives 180; -1 notch gives -120, stored as 0xFF88.
        const auto delta = [](float notches) {
            return static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(std::lround(notches * 120.0f))));
        };
        // Vertical and horizontal scrolling get separate messages, and an axis that did not move
        // gets none.
        if (event.wheel.preciseY != 0.0f)
            messages.push_back({window.Window, Id::MouseWheel, delta(sign * event.wheel.preciseY) << 16 | keys, position});
        if (event.wheel.preciseX != 0.0f)
            messages.push_back(
                {window.Window, Id::MouseHorizontalWheel, delta(sign * event.wheel.preciseX) << 16 | keys, position});
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        TouchInput finger;
        // SDL's normalized finger position is scaled by the client size, offset by the window's
        // screen position, and stored in hundredths of a pixel. x = 0.5 on an 800-wide client at
        // screen x 100 gives 500, stored as 50000.
        const float x = static_cast<float>(window.ScreenX) + event.tfinger.x * static_cast<float>(window.ClientWidth);
        const float y = static_cast<float>(window.ScreenY) + event.tfinger.y * static_cast<float>(window.ClientHeight);
        finger.X = static_cast<int32_t>(x * 100.0f);
        finger.Y = static_cast<int32_t>(y * 100.0f);
        // SDL's finger id is cut to 32 bits.
        finger.Id = static_cast<uint32_t>(event.tfinger.fingerId);
        finger.Flags = event.type == SDL_FINGERDOWN ? TouchInput::Down
                       : event.type == SDL_FINGERUP ? TouchInput::Up
                                                    : TouchInput::Move;
        // Fingers are gathered rather than posted, so those of one poll share a batch.
        fingers.push_back(finger);
        return true;
    }
    case SDL_KEYMAPCHANGED:
        messages.push_back({window.Window, Id::InputLanguageChange, 0, 0});
        return true;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        messages.push_back({window.Window, Id::DeviceChange, 0, 0});
        return true;
    case SDL_WINDOWEVENT:
        // Only the pointer leaving makes a message; other window events return false so the caller
        // handles them.
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            messages.push_back({window.Window, Id::MouseLeave, 0, 0});
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace desktop::sdl
