/*
 * Gives the OpenGL renderer an offscreen context with no window: a Mesa surfaceless EGL display, a
 * pbuffer surface of the requested size and an OpenGL 4.2 core context, made current as soon as
 * Create succeeds. Entry points come from eglGetProcAddress through the resolver, and presenting
 * swaps the pbuffer. Any failure inside Create tears down what was already built through Fail.
 * Destroy, also run by the destructor, unbinds the context and frees the surface and context but
 * leaves the display initialized.
 */
#include "renderers/gl/GLWindowContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace openglb {

namespace {
void* ResolveWithEgl(void*, const char* name)
{
    // Mesa answers core entry points too (EGL_KHR_get_all_proc_addresses).
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

class EglPbufferWindowContext final : public GLWindowContext {
public:
    ~EglPbufferWindowContext() override { Destroy(); }

    bool Create(void*, uint32_t width, uint32_t height) override
    {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
            return false;
        // The native window argument is ignored; the display belongs to Mesa's surfaceless
        // platform, so no window system is needed.
        m_Display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, nullptr, nullptr)) {
            // Cleared so that Destroy, which returns early when there is no display, does not
            // touch a display that failed to initialize.
            m_Display = EGL_NO_DISPLAY;
            return false;
        }
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_PBUFFER_BIT,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_ALPHA_SIZE,
                                           8,
                                           EGL_DEPTH_SIZE,
                                           24,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // Takes the first matching config only; zero matches counts as failure.
        if (!eglChooseConfig(m_Display, configAttributes, &config, 1, &count) || count < 1)
            return Fail();
        // A zero width or height becomes 1, so the pbuffer always has an extent.
        const EGLint surfaceAttributes[] = {EGL_WIDTH, static_cast<EGLint>(width ? width : 1), EGL_HEIGHT,
                                            static_cast<EGLint>(height ? height : 1), EGL_NONE};
        m_Surface = eglCreatePbufferSurface(m_Display, config, surfaceAttributes);
        // The desktop OpenGL API has to be bound before eglCreateContext, because the context is
        // made for whichever API is bound at that moment.
        if (m_Surface == EGL_NO_SURFACE || !eglBindAPI(EGL_OPENGL_API))
            return Fail();
        const EGLint contextAttributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        m_Context = eglCreateContext(m_Display, config, EGL_NO_CONTEXT, contextAttributes);
        // Made current here so the renderer can load entry points right after Create returns.
        if (m_Context == EGL_NO_CONTEXT || !eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context))
            return Fail();
        return true;
    }

    mirzel::GLProcResolver Resolver() const override { return mirzel::GLProcResolver{&ResolveWithEgl, nullptr}; }

    bool SetSwapInterval(int interval) override
    {
        // Fails before Create or after Destroy, when no display is held.
        return m_Display != EGL_NO_DISPLAY && eglSwapInterval(m_Display, interval) == EGL_TRUE;
    }

    bool MakeCurrent(bool current) override
    {
        if (m_Context == EGL_NO_CONTEXT)
            return false;
        if (current)
            return eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context) == EGL_TRUE;
        // Releasing unbinds both surfaces and the context from the calling thread.
        return eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    }

    void SwapBuffers() override
    {
        if (m_Surface != EGL_NO_SURFACE)
            eglSwapBuffers(m_Display, m_Surface);
    }

    void Destroy() override
    {
        if (m_Display == EGL_NO_DISPLAY)
            return;
        // Unbinding first means the context and surface are not current when they are destroyed.
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_Context != EGL_NO_CONTEXT)
            eglDestroyContext(m_Display, m_Context);
        if (m_Surface != EGL_NO_SURFACE)
            eglDestroySurface(m_Display, m_Surface);
        // The display stays initialized: other contexts of the process may share it.
        m_Display = EGL_NO_DISPLAY;
        m_Context = EGL_NO_CONTEXT;
        m_Surface = EGL_NO_SURFACE;
    }

private:
    bool Fail()
    {
        Destroy();
        return false;
    }

    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLSurface m_Surface = EGL_NO_SURFACE;
    EGLContext m_Context = EGL_NO_CONTEXT;
};
} // namespace

std::unique_ptr<GLWindowContext> CreatePbufferGLWindowContext()
{
    return std::make_unique<EglPbufferWindowContext>();
}

} // namespace openglb
