#pragma once

#include <cstdint>

// Levels shared with the engine: 0 Trace, 1 Debug, 2 Info, 3 Warning,
// 4 Error, 5 Critical; anything above 5 counts as Error.

// "Trace", "Debug", "Info", "Warning", "Error" or "Critical"; "Error" for any
// other level.
const char* LogLevelName(int level);

// The console text attribute of a level's lines: 0x07 for Trace and Debug,
// 0x0F Info, 0x0E Warning, 0x0C for the rest.
uint16_t LogLevelConsoleAttribute(int level);

// The console text attribute of performance warnings.
constexpr uint16_t PerformanceWarningConsoleAttribute = 0x06;
