#include "application/WindowRendererFactory.h"

#include "gl/OpenGLBackend.h"
#include "renderers/gl/RendererGL.h"
#include "renderers/gl/TexturesGL.h"

#include <cstdint>

namespace app {

namespace {

std::unique_ptr<IRenderer> MakePlatformRenderer(int32_t kind)
{
    if (kind == 2)
        return std::make_unique<openglb::RendererGL>();
    return nullptr;
}

bool MakePlatformBackend(int32_t kind, IRenderer& renderer, std::unique_ptr<mirzel::RendererBackend>& backend)
{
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
    if (kind != 2 || !texture)
        return nullptr;
    return reinterpret_cast<void*>(uintptr_t{static_cast<openglb::ITextureGL*>(texture)->Texture});
}

const WindowRendererFactory PlatformFactory{&MakePlatformRenderer, &MakePlatformBackend, &PlatformNativeRenderTarget};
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
