// The desktop layer's gamepads on Windows: XInput's four user slots.
#include "desktop/win32/Win32Desktop.h"
#include "platform/win32/WindowsLean.h"

#include <xinput.h>

namespace desktop {

// Fills the reading from XInput user slot `index`, which runs from 0 up to XUSER_MAX_COUNT - 1. A
// larger index returns false without querying. XInput changes PacketNumber only when the pad's
// state changes, so callers can compare it to skip readings that have not changed.
bool Win32Desktop::ReadGamepad(uint32_t index, GamepadReading& reading)
{
    XINPUT_STATE state{};
    // Failing is how XInput says no pad is in the slot.
    if (index >= XUSER_MAX_COUNT || ::XInputGetState(index, &state) != ERROR_SUCCESS)
        return false;
    reading.PacketNumber = state.dwPacketNumber;
    reading.Buttons = state.Gamepad.wButtons;
    // XInput triggers run from 0 to 255, and this range tells consumers how to normalize them,
    // e.g. 128 reads as about half pressed.
    reading.TriggerRange = 255;
    reading.LeftTrigger = state.Gamepad.bLeftTrigger;
    reading.RightTrigger = state.Gamepad.bRightTrigger;
    reading.LeftThumbX = state.Gamepad.sThumbLX;
    reading.LeftThumbY = state.Gamepad.sThumbLY;
    reading.RightThumbX = state.Gamepad.sThumbRX;
    reading.RightThumbY = state.Gamepad.sThumbRY;
    return true;
}

// Buttons are copied bit for bit, so the build fails if the reading's bit values ever stop
// matching XInput's.
static_assert(XINPUT_GAMEPAD_A == GamepadReading::A && XINPUT_GAMEPAD_Y == GamepadReading::Y &&
                  XINPUT_GAMEPAD_DPAD_UP == GamepadReading::DpadUp &&
                  XINPUT_GAMEPAD_RIGHT_SHOULDER == GamepadReading::RightShoulder &&
                  XINPUT_GAMEPAD_BACK == GamepadReading::Back && XINPUT_GAMEPAD_RIGHT_THUMB == GamepadReading::RightThumb,
              "a reading's button bits are XInput's");

} // namespace desktop
