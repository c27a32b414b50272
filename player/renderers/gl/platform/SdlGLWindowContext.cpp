/*
 * Backs the OpenGL renderer with SDL. Create takes an SDL window that already has the OpenGL flag,
 * requests a 4.2 core, double-buffered context with 24-bit depth, then creates the context and
 * makes it current. Entry points come from SDL_GL_GetProcAddress. Destroy, also run by the
 * destructor, releases the context and deletes it.
 */
#include "renderers/gl/GLWindowContext.h"

#include <SDL.h>

namespace openglb {

namespace {
void* ResolveWithSdl(void*, const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

// The window must have been made GL-capable (SDL_WINDOW_OPENGL) by the
// desktop layer, which also set the context attributes before creating it.
class SdlGLWindowContext final : public GLWindowContext {
public:
    ~SdlGLWindowContext() override { Destroy(); }

    bool Create(void* nativeWindow, uint32_t, uint32_t) override
    {
        m_Window = static_cast<SDL_Window*>(nativeWindow);
        // Width and height are unused here.
        if (!m_Window || !(SDL_GetWindowFlags(m_Window) & SDL_WINDOW_OPENGL))
            return false;
        // SDL reads these attributes when the context is created, so they must be set before
        // SDL_GL_CreateContext.
        SetContextAttributes();
        m_Context = SDL_GL_CreateContext(m_Window);
        if (!m_Context)
            return false;
        return SDL_GL_MakeCurrent(m_Window, m_Context) == 0;
    }

    mirzel::GLProcResolver Resolver() const override { return mirzel::GLProcResolver{&ResolveWithSdl, nullptr}; }

    // Applies to whichever context is current on the calling thread.
    bool SetSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

    bool MakeCurrent(bool current) override
    {
        if (!m_Context)
            return false;
        // Releasing passes a null context for the same window.
        return SDL_GL_MakeCurrent(m_Window, current ? m_Context : nullptr) == 0;
    }

    void SwapBuffers() override
    {
        if (m_Window)
            SDL_GL_SwapWindow(m_Window);
    }

    void Destroy() override
    {
        if (!m_Context)
            return;
        // Made current and then released, so the context is not current on this thread when it is
        // deleted.
        SDL_GL_MakeCurrent(m_Window, m_Context);
        SDL_GL_MakeCurrent(m_Window, nullptr);
        SDL_GL_DeleteContext(m_Context);
        m_Context = nullptr;
    }

    static void SetContextAttributes()
    {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    }

private:
    SDL_Window* m_Window = nullptr;
    SDL_GLContext m_Context = nullptr;
};
} // namespace

std::unique_ptr<GLWindowContext> CreatePlatformGLWindowContext()
{
    return std::make_unique<SdlGLWindowContext>();
}

} // namespace openglb
