#pragma once

#include "gl/GLFunctions.h"

#include <memory>

namespace mirzel {

// An OpenGL 4.2 core context without a window on screen, current on the
// thread that created it: EGL's surfaceless platform with a pbuffer on Linux,
// WGL on a hidden window on Windows. For tests and tools; windows of the
// player bring their own contexts.
class HeadlessGLContext {
public:
    virtual ~HeadlessGLContext() = default;
    // Null (with a message on standard error) when no context can be made.
    static std::unique_ptr<HeadlessGLContext> Create();
    // Resolves entry points of this context, 1.1 included.
    virtual GLProcResolver Resolver() const = 0;
};

} // namespace mirzel
