#pragma once

#include "gl/GLFunctionList.h"
#include "gl/GLHeaders.h"

#include <cstdint>

namespace mirzel {

// One pointer per entry point, null until loaded.
struct GLFunctions {
#define MIRZEL_GL_MEMBER(name, type) type name = nullptr;
    MIRZEL_GL_CORE11_FUNCTIONS(MIRZEL_GL_MEMBER)
    MIRZEL_GL_REQUIRED_FUNCTIONS(MIRZEL_GL_MEMBER)
    MIRZEL_GL_OPTIONAL_FUNCTIONS(MIRZEL_GL_MEMBER)
#undef MIRZEL_GL_MEMBER
};

// Finds one entry point of the context current on the calling thread; null
// when the driver lacks it. `user` is handed back unchanged.
struct GLProcResolver {
    void* (*Resolve)(void* user, const char* name) = nullptr;
    void* User = nullptr;
};

} // namespace mirzel
