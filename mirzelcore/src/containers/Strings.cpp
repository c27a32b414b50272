#include "containers/Strings.h"

namespace mirzel {

ScratchString ScratchStringFromUInt(uint32_t value)
{
    char digits[10];
    size_t start = sizeof(digits);
    do {
        digits[--start] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return ScratchString(digits + start, sizeof(digits) - start);
}

} // namespace mirzel
