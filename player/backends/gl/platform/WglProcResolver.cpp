/*
 * Builds a resolver that tries wglGetProcAddress first and, when it gets a missing answer, looks
 * in opengl32.dll's exports; the module handle travels as the resolver's user pointer.
 */
#include "gl/platform/WglProcResolver.h"

#include "gl/platform/WglProcAddress.h"
#include "gl/platform/WindowsLean.h"

#include <cstdint>

namespace mirzel {

namespace {
void* ResolveWithWgl(void* opengl32, const char* name)
{
    PROC proc = wglGetProcAddress(name);
    if (IsMissingWglProcAddress(reinterpret_cast<intptr_t>(proc)))
        proc = GetProcAddress(static_cast<HMODULE>(opengl32), name);
    return reinterpret_cast<void*>(proc);
}
} // namespace

GLProcResolver MakeWglProcResolver(void* opengl32)
{
    return GLProcResolver{ &ResolveWithWgl, opengl32 };
}

} // namespace mirzel
