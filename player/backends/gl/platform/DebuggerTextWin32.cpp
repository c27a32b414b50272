/*
 * Passes debugger text unchanged to the Windows debugger output through OutputDebugStringA.
 */
#include "gl/GLLoader.h"

#include "gl/platform/WindowsLean.h"

namespace mirzel {

void WriteDebuggerText(const char* text)
{
    OutputDebugStringA(text);
}

} // namespace mirzel
