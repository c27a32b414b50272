#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The engine's input records. The host fills the fields named here and leaves
// the rest zero; the engine copies a record before the call that carried it
// returns.
namespace velmor {

struct MouseEventData {
    enum EventType : int32_t { Move = 0, ButtonDown = 1, ButtonUp = 2, Wheel = 3, Leave = 4 };
    enum MouseButton : int32_t { Left = 0, Middle = 1, Right = 2, Extra1 = 3, Extra2 = 4 };

    int32_t Type = Move;
    int32_t Button = Left;
    int32_t X = 0; // client pixels
    int32_t Y = 0;
    float WheelX = 0.0f; // scroll amounts in pixels
    float WheelY = 0.0f;
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    bool NumLockOn = false;
    bool CapsLockOn = false;
    bool LeftHeld = false;
    bool MiddleHeld = false;
    bool RightHeld = false;
    bool Extra1Held = false;
    bool Extra2Held = false;
    uint8_t Reserved[2] = {};
};
static_assert(sizeof(MouseEventData) == 36);
static_assert(offsetof(MouseEventData, WheelX) == 16 && offsetof(MouseEventData, Shift) == 24);
static_assert(offsetof(MouseEventData, Extra2Held) == 33);
static_assert(std::is_trivially_copyable_v<MouseEventData>);

struct KeyEventData {
    enum EventType : int32_t { None = 0, KeyDown = 1, KeyUp = 2, Char = 3 };
    enum KeyLocation : int32_t { Standard = 0, LeftSide = 1, RightSide = 2, Numpad = 3 };

    int32_t KeyCode = 0; // the virtual key, or the UTF-16 unit of a character
    int32_t Type = None;
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    bool AltGr = false;
    bool NumLockOn = false;
    bool CapsLockOn = false;
    uint8_t Reserved[2] = {};
    int32_t Location = Standard;
    bool Repeat = false;
    uint8_t Reserved2[3] = {};
};
static_assert(sizeof(KeyEventData) == 24);
static_assert(offsetof(KeyEventData, Shift) == 8 && offsetof(KeyEventData, CapsLockOn) == 13);
static_assert(offsetof(KeyEventData, Location) == 16 && offsetof(KeyEventData, Repeat) == 20);
static_assert(std::is_trivially_copyable_v<KeyEventData>);

struct TouchEventData {
    enum TouchPhase : int32_t { Moved = 0, Began = 1, Ended = 2 };

    int32_t X = 0; // client pixels
    int32_t Y = 0;
    int32_t Id = 0;
    int32_t Phase = Began;
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    uint8_t Reserved[5] = {};
};
static_assert(sizeof(TouchEventData) == 24);
static_assert(offsetof(TouchEventData, Phase) == 12 && offsetof(TouchEventData, Alt) == 18);
static_assert(std::is_trivially_copyable_v<TouchEventData>);

// Seven values whose meaning depends on the type, as the host's gesture
// recognizers fill them; values a type does not use carry no meaning.
struct GestureEventData {
    enum GestureType : int32_t { None = 0, Fling = 1, Pan = 2, PanEnd = 3, Tap = 4 };

    float F[7] = {};
    int32_t Type = None;
};
static_assert(sizeof(GestureEventData) == 32);
static_assert(offsetof(GestureEventData, Type) == 28);
static_assert(std::is_trivially_copyable_v<GestureEventData>);

// One pad's state in the standard-gamepad order: 16 buttons (0..1) and 4 axes
// (-1..1, y pointing down). The arrays are borrowed for the call.
struct GamepadState {
    static constexpr uint32_t ButtonCount = 16;
    static constexpr uint32_t AxisCount = 4;

    uint32_t Index = 0;
    uint32_t TimestampMs = 0;
    const float* Buttons = nullptr;
    const float* Axes = nullptr;
};
static_assert(sizeof(GamepadState) == 8 + 2 * sizeof(void*));
static_assert(offsetof(GamepadState, Buttons) == 8);
static_assert(std::is_trivially_copyable_v<GamepadState>);

} // namespace velmor
