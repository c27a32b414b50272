/*
 * Creates a popup window whose client area has the requested size, then the platform GL context;
 * the derived type destroys both.
 */
#include "support/TestGLWindow.h"

#include "platform/win32/WindowsLean.h"

namespace {
struct Win32TestGLWindow final : TestGLWindow {
    ~Win32TestGLWindow() override
    {
        // Torn down in reverse order of creation: the context first, then the window if one was
        // made.
        Context.reset();
        if (Native)
            ::DestroyWindow(static_cast<HWND>(Native));
    }
};
} // namespace

std::unique_ptr<TestGLWindow> MakeTestGLWindow(uint32_t width, uint32_t height)
{
    WNDCLASSW windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"renderer_gl_test_window";
    ::RegisterClassW(&windowClass); // harmless when registered already
    // AdjustWindowRect turns the wanted client size into the outer size the popup window needs.
    RECT client{0, 0, LONG(width), LONG(height)};
    ::AdjustWindowRect(&client, WS_POPUP, FALSE);
    auto window = std::make_unique<Win32TestGLWindow>();
    window->Native = ::CreateWindowW(windowClass.lpszClassName, L"", WS_POPUP, 0, 0, client.right - client.left,
                                     client.bottom - client.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    window->Context = openglb::CreatePlatformGLWindowContext();
    return window;
}
