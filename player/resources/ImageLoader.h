#pragma once

#include "resources/PreloadedImageData.h"

#include <cstdint>
#include <memory>

class IRenderer;

namespace resources {

// Turns image files into window-renderer textures. Call it where the
// renderer may be called: the render thread, or the main thread without one.
class ImageLoader {
public:
    ImageLoader(IRenderer& renderer, int32_t rendererKind, GLTextureNameOf glNameOf, D3D11HandlesOf d3d11Of = nullptr)
        : m_Renderer(renderer)
        , m_RendererKind(rendererKind)
        , m_GLNameOf(glNameOf)
        , m_D3D11Of(d3d11Of)
    {
    }

    // The file's first frame as a texture with its native handle, or null
    // (unreadable, undecodable, no texture, a renderer kind without handles).
    std::unique_ptr<PreloadedImageData> LoadPreloadedImage(const char* path);

private:
    IRenderer& m_Renderer;
    int32_t m_RendererKind;
    GLTextureNameOf m_GLNameOf;
    D3D11HandlesOf m_D3D11Of;
};

} // namespace resources
