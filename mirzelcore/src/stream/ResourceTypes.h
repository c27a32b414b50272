#pragma once

#include "stream/PayloadLayout.h"
#include "stream/VertexTypes.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

// Index formats. The back ends accept 16 and 32 bits in BC_SetIndexBuffer.
enum IndexFormat : uint32_t {
    IndexFormat8 = 0,
    IndexFormat16 = 1,
    IndexFormat32 = 2,
};

// Bytes per index; 0 for an unknown format.
constexpr uint32_t IndexByteSize(uint32_t format)
{
    constexpr uint32_t sizes[] = {1, 2, 4};
    return format < 3 ? sizes[format] : 0;
}

// The largest vertex count a format can address; 0 for an unknown format.
constexpr uint32_t MaxVertexCountForIndexFormat(uint32_t format)
{
    constexpr uint32_t counts[] = {65535, 65535, 4294967295u};
    return format < 3 ? counts[format] : 0;
}

// What a texture is used for, as told to back ends that want transitions.
enum class TextureState : uint32_t {
    RenderTarget = 0,
    ShaderResource = 1,
    CopyDestination = 2,
    ResolveDestination = 3,
    ResolveSource = 4,
};

// A render texture: the head of a render-target description and of a texture
// record. A texture without a separate resolve texture has ResolveId equal to
// ColorId.
struct RenderTextureDesc {
    TextureDesc Texture;
    uint32_t ColorId;
    DepthStencilDesc DepthStencil;
    uint32_t DepthStencilId;
    uint32_t ResolveId;
};
MIRZEL_PAYLOAD_SIZE(RenderTextureDesc, 80);
MIRZEL_PAYLOAD_OFFSET(RenderTextureDesc, ColorId, 52);
MIRZEL_PAYLOAD_OFFSET(RenderTextureDesc, DepthStencil, 56);
MIRZEL_PAYLOAD_OFFSET(RenderTextureDesc, DepthStencilId, 72);
MIRZEL_PAYLOAD_OFFSET(RenderTextureDesc, ResolveId, 76);

} // namespace mirzel
