#include "desktop/ConsoleText.h"

#include <iostream>

#include <unistd.h>

namespace desktop {
namespace {

bool StandardOutputIsTerminal()
{
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

} // namespace

void SetConsoleTextColour(uint16_t attribute)
{
    if (StandardOutputIsTerminal())
        std::cout << AnsiColourSequence(attribute);
}

void EndConsoleTextColour()
{
    if (StandardOutputIsTerminal())
        std::cout << AnsiColourSequence(0);
}

void WriteDebuggerOutput(const char*)
{
    // No debugger channel on this platform: the log file and the console carry everything.
}

} // namespace desktop
