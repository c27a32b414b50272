#include "gl/GLLoader.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace mirzel {

void WriteDebuggerText(const char* text)
{
    OutputDebugStringA(text);
}

} // namespace mirzel
