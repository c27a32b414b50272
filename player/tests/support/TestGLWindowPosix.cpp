/*
 * Builds a test window holding only a pbuffer context, ignoring the size.
 */
#include "support/TestGLWindow.h"

std::unique_ptr<TestGLWindow> MakeTestGLWindow(uint32_t, uint32_t)
{
    auto window = std::make_unique<TestGLWindow>();
    window->Context = openglb::CreatePbufferGLWindowContext();
    return window;
}
