#include "desktop/ConsoleText.h"

namespace desktop {

const char* AnsiColourSequence(uint16_t attribute)
{
    switch (attribute) {
    case 0x07:
        return "\x1b[37m"; // grey
    case 0x0F:
        return "\x1b[97m"; // bright white
    case 0x0E:
        return "\x1b[93m"; // bright yellow
    case 0x0C:
        return "\x1b[91m"; // bright red
    case 0x06:
        return "\x1b[33m"; // dark yellow
    default:
        return "\x1b[0m";
    }
}

} // namespace desktop
