#pragma once

#include "gl/GLFunctions.h"

#include <cstdint>
#include <memory>

namespace openglb {

// The window-system side of the OpenGL window renderer: one OpenGL 4.2 core
// context with depth 24 and alpha 8 on a window, its current-thread binding
// and its buffer swap. WGL on the HWND (Windows), SDL's GL support on the
// SDL_Window (Linux), or an EGL pbuffer of the window's size (headless tests;
// framebuffer 0 then exists without a window).
//
// Create makes the context current on the calling thread; the other calls run
// on the thread the context is current on, except MakeCurrent(true).
class GLWindowContext {
public:
    virtual ~GLWindowContext() = default;

    // False when any step fails; nothing is then left current.
    virtual bool Create(void* nativeWindow, uint32_t width, uint32_t height) = 0;
    virtual mirzel::GLProcResolver Resolver() const = 0;
    // False when the platform offers no swap-interval control.
    virtual bool SetSwapInterval(int interval) = 0;
    // true: current on the calling thread; false: released from it.
    virtual bool MakeCurrent(bool current) = 0;
    virtual void SwapBuffers() = 0;
    // Makes the context current, deletes it and releases the window's
    // device context. Safe to call when Create failed or twice.
    virtual void Destroy() = 0;
};

// The platform's window context: WGL on Windows, SDL on Linux.
std::unique_ptr<GLWindowContext> CreatePlatformGLWindowContext();
// An EGL pbuffer context on Mesa's surfaceless platform (Linux only; null
// elsewhere). The native window is ignored.
std::unique_ptr<GLWindowContext> CreatePbufferGLWindowContext();

} // namespace openglb
