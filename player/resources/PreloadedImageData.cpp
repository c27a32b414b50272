/*
 * Wraps a renderer texture as a user image. Describe reports the whole texture, and
 * SetPreloadedImageNativeHandle attaches the OpenGL or Direct3D 11 handle record that Describe
 * then passes on as NativeHandle.
 */
#include "resources/PreloadedImageData.h"

#include "renderers/IRenderer.h"

namespace resources {

PreloadedImageData::PreloadedImageData(std::unique_ptr<ITexture> texture)
    : m_Texture(std::move(texture))
{
}

PreloadedImageData::~PreloadedImageData() = default;

velmor::UserImageDescription& PreloadedImageData::Describe(velmor::UserImageDescription& out)
{
    // Requires a texture. The content rectangle starts as the whole texture for callers to narrow:
    // a 256x128 texture gives content at 0,0 sized 256x128.
    const RendererTextureDesc& desc = m_Texture->Desc;
    out.Width = desc.Width;
    out.Height = desc.Height;
    out.ContentX = 0;
    out.ContentY = 0;
    out.ContentWidth = desc.Width;
    out.ContentHeight = desc.Height;
    out.Reserved = 0;
    out.MipLevelCount = desc.MipCount;
    out.Flipped = 0;
    out.Format = desc.Format;
    // Left null here; ResourceHandler fills in the texture when it serves a region.
    out.Texture = nullptr;
    // The OpenGL record wins when it is set. Otherwise the Direct3D 11 record is used, which is
    // null when neither record was attached.
    out.NativeHandle = GLHandles ? static_cast<void*>(GLHandles.get()) : static_cast<void*>(D3D11Handles.get());
    out.SmoothSampling = 1;
    out.NonPremultiplied = 0;
    return out;
}

bool SetPreloadedImageNativeHandle(PreloadedImageData& image, int32_t rendererKind, GLTextureNameOf glNameOf,
                                   D3D11HandlesOf d3d11Of)
{
    switch (rendererKind) {
    case 2: {
        if (!glNameOf || !image.GetTexture())
            return false;
        auto handles = std::make_unique<GLTextureHandles>();
        // Once glNameOf exists this case always succeeds, and the name is whatever glNameOf
        // returns.
        handles->Name = glNameOf(image.GetTexture());
        image.GLHandles = std::move(handles);
        return true;
    }
    case 0: {
        if (!d3d11Of || !image.GetTexture())
            return false;
        auto handles = std::make_unique<D3D11TextureHandles>();
        // When the lookup fails, the image keeps whatever Direct3D 11 record it had before.
        if (!d3d11Of(image.GetTexture(), *handles))
            return false;
        image.D3D11Handles = std::move(handles);
        return true;
    }
    default:
        return false;
    }
}

} // namespace resources
