#pragma once

#include "desktop/Desktop.h"
#include "options/CommandLineOptions.h"

// The player's start and stop order, shared by the platforms' entry points.

// The option defaults of a start: vsync and multithreaded rendering on, the
// test roots set, before the command line is parsed into them.
CommandLineOptions StartupOptions();

// Everything after parsing: console, default URL, randomized engine switches,
// the application's start, loop and stop. Returns the process exit code: 0
// after a normal run, 1 when the application could not start.
int RunPlayer(desktop::Desktop& desktop, CommandLineOptions options, int showCommand);

// The window class and the title the player's window starts with.
constexpr const char* PlayerWindowClassName = "velmor_player_window";
constexpr const char* PlayerWindowTitle = "Velmor";
constexpr const char* DefaultStartURL = "tolq://uiresources/Hello/Hello.html";
