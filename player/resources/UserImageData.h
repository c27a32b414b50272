#pragma once

#include <velmor/ResourceHandler.h>

#include <cstdint>
#include <memory>

class ITexture;

namespace resources {

// The native handles of a texture handed to the engine with a user image.
struct D3D11TextureHandles {
    void* Texture = nullptr;
    void* ShaderResourceView = nullptr;
    void* RenderTargetView = nullptr;
};
struct GLTextureHandles {
    uint32_t Name = 0;
    uint32_t Reserved[3] = {0, 0, 0};
};

// An image that exists as a GPU texture and is answered without the disk.
struct UserImageData {
    virtual ~UserImageData() = default;
    virtual velmor::UserImageDescription& Describe(velmor::UserImageDescription& out) = 0;
    virtual ITexture* GetTexture() = 0;

    std::unique_ptr<D3D11TextureHandles> D3D11Handles;
    std::unique_ptr<GLTextureHandles> GLHandles;
    int32_t ImageId = 0; // 0: none
};

} // namespace resources
