#pragma once

#include "gl/GLFunctions.h"

namespace mirzel {

// Resolves entry points of the WGL context current on the calling thread:
// wglGetProcAddress, falling back to opengl32's own exports (the 1.1 entry
// points, and whatever wglGetProcAddress answers with 1, 2, 3 or -1).
// `opengl32` is the module handle of opengl32.dll; it must stay loaded.
GLProcResolver MakeWglProcResolver(void* opengl32);

} // namespace mirzel
