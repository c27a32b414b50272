#include "logging/LogOutput.h"

#include "desktop/ConsoleText.h"

#include <iostream>
#include <string>

std::mutex& LogOutputMutex()
{
    static std::mutex mutex;
    return mutex;
}

void WriteLogLine(std::ostream& file, uint16_t consoleAttribute, std::string_view name, std::string_view text)
{
    desktop::SetConsoleTextColour(consoleAttribute);
    file << name << ": " << text << std::endl;
    std::cout << name << ": " << text;
    desktop::EndConsoleTextColour();
    std::cout << std::endl;
    desktop::WriteDebuggerOutput(std::string(text).c_str());
    desktop::WriteDebuggerOutput("\n");
}
