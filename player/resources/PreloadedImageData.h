#pragma once

#include "resources/UserImageData.h"

#include <cstdint>
#include <memory>

class ITexture;

namespace resources {

// A user image made from a file at start-up (the --user-background image):
// owns its window-renderer texture, which goes with the object. Destroy it
// on the thread the renderer's context is current on.
class PreloadedImageData final : public UserImageData {
public:
    explicit PreloadedImageData(std::unique_ptr<ITexture> texture);
    ~PreloadedImageData() override;

    velmor::UserImageDescription& Describe(velmor::UserImageDescription& out) override;
    ITexture* GetTexture() override { return m_Texture.get(); }

private:
    std::unique_ptr<ITexture> m_Texture;
};

// The texture's name as the OpenGL window renderer knows it.
using GLTextureNameOf = uint32_t (*)(ITexture* texture);
// The Direct3D 11 window renderer's objects of a texture; false when it has none.
using D3D11HandlesOf = bool (*)(ITexture* texture, D3D11TextureHandles& out);

// Replaces the image's native handle record of `rendererKind` (2: OpenGL;
// 0: Direct3D 11). False for any other kind or without the kind's function.
bool SetPreloadedImageNativeHandle(PreloadedImageData& image, int32_t rendererKind, GLTextureNameOf glNameOf,
                                   D3D11HandlesOf d3d11Of = nullptr);

} // namespace resources
