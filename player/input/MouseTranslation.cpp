/*
 * Turns desktop mouse messages into the engine's mouse records, or turns button presses and drags
 * into single-touch records instead. Both translators take the mouse capture on a button press and
 * release it on a button release. Positions come packed in the long parameter as two signed 16-bit
 * words. Wheel positions are mapped into the window before use. Wheel deltas become pixel amounts
 * through WheelAmount, and the sign is inverted.
 */
#include "input/InputTranslation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace input {

namespace {
namespace Id = desktop::MessageId;
namespace MouseKey = desktop::MouseKey;
using velmor::MouseEventData;

// Pixels scrolled by one whole notch.
constexpr float PixelsPerNotch = 40.0f;
constexpr int MaximumNotches = 6;

// Signed, so a coordinate left of the window's origin stays negative instead of becoming 65535.
int16_t LowWord(int64_t value)
{
    return static_cast<int16_t>(value & 0xFFFF);
}

// Bits 16 to 31, signed the same way.
int16_t HighWord(int64_t value)
{
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

// One to six whole notches scroll 40 pixels, more scroll a sixth of 40 a
// notch. Less than a notch (high-resolution wheels) counts as one, where the
// plain formula would divide by zero.
float WheelAmount(int16_t delta)
{
    // Worked examples: 3 notches give divisor 3 and amount −40; 12 notches give divisor 6 and
    // amount −80; 0.5 notches truncate to 0, so the divisor is 1 and the amount is −20.
    const float notches = static_cast<float>(delta) / static_cast<float>(desktop::WheelDelta);
    const int divisor = std::max(1, std::min(MaximumNotches, static_cast<int>(std::fabs(notches))));
    return -notches * PixelsPerNotch / static_cast<float>(divisor);
}
} // namespace

bool IsMouseMessage(uint32_t id)
{
    // The mouse message id range, plus leave and the two scroll-bar messages.
    return (id >= Id::MouseFirst && id <= Id::MouseLast) || id == Id::MouseLeave || id == Id::HScroll ||
           id == Id::VScroll;
}

MouseEventData TranslateMouseMessage(desktop::Desktop& desktop, const desktop::Message& message)
{
    MouseEventData record{};
    switch (message.Id) {
    case Id::LeftButtonDown:
    case Id::RightButtonDown:
    case Id::MiddleButtonDown:
    case Id::ExtraButtonDown:
        record.Type = MouseEventData::ButtonDown;
        // Capture on press, so the matching release still arrives when the pointer has left the
        // window.
        desktop.CaptureMouse(message.Window);
        break;
    case Id::LeftButtonUp:
    case Id::RightButtonUp:
    case Id::MiddleButtonUp:
    case Id::ExtraButtonUp:
        record.Type = MouseEventData::ButtonUp;
        desktop.ReleaseMouseCapture();
        break;
    case Id::MouseWheel:
    case Id::MouseHorizontalWheel:
        record.Type = MouseEventData::Wheel;
        break;
    case Id::MouseLeave:
        record.Type = MouseEventData::Leave;
        break;
    default:
        break;
    }
    switch (message.Id) {
    case Id::RightButtonDown:
    case Id::RightButtonUp:
        record.Button = MouseEventData::Right;
        break;
    case Id::MiddleButtonDown:
    case Id::MiddleButtonUp:
        record.Button = MouseEventData::Middle;
        break;
    case Id::ExtraButtonDown:
    case Id::ExtraButtonUp: {
        // The high word names the extra button. Any value other than 1 or 2 leaves Button at 0.
        const auto which = (message.WParam >> 16) & 0xFFFF;
        record.Button = which == 1 ? MouseEventData::Extra1 : which == 2 ? MouseEventData::Extra2 : 0;
        break;
    }
    default:
        break;
    }

    const bool wheel = message.Id == Id::MouseWheel || message.Id == Id::MouseHorizontalWheel;
    // Scroll-bar messages get no position, so X and Y stay 0.
    if (message.Id != Id::HScroll && message.Id != Id::VScroll) {
        int x = LowWord(message.LParam);
        int y = HighWord(message.LParam);
        // The mapped wheel position is used only if ScreenToClient succeeds; otherwise the
        // position is 0,0.
        if (wheel && !desktop.ScreenToClient(message.Window, x, y)) {
            x = 0;
            y = 0;
        }
        record.X = x;
        record.Y = y;
    }
    if (wheel) {
        const auto delta = static_cast<int16_t>((message.WParam >> 16) & 0xFFFF);
        // A zero delta sets neither amount, so both stay 0.
        if (delta != 0) {
            const float amount = WheelAmount(delta);
            // Shift held turns a vertical wheel into horizontal scrolling. The horizontal wheel
            // always scrolls horizontally.
            if ((message.WParam & MouseKey::Shift) || message.Id == Id::MouseHorizontalWheel)
                record.WheelX = amount;
            else
                record.WheelY = amount;
        }
    }

    // Shift, Ctrl and the buttons come from the message's key bits. Alt and the locks are read
    // from the desktop's current key state.
    record.Shift = (message.WParam & MouseKey::Shift) != 0;
    record.Ctrl = (message.WParam & MouseKey::Control) != 0;
    record.LeftHeld = (message.WParam & MouseKey::LeftButton) != 0;
    record.MiddleHeld = (message.WParam & MouseKey::MiddleButton) != 0;
    record.RightHeld = (message.WParam & MouseKey::RightButton) != 0;
    record.Extra1Held = (message.WParam & MouseKey::ExtraButton1) != 0;
    record.Extra2Held = (message.WParam & MouseKey::ExtraButton2) != 0;
    record.Alt = desktop.IsKeyHeld(desktop::VirtualKey::Menu);
    record.NumLockOn = desktop.IsKeyToggled(desktop::VirtualKey::NumLock);
    record.CapsLockOn = desktop.IsKeyToggled(desktop::VirtualKey::Capital);
    return record;
}

bool TranslateMouseToTouch(desktop::Desktop& desktop, const desktop::Message& message, velmor::TouchEventData& touch)
{
    using velmor::TouchEventData;
    // Reset on each call, so fields that are not set below keep their defaults.
    touch = TouchEventData{};
    touch.X = LowWord(message.LParam);
    touch.Y = HighWord(message.LParam);
    switch (message.Id) {
    case Id::MouseMove:
        touch.Phase = TouchEventData::Moved;
        // A move counts only with left, middle or right held, checked in that order for the id. A
        // move with none of them held gives false.
        if (message.WParam & MouseKey::LeftButton)
            touch.Id = 0;
        else if (message.WParam & MouseKey::MiddleButton)
            touch.Id = 1;
        else if (message.WParam & MouseKey::RightButton)
            touch.Id = 2;
        else
            return false;
        return true;
    case Id::LeftButtonDown:
    case Id::MiddleButtonDown:
    case Id::RightButtonDown:
        touch.Phase = TouchEventData::Began;
        desktop.CaptureMouse(message.Window);
        break;
    case Id::LeftButtonUp:
    case Id::MiddleButtonUp:
    case Id::RightButtonUp:
        touch.Phase = TouchEventData::Ended;
        desktop.ReleaseMouseCapture();
        break;
    default:
        // Wheel, extra-button, leave and other messages give no touch.
        return false;
    }
    const bool middle = message.Id == Id::MiddleButtonDown || message.Id == Id::MiddleButtonUp;
    const bool right = message.Id == Id::RightButtonDown || message.Id == Id::RightButtonUp;
    // Ids are left 0, middle 1 and right 2, the same as in the move mapping.
    touch.Id = middle ? 1 : right ? 2 : 0;
    return true;
}

} // namespace input
