/*
 * Creates a desktop OpenGL 4.2 core context on Windows through a small window that is never shown,
 * and makes it current on the calling thread. Init loads opengl32.dll, registers and creates the
 * window, and sets a pixel format. It then makes a temporary legacy context current only long
 * enough to fetch wglCreateContextAttribsARB, and replaces it with the core context. The module
 * handle stays loaded for the object's lifetime because Resolver falls back on its exports. The
 * destructor releases whatever Init managed to make, in the reverse order.
 */
#include "gl/platform/HeadlessGLContext.h"
#include "gl/platform/WglProcAddress.h"
#include "gl/platform/WglProcResolver.h"

#include "gl/platform/WindowsLean.h"

#include <cstdint>
#include <cstdio>

namespace mirzel {

namespace {
constexpr wchar_t WindowClassName[] = L"MirzelHeadlessGL";

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int WglContextMajorVersion = 0x2091;
constexpr int WglContextMinorVersion = 0x2092;
constexpr int WglContextProfileMask = 0x9126;
constexpr int WglContextCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

class WglHeadlessContext final : public HeadlessGLContext {
public:
    ~WglHeadlessContext() override
    {
        // The current context is cleared before deletion so the thread is not left pointing at a
        // deleted context.
        wglMakeCurrent(nullptr, nullptr);
        if (m_Context)
            wglDeleteContext(m_Context);
        if (m_Window) {
            // The device context came from GetDC on this window, so it is released before the
            // window is destroyed.
            ReleaseDC(m_Window, m_Dc);
            DestroyWindow(m_Window);
        }
        if (m_OpenGL)
            FreeLibrary(m_OpenGL);
    }

    bool Init()
    {
        // Loaded explicitly and kept, since the resolver looks up 1.1 entry points among its
        // exports.
        m_OpenGL = LoadLibraryW(L"opengl32.dll");
        if (!m_OpenGL)
            return Fail("no opengl32.dll");
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = WindowClassName;
        RegisterClassW(&windowClass); // fails harmlessly when already registered
        // Without WS_VISIBLE or a ShowWindow call the 16×16 window stays hidden; it only supplies
        // a device context that can carry a pixel format.
        m_Window = CreateWindowW(WindowClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        if (!m_Window)
            return Fail("no hidden window");
        m_Dc = GetDC(m_Window);
        PIXELFORMATDESCRIPTOR format = {};
        format.nSize = sizeof(format);
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cDepthBits = 24;
        format.cStencilBits = 8;
        // ChoosePixelFormat returns the closest supported format, or 0 when there is none.
        const int chosen = ChoosePixelFormat(m_Dc, &format);
        if (!chosen || !SetPixelFormat(m_Dc, chosen, &format))
            return Fail("no pixel format");
        // wglGetProcAddress answers only while a context is current, so a legacy context is made
        // current first.
        HGLRC legacy = wglCreateContext(m_Dc);
        if (!legacy)
            return Fail("no legacy context");
        if (!wglMakeCurrent(m_Dc, legacy)) {
            wglDeleteContext(legacy);
            return Fail("no legacy context");
        }
        PROC proc = wglGetProcAddress("wglCreateContextAttribsARB");
        // Sentinel answers such as 1 or -1 are turned into null so they are never called.
        if (IsMissingWglProcAddress(reinterpret_cast<intptr_t>(proc)))
            proc = nullptr;
        auto createContext = reinterpret_cast<CreateContextAttribs>(reinterpret_cast<void*>(proc));
        const int attributes[] = { WglContextMajorVersion,   4, WglContextMinorVersion, 2, WglContextProfileMask,
                                   WglContextCoreProfileBit, 0 };
        // Without wglCreateContextAttribsARB, m_Context stays null and is reported below as no
        // core context.
        m_Context = createContext ? createContext(m_Dc, nullptr, attributes) : nullptr;
        // The legacy context is released and deleted whether or not the core context was made, so
        // it never outlives Init.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        if (!m_Context || !wglMakeCurrent(m_Dc, m_Context))
            return Fail("no 4.2 core context");
        return true;
    }

    GLProcResolver Resolver() const override { return MakeWglProcResolver(m_OpenGL); }

private:
    static bool Fail(const char* reason)
    {
        std::fprintf(stderr, "Headless OpenGL context: %s\n", reason);
        return false;
    }

    HMODULE m_OpenGL = nullptr;
    HWND m_Window = nullptr;
    HDC m_Dc = nullptr;
    HGLRC m_Context = nullptr;
};
} // namespace

// On failure the partly built object is destroyed here, and its destructor releases whatever Init
// had made.
std::unique_ptr<HeadlessGLContext> HeadlessGLContext::Create()
{
    auto context = std::make_unique<WglHeadlessContext>();
    if (!context->Init())
        return nullptr;
    return context;
}

} // namespace mirzel
