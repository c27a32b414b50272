#pragma once

#include <cstdint>

namespace mirzel {

// wglGetProcAddress answers some missing entry points with 1, 2, 3 or -1
// instead of null; all of these mean "not found".
constexpr bool IsMissingWglProcAddress(intptr_t value)
{
    return value == 0 || value == 1 || value == 2 || value == 3 || value == -1;
}

} // namespace mirzel
