#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string_view>

// Log handlers are called from every thread that logs; their writes to the
// log files, the console and the debugger go out one whole line at a time.
std::mutex& LogOutputMutex();

// Writes `name`, ": ", `text` and an end of line to `file`, then to standard
// output in the given console colour, each flushed, then `text` and "\n" to
// the debugger. `text` is zero-terminated. The caller holds LogOutputMutex.
void WriteLogLine(std::ostream& file, uint16_t consoleAttribute, std::string_view name, const char* text);
