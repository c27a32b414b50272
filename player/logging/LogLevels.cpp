/*
 * Maps the shared log levels to their names and console colours.
 */
#include "logging/LogLevels.h"

const char* LogLevelName(int level)
{
    static constexpr const char* Names[] = {"Trace", "Debug", "Info", "Warning", "Error", "Critical"};
    // Negative levels also get "Error".
    return level >= 0 && level <= 5 ? Names[level] : "Error";
}

uint16_t LogLevelConsoleAttribute(int level)
{
    switch (level) {
    case 0:
    case 1:
        return 0x07;
    case 2:
        return 0x0F;
    case 3:
        return 0x0E;
    default:
        // Negative levels and every level above 3 share this colour.
        return 0x0C;
    }
}
