/*
 * Builds the platform's renderer factory from four functions keyed by renderer kind: kind 2 is
 * OpenGL on every build, kind 0 is Direct3D 11 only in Windows builds, and other kinds get a null
 * renderer, no native handles and no back end. CurrentWindowRendererFactory returns the factory
 * set through SetWindowRendererFactory and falls back to the platform one while none is set. Only
 * the pointer is stored, not a copy, so a replacement factory must outlive its use.
 */
#include "application/WindowRendererFactory.h"

#include "gl/OpenGLBackend.h"
#include "renderers/gl/RendererGL.h"
#include "renderers/gl/TexturesGL.h"

#ifdef _WIN32
#include "d3d11/Dx11Backend.h"
#include "renderers/d3d11/win32/RendererDX11.h"
#include "renderers/d3d11/win32/WindowBackendDX11.h"
#endif

#include <cstdint>

namespace app {

namespace {

#ifdef _WIN32
constexpr bool Direct3D11Built = true;
#else
constexpr bool Direct3D11Built = false;
#endif

std::unique_ptr<IRenderer> MakePlatformRenderer(int32_t kind)
{
    if (kind == 2)
        return std::make_unique<openglb::RendererGL>();
#ifdef _WIN32
    if (kind == 0)
        return std::make_unique<dx11b::RendererDX11>();
#endif
    return nullptr;
}

#ifdef _WIN32
// The back end is made on the renderer's device, so `renderer` must be a RendererDX11; `backend`
// is left untouched when shader creation fails.
bool MakeDirect3D11Backend(IRenderer& renderer, std::unique_ptr<mirzel::RendererBackend>& backend)
{
    auto made = std::make_unique<dx11b::WindowBackendDX11>(static_cast<dx11b::RendererDX11&>(renderer).Device());
    if (!made->CreateShaders())
        return false;
    backend = std::move(made);
    return true;
}
#endif

bool MakePlatformBackend(int32_t kind, IRenderer& renderer, std::unique_ptr<mirzel::RendererBackend>& backend)
{
#ifdef _WIN32
    if (kind == 0)
        return MakeDirect3D11Backend(renderer, backend);
#endif
    // Any kind other than 2 that gets here succeeds with `backend` left as it was, kind 0 included
    // on builds without Direct3D 11.
    if (kind != 2)
        return true;
    // Zeroed settings: the back end's own allocator, log and no custom effects.
    const mirzel::OpenGLBackendSettings settings{};
    auto made =
        std::make_unique<mirzel::OpenGLBackend>(settings, static_cast<openglb::RendererGL&>(renderer).Resolver());
    if (!made->CreateShaders())
        return false;
    backend = std::move(made);
    return true;
}

void* PlatformNativeRenderTarget(int32_t kind, ITexture* texture)
{
    if (!texture)
        return nullptr;
#ifdef _WIN32
    if (kind == 0) {
        dx11b::ITexture11* direct3D = dx11b::AsTexture11(texture);
        return direct3D ? direct3D->RenderTargetView : nullptr;
    }
#endif
    if (kind != 2)
        return nullptr;
    // For OpenGL the texture name itself is carried in the pointer, widened through uintptr_t.
    return reinterpret_cast<void*>(uintptr_t{static_cast<openglb::ITextureGL*>(texture)->Texture});
}

bool PlatformNativeTextureObjects([[maybe_unused]] int32_t kind, [[maybe_unused]] ITexture* texture,
                                  [[maybe_unused]] void* (&objects)[3])
{
#ifdef _WIN32
    // The three slots are filled only for a Direct3D 11 texture; on every false return `objects`
    // keeps what it held.
    if (kind == 0 && texture) {
        auto* direct3D = dx11b::AsTexture11(texture);
        if (!direct3D)
            return false;
        objects[0] = direct3D->Texture;
        objects[1] = direct3D->ShaderResourceView;
        objects[2] = direct3D->RenderTargetView;
        return true;
    }
#endif
    return false;
}

const WindowRendererFactory PlatformFactory{&MakePlatformRenderer, &MakePlatformBackend, &PlatformNativeRenderTarget,
                                            &PlatformNativeTextureObjects, Direct3D11Built};
const WindowRendererFactory* CurrentFactory = nullptr;

} // namespace

const WindowRendererFactory& PlatformWindowRendererFactory()
{
    return PlatformFactory;
}

const WindowRendererFactory& CurrentWindowRendererFactory()
{
    return CurrentFactory ? *CurrentFactory : PlatformFactory;
}

void SetWindowRendererFactory(const WindowRendererFactory* factory)
{
    CurrentFactory = factory;
}

} // namespace app
