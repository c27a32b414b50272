#include "containers/Strings.h"

#include <algorithm>

namespace mirzel {

ScratchString ScratchStringFromUInt(uint32_t value)
{
    char digits[10];
    size_t start = sizeof(digits);
    do {
        digits[--start] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Ten digits hold any 32-bit value; the bound shows the optimizer so.
    const size_t count = std::min(sizeof(digits) - start, sizeof(digits));
    return ScratchString(digits + sizeof(digits) - count, count);
}

} // namespace mirzel
