#pragma once

#include "renderers/IRenderer.h"

#include <cstdint>
#include <memory>

namespace mirzel {
class RendererBackend;
}

namespace app {

// How the application makes its window renderer (main thread) and the
// MirzelCore back end that draws into the renderer's textures (render
// thread). Tests swap both for stand-ins that need no GPU.
struct WindowRendererFactory {
    // Null when the kind has no window renderer in this build.
    std::unique_ptr<IRenderer> (*MakeRenderer)(int32_t kind) = nullptr;
    // False when the back end cannot be made or its shaders not built. True
    // with no back end for kinds that make none here.
    bool (*MakeBackend)(int32_t kind, IRenderer& renderer, std::unique_ptr<mirzel::RendererBackend>& backend) = nullptr;
    // The handle a view renderer gets for a render-target texture of this
    // kind's window renderer (OpenGL: the texture name, which the back end
    // wraps).
    void* (*NativeRenderTarget)(int32_t kind, ITexture* texture) = nullptr;
    // Direct3D 11: the texture, its shader resource view and its render
    // target view (null where the texture has none). False for other kinds.
    bool (*NativeTextureObjects)(int32_t kind, ITexture* texture, void* (&objects)[3]) = nullptr;
    // Whether kind 0 has a window renderer here; without one the
    // application draws with OpenGL instead.
    bool HasDirect3D11 = false;
};

// The platform's: OpenGL for kind 2 (RendererGL and OpenGLBackend); on
// Windows Direct3D 11 for kind 0 (RendererDX11 and Dx11Backend on its device).
const WindowRendererFactory& PlatformWindowRendererFactory();

// The factory Application uses; the platform's unless replaced.
const WindowRendererFactory& CurrentWindowRendererFactory();
// Replaces the factory (null: the platform's again). Not while an application runs.
void SetWindowRendererFactory(const WindowRendererFactory* factory);

} // namespace app
