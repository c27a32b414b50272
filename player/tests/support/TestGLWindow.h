#pragma once

#include "renderers/gl/GLWindowContext.h"

#include <cstdint>
#include <memory>

// A window for the OpenGL window renderer's tests: an EGL pbuffer on Linux
// (no window), a real hidden Win32 window with WGL on Windows.
struct TestGLWindow {
    virtual ~TestGLWindow() = default;
    void* Native = nullptr;
    std::unique_ptr<openglb::GLWindowContext> Context;
};

std::unique_ptr<TestGLWindow> MakeTestGLWindow(uint32_t width, uint32_t height);
