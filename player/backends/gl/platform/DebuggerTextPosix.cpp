/*
 * Writes debugger text to standard error unchanged, adding no newline.
 */
#include "gl/GLLoader.h"

#include <cstdio>

namespace mirzel {

void WriteDebuggerText(const char* text)
{
    std::fputs(text, stderr);
}

} // namespace mirzel
