/*
 * Loads an image file into a renderer texture. The file is read whole, decoded, uploaded with
 * CreateTexture, and wrapped in a PreloadedImageData that gets its native handle for
 * m_RendererKind.
 */
#include "resources/ImageLoader.h"

#include "renderers/IRenderer.h"
#include "resources/DecodedImage.h"
#include "resources/ReadWholeFile.h"

namespace resources {

std::unique_ptr<PreloadedImageData> ImageLoader::LoadPreloadedImage(const char* path)
{
    const DecodedImage image(ReadWholeFile(path));
    // A missing, undecodable or zero-sized image yields null before any texture is made.
    if (!image.Pixels() || image.Width() == 0 || image.Height() == 0)
        return nullptr;
    RendererTextureDesc desc;
    desc.Width = image.Width();
    desc.Height = image.Height();
    desc.SampleCount = 1;
    desc.MipCount = image.MipLevelCount();
    desc.RenderTarget = false;
    desc.Preloaded = true;
    desc.Format = image.Format();
    ITexture* texture = m_Renderer.CreateTexture(desc, image.Pixels());
    if (!texture)
        return nullptr;
    auto preloaded = std::make_unique<PreloadedImageData>(std::unique_ptr<ITexture>(texture));
    // On failure the unique_ptr destroys the wrapper, and with it the texture just created.
    if (!SetPreloadedImageNativeHandle(*preloaded, m_RendererKind, m_GLNameOf, m_D3D11Of))
        return nullptr;
    return preloaded;
}

} // namespace resources
