/*
 * Provides the output lock and the line writer shared by both log handlers.
 */
#include "logging/LogOutput.h"

#include "desktop/ConsoleText.h"

#include <iostream>

std::mutex& LogOutputMutex()
{
    static std::mutex mutex;
    return mutex;
}

void WriteLogLine(std::ostream& file, uint16_t consoleAttribute, std::string_view name, const char* text)
{
    desktop::SetConsoleTextColour(consoleAttribute);
    // std::endl flushes the file line. The console colour ends before the end of line, so only the
    // text is coloured.
    file << name << ": " << text << std::endl;
    std::cout << name << ": " << text;
    desktop::EndConsoleTextColour();
    std::cout << std::endl;
    desktop::WriteDebuggerOutput(text);
    desktop::WriteDebuggerOutput("\n");
}
