#pragma once

#include "desktop/Desktop.h"
#include "input/KeyboardLayoutTracker.h"

#include <velmor/InputEvents.h>

#include <cstdint>
#include <vector>

// One window message into the engine's input record. The message carries the
// Win32 values on every platform; what else the translation needs of the
// system (key and toggle states, capture, coordinates, touch points) comes
// from the desktop layer. Main thread only.
namespace input {

bool IsMouseMessage(uint32_t id);
bool IsKeyMessage(uint32_t id);

// Clicks capture the mouse and releases give it back; wheel positions are
// mapped from the screen into the window.
velmor::MouseEventData TranslateMouseMessage(desktop::Desktop& desktop, const desktop::Message& message);

// `rememberedLocation` is kept by the caller across messages: a key-up reports
// the location of the key-down before it unless a modifier sets another.
velmor::KeyEventData TranslateKeyMessage(desktop::Desktop& desktop, const desktop::Message& message,
                                         int32_t& rememberedLocation, const IKeyboardLayoutTracker& tracker);

// Every touch point of a Touch message, however many; the records keep their
// defaults when the points cannot be read.
std::vector<velmor::TouchEventData> TranslateTouchMessage(desktop::Desktop& desktop, const desktop::Message& message);

// The touch a mouse message stands for when the mouse acts as a finger: false
// for messages that stand for none.
bool TranslateMouseToTouch(desktop::Desktop& desktop, const desktop::Message& message, velmor::TouchEventData& touch);

} // namespace input
