/*
 * Backs the OpenGL renderer on Windows through WGL. Create sets a double-buffered RGBA pixel
 * format on the window's device context and makes a temporary legacy context current, only to look
 * up wglCreateContextAttribsARB. It then creates a 4.2 core context, drops the legacy one and
 * makes the new one current. The resolver loads entry points through the opengl32 module handle,
 * and this platform offers no pbuffer context.
 */
#include "gl/platform/WglProcAddress.h"
#include "gl/platform/WglProcResolver.h"
#include "renderers/gl/GLWindowContext.h"

#include "gl/platform/WindowsLean.h"

#include <cstdint>

namespace openglb {

namespace {
// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int WglContextMajorVersion = 0x2091;
constexpr int WglContextMinorVersion = 0x2092;
constexpr int WglContextProfileMask = 0x9126;
constexpr int WglContextCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
using SwapInterval = BOOL(WINAPI*)(int);

// Looks up a WGL extension function and returns null when the shared helper judges the returned
// address missing; a context must be current for the lookup to work.
template <typename Function> Function WglFunction(const char* name)
{
    PROC proc = wglGetProcAddress(name);
    if (mirzel::IsMissingWglProcAddress(reinterpret_cast<intptr_t>(proc)))
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
}

class WglWindowContext final : public GLWindowContext {
public:
    ~WglWindowContext() override { Destroy(); }

    bool Create(void* nativeWindow, uint32_t, uint32_t) override
    {
        m_Window = static_cast<HWND>(nativeWindow);
        // GetModuleHandleW only finds a module that is already loaded, so this may be null here;
        // it is looked up again at the end.
        m_OpenGL = GetModuleHandleW(L"opengl32.dll");
        m_Dc = m_Window ? GetDC(m_Window) : nullptr;
        if (!m_Dc)
            return false;

        PIXELFORMATDESCRIPTOR format = {};
        format.nSize = 40;
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cAlphaBits = 8;
        format.cDepthBits = 24;
        const int chosen = ChoosePixelFormat(m_Dc, &format);
        if (!chosen || !SetPixelFormat(m_Dc, chosen, &format))
            return Fail();

        // wglGetProcAddress needs a current context, so a legacy context is made current only for
        // the lookup below.
        HGLRC legacy = wglCreateContext(m_Dc);
        if (!legacy)
            return Fail();
        if (!wglMakeCurrent(m_Dc, legacy)) {
            wglDeleteContext(legacy);
            return Fail();
        }
        auto createContext = WglFunction<CreateContextAttribs>("wglCreateContextAttribsARB");
        const int attributes[] = {WglContextMajorVersion,   4, WglContextMinorVersion, 2, WglContextProfileMask,
                                  WglContextCoreProfileBit, 0};
        // A missing wglCreateContextAttribsARB leaves no context, and Create fails below.
        m_Context = createContext ? createContext(m_Dc, nullptr, attributes) : nullptr;
        // The legacy context is released and deleted whether or not the core context was made.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        if (!m_Context || !wglMakeCurrent(m_Dc, m_Context))
            return Fail();
        if (!m_OpenGL)
            m_OpenGL = GetModuleHandleW(L"opengl32.dll");
        return true;
    }

    mirzel::GLProcResolver Resolver() const override { return mirzel::MakeWglProcResolver(m_OpenGL); }

    bool SetSwapInterval(int interval) override
    {
        // Looked up on each call, so it only succeeds while a context is current.
        auto swapInterval = WglFunction<SwapInterval>("wglSwapIntervalEXT");
        return swapInterval && swapInterval(interval);
    }

    bool MakeCurrent(bool current) override
    {
        if (current)
            return m_Context && wglMakeCurrent(m_Dc, m_Context);
        return wglMakeCurrent(nullptr, nullptr) != FALSE;
    }

    void SwapBuffers() override
    {
        if (m_Dc)
            ::SwapBuffers(m_Dc);
    }

    void Destroy() override
    {
        if (m_Context) {
            // Made current and released before deletion, so it is not left current on this thread.
            wglMakeCurrent(m_Dc, m_Context);
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(m_Context);
            m_Context = nullptr;
        }
        if (m_Dc) {
            // Pairs with the GetDC in Create.
            ReleaseDC(m_Window, m_Dc);
            m_Dc = nullptr;
        }
    }

private:
    bool Fail()
    {
        Destroy();
        return false;
    }

    HWND m_Window = nullptr;
    HMODULE m_OpenGL = nullptr;
    HDC m_Dc = nullptr;
    HGLRC m_Context = nullptr;
};
} // namespace

std::unique_ptr<GLWindowContext> CreatePlatformGLWindowContext()
{
    return std::make_unique<WglWindowContext>();
}

// This platform has no pbuffer context; callers get null.
std::unique_ptr<GLWindowContext> CreatePbufferGLWindowContext()
{
    return nullptr;
}

} // namespace openglb
