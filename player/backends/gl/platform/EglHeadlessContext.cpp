/*
 * Creates a windowless desktop OpenGL 4.2 core context through EGL's Mesa surfaceless platform and
 * makes it current on the calling thread. Create builds the object and runs Init. Init obtains the
 * display, a configuration, a 1×1 pbuffer, the API binding and the context, then makes it current,
 * in that order. It stops at the first failure and prints a message on standard error. Whatever
 * was made before a failure stays in the members, and the destructor releases only the handles
 * that are set. Resolver hands out eglGetProcAddress, which needs no state.
 */
#include "gl/platform/HeadlessGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace mirzel {

namespace {
void* ResolveWithEgl(void*, const char* name)
{
    // Mesa returns core entry points as well (EGL_KHR_get_all_proc_addresses).
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

class EglHeadlessContext final : public HeadlessGLContext {
public:
    ~EglHeadlessContext() override
    {
        // The display is reset to EGL_NO_DISPLAY when it fails to initialise, and surface and
        // context are made only after it, so there is nothing to release here.
        if (m_Display == EGL_NO_DISPLAY)
            return;
        // The context is released from the thread before it is destroyed; eglTerminate then frees
        // what remains on the display.
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_Context != EGL_NO_CONTEXT)
            eglDestroyContext(m_Display, m_Context);
        if (m_Surface != EGL_NO_SURFACE)
            eglDestroySurface(m_Display, m_Surface);
        eglTerminate(m_Display);
    }

    bool Init()
    {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
            return Fail("eglGetPlatformDisplayEXT is missing");
        m_Display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, &major, &minor)) {
            // Reset so the destructor skips teardown of a display that did not initialise.
            m_Display = EGL_NO_DISPLAY;
            return Fail("no surfaceless EGL display");
        }
        const EGLint configAttributes[] = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                            EGL_NONE };
        EGLConfig config = nullptr;
        EGLint count = 0;
        // Only one matching configuration is asked for; a count of 0 means none matched.
        if (!eglChooseConfig(m_Display, configAttributes, &config, 1, &count) || count < 1)
            return Fail("no pbuffer configuration");
        // The smallest surface that still lets the context be made current.
        const EGLint surfaceAttributes[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
        m_Surface = eglCreatePbufferSurface(m_Display, config, surfaceAttributes);
        if (m_Surface == EGL_NO_SURFACE)
            return Fail("no pbuffer");
        // The bound API decides which kind of context eglCreateContext makes, so this call must
        // come first.
        if (!eglBindAPI(EGL_OPENGL_API))
            return Fail("no desktop OpenGL");
        const EGLint contextAttributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE
        };
        m_Context = eglCreateContext(m_Display, config, EGL_NO_CONTEXT, contextAttributes);
        if (m_Context == EGL_NO_CONTEXT)
            return Fail("no 4.2 core context");
        if (!eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context))
            return Fail("cannot make the context current");
        return true;
    }

    // The resolver needs no user data, so its second member is null.
    GLProcResolver Resolver() const override { return GLProcResolver{ &ResolveWithEgl, nullptr }; }

private:
    static bool Fail(const char* reason)
    {
        std::fprintf(stderr, "Headless OpenGL context: %s\n", reason);
        return false;
    }

    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLSurface m_Surface = EGL_NO_SURFACE;
    EGLContext m_Context = EGL_NO_CONTEXT;
};
} // namespace

// On failure the partly built object is destroyed here, and its destructor releases whatever Init
// had made.
std::unique_ptr<HeadlessGLContext> HeadlessGLContext::Create()
{
    auto context = std::make_unique<EglHeadlessContext>();
    if (!context->Init())
        return nullptr;
    return context;
}

} // namespace mirzel
