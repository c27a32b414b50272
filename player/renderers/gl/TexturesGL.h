#pragma once

#include "renderers/IRenderer.h"

#include <cstdint>

namespace openglb {

// Deleted on the thread the context is current on, like every GL object.
class ITextureGL final : public ITexture {
public:
    static constexpr uint32_t NoFramebuffer = 0xFFFFFFFFu;

    explicit ITextureGL(const RendererTextureDesc& desc)
        : ITexture(desc)
    {
    }
    ~ITextureGL() override;

    uint32_t Texture = 0;
    uint32_t Framebuffer = NoFramebuffer; // only render targets have one
};

class IDepthStencilGL final : public IDepthStencil {
public:
    explicit IDepthStencilGL(const RendererDepthStencilDesc& desc)
        : IDepthStencil(desc)
    {
    }
    ~IDepthStencilGL() override;

    uint32_t Texture = 0;
};

} // namespace openglb
