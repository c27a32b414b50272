#pragma once

#include <cstdint>

// Console colours and debugger output for the player's log lines, one
// implementation per platform. Callers serialise their calls.
namespace desktop {

// Sets the colour of later standard-output text, given as a Windows console
// text attribute (0x07 grey, 0x0F bright white, 0x0E bright yellow, 0x0C
// bright red, 0x06 dark yellow). Does nothing when standard output is not a
// console.
void SetConsoleTextColour(uint16_t attribute);

// Ends the colour set above, where the platform's console needs that (ANSI
// terminals keep the colour after the program ends).
void EndConsoleTextColour();

// Sends text to an attached debugger, where the platform has such a channel.
void WriteDebuggerOutput(const char* text);

// The ANSI escape sequence for a console text attribute; the reset sequence
// for attributes without a colour of their own.
const char* AnsiColourSequence(uint16_t attribute);

} // namespace desktop
