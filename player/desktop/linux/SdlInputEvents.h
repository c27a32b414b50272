#pragma once

#include "desktop/Desktop.h"

#include <SDL.h>

#include <vector>

// SDL's input events as the window messages Windows would send for them.
namespace desktop::sdl {

// What the translation needs of the window the event belongs to.
struct InputWindow {
    WindowHandle Window = nullptr;
    int ScreenX = 0; // the client area's place on the screen
    int ScreenY = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;
};

// The virtual key of a physical key, and whether Windows marks it extended
// (the keypad's Enter, the navigation keys outside the keypad, right Ctrl and
// Alt, the keypad's divide). 0 for keys without one.
int VirtualKeyOf(SDL_Scancode scancode, uint16_t modifiers, bool& extended);

// Appends the messages of one event: keys, text (one Char per UTF-16 unit),
// buttons, motion, wheel, leave, the keymap change and pads coming and going. Finger events are
// gathered into `fingers` (screen hundredths of a pixel, as Windows reports
// touch points), for the caller to send as one Touch message per poll.
// False for events that are not input.
bool TranslateInputEvent(const SDL_Event& event, const InputWindow& window, std::vector<Message>& messages,
                         std::vector<TouchInput>& fingers);

} // namespace desktop::sdl
