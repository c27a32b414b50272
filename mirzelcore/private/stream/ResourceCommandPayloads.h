#pragma once

#include "stream/PayloadLayout.h"
#include "stream/RenderingCommandPayloads.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>

// Payloads of the resource commands. As for the rendering commands, every
// byte is a named field and padding is written as zero. Native handles travel
// as u64 words.

namespace mirzel {

static_assert(sizeof(void*) == 8, "payloads that carry pointers are laid out for 64-bit builds");

// Bytes of the pipeline description carried by BRC_CreatePipelineState.
inline constexpr uint32_t PipelineStateDescSize = 148;

// The regions of one texture update. The caller keeps it, the regions and
// their data alive until the back end has executed the command.
struct TextureUpdateData {
    const TextureRegion* Regions;
    const void** Data; // one per region; null fills the region with zeros
    uint32_t RegionCount;
    uint8_t Flag; // 1 as written by the library
    uint8_t Padding[3];
};
MIRZEL_PAYLOAD_SIZE(TextureUpdateData, 24);
MIRZEL_PAYLOAD_OFFSET(TextureUpdateData, Data, 8);
MIRZEL_PAYLOAD_OFFSET(TextureUpdateData, RegionCount, 16);
MIRZEL_PAYLOAD_OFFSET(TextureUpdateData, Flag, 20);
MIRZEL_PAYLOAD_OFFSET(TextureUpdateData, Padding, 21);

struct WrapUserRenderTargetPayload {
    uint64_t NativeRenderTarget;
    TextureDesc Desc;
    uint32_t ColorTextureId;
    uint64_t NativeDepthStencil; // 0 = none
    DepthStencilDesc DepthDesc;
    uint32_t DepthStencilId;
    uint32_t Padding;
};
MIRZEL_PAYLOAD_SIZE(WrapUserRenderTargetPayload, 96);
MIRZEL_PAYLOAD_OFFSET(WrapUserRenderTargetPayload, Desc, 8);
MIRZEL_PAYLOAD_OFFSET(WrapUserRenderTargetPayload, ColorTextureId, 60);
MIRZEL_PAYLOAD_OFFSET(WrapUserRenderTargetPayload, NativeDepthStencil, 64);
MIRZEL_PAYLOAD_OFFSET(WrapUserRenderTargetPayload, DepthDesc, 72);
MIRZEL_PAYLOAD_OFFSET(WrapUserRenderTargetPayload, DepthStencilId, 88);
MIRZEL_PAYLOAD_OFFSET(WrapUserRenderTargetPayload, Padding, 92);

// Followed by DataLength bytes of texels (all mip levels in order).
struct CreateTexturePayload {
    uint32_t TextureId;
    TextureDesc Desc;
    uint32_t DataLength; // 0 = no data
    uint32_t Padding;
};
MIRZEL_PAYLOAD_SIZE(CreateTexturePayload, 64);
MIRZEL_PAYLOAD_OFFSET(CreateTexturePayload, Desc, 4);
MIRZEL_PAYLOAD_OFFSET(CreateTexturePayload, DataLength, 56);
MIRZEL_PAYLOAD_OFFSET(CreateTexturePayload, Padding, 60);

struct CreateTextureWithDataPayload {
    uint32_t TextureId;
    TextureDesc Desc;
    const void* Data; // all mip levels in order; borrowed until executed
    uint32_t DataLength;
    uint32_t Padding;
};
MIRZEL_PAYLOAD_SIZE(CreateTextureWithDataPayload, 72);
MIRZEL_PAYLOAD_OFFSET(CreateTextureWithDataPayload, Desc, 4);
MIRZEL_PAYLOAD_OFFSET(CreateTextureWithDataPayload, Data, 56);
MIRZEL_PAYLOAD_OFFSET(CreateTextureWithDataPayload, DataLength, 64);
MIRZEL_PAYLOAD_OFFSET(CreateTextureWithDataPayload, Padding, 68);

struct CreateDepthStencilTexturePayload {
    uint32_t DepthStencilId;
    DepthStencilDesc Desc;
    uint32_t Padding;
};
MIRZEL_PAYLOAD_SIZE(CreateDepthStencilTexturePayload, 24);
MIRZEL_PAYLOAD_OFFSET(CreateDepthStencilTexturePayload, Desc, 4);
MIRZEL_PAYLOAD_OFFSET(CreateDepthStencilTexturePayload, Padding, 20);

struct UpdateTexturePayload {
    uint32_t TextureId;
    TextureDesc Desc;
    const TextureUpdateData* Update; // borrowed until executed
};
MIRZEL_PAYLOAD_SIZE(UpdateTexturePayload, 64);
MIRZEL_PAYLOAD_OFFSET(UpdateTexturePayload, Desc, 4);
MIRZEL_PAYLOAD_OFFSET(UpdateTexturePayload, Update, 56);

struct WrapUserTexturePayload {
    uint32_t TextureId;
    TextureDesc Desc;
    uint64_t NativeTexture;
};
MIRZEL_PAYLOAD_SIZE(WrapUserTexturePayload, 64);
MIRZEL_PAYLOAD_OFFSET(WrapUserTexturePayload, Desc, 4);
MIRZEL_PAYLOAD_OFFSET(WrapUserTexturePayload, NativeTexture, 56);

struct CreateVertexBufferPayload {
    uint32_t VertexType;
    uint32_t VertexBufferId;
    uint32_t VertexCount;
    uint32_t Dynamic; // the back ends read the low byte
};
MIRZEL_PAYLOAD_SIZE(CreateVertexBufferPayload, 16);
MIRZEL_PAYLOAD_OFFSET(CreateVertexBufferPayload, VertexBufferId, 4);
MIRZEL_PAYLOAD_OFFSET(CreateVertexBufferPayload, VertexCount, 8);
MIRZEL_PAYLOAD_OFFSET(CreateVertexBufferPayload, Dynamic, 12);

struct CreateIndexBufferPayload {
    uint32_t IndexFormat; // 1 = 16-bit, 2 = 32-bit
    uint32_t IndexBufferId;
    uint32_t IndexCount;
    uint32_t Dynamic;
};
MIRZEL_PAYLOAD_SIZE(CreateIndexBufferPayload, 16);
MIRZEL_PAYLOAD_OFFSET(CreateIndexBufferPayload, IndexBufferId, 4);
MIRZEL_PAYLOAD_OFFSET(CreateIndexBufferPayload, IndexCount, 8);
MIRZEL_PAYLOAD_OFFSET(CreateIndexBufferPayload, Dynamic, 12);

// Every destroy command.
struct DestroyResourcePayload {
    uint32_t Id;
    uint32_t Padding;
};
MIRZEL_PAYLOAD_SIZE(DestroyResourcePayload, 8);
MIRZEL_PAYLOAD_OFFSET(DestroyResourcePayload, Padding, 4);

struct CreateConstantBufferPayload {
    uint32_t Stage; // 0 vertex, 1 pixel
    uint32_t ConstantBufferId;
    uint32_t SizeInBytes;
    uint32_t Padding;
};
MIRZEL_PAYLOAD_SIZE(CreateConstantBufferPayload, 16);
MIRZEL_PAYLOAD_OFFSET(CreateConstantBufferPayload, ConstantBufferId, 4);
MIRZEL_PAYLOAD_OFFSET(CreateConstantBufferPayload, SizeInBytes, 8);
MIRZEL_PAYLOAD_OFFSET(CreateConstantBufferPayload, Padding, 12);

struct CreatePipelineStatePayload {
    uint8_t Desc[PipelineStateDescSize];
    uint32_t PipelineStateId;
};
MIRZEL_PAYLOAD_SIZE(CreatePipelineStatePayload, 152);
MIRZEL_PAYLOAD_OFFSET(CreatePipelineStatePayload, PipelineStateId, 148);

struct CreateSamplerPayload {
    uint32_t SamplerId;
    SamplerDesc Desc;
};
MIRZEL_PAYLOAD_SIZE(CreateSamplerPayload, 16);
MIRZEL_PAYLOAD_OFFSET(CreateSamplerPayload, Desc, 4);

// Head of the debug-name commands, followed by the name and its zero.
struct ResourceNameHead {
    uint32_t Id;
    uint32_t Unused;
};
MIRZEL_PAYLOAD_SIZE(ResourceNameHead, 8);
MIRZEL_PAYLOAD_OFFSET(ResourceNameHead, Unused, 4);

struct CopyTexturePayload {
    uint32_t SourceTextureId;
    uint32_t DestinationTextureId;
    TextureRegion Source;
    float DestinationX;
    float DestinationY;
};
MIRZEL_PAYLOAD_SIZE(CopyTexturePayload, 32);
MIRZEL_PAYLOAD_OFFSET(CopyTexturePayload, DestinationTextureId, 4);
MIRZEL_PAYLOAD_OFFSET(CopyTexturePayload, Source, 8);
MIRZEL_PAYLOAD_OFFSET(CopyTexturePayload, DestinationX, 24);
MIRZEL_PAYLOAD_OFFSET(CopyTexturePayload, DestinationY, 28);

} // namespace mirzel
