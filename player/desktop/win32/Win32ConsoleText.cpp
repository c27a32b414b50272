#include "desktop/ConsoleText.h"
#include "platform/win32/WindowsLean.h"

namespace desktop {

void SetConsoleTextColour(uint16_t attribute)
{
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output && output != INVALID_HANDLE_VALUE)
        ::SetConsoleTextAttribute(output, attribute);
}

void EndConsoleTextColour()
{
    // The console keeps the colour of the last line, as the console itself ends with the program.
}

void WriteDebuggerOutput(const char* text)
{
    ::OutputDebugStringA(text);
}

} // namespace desktop
