#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

// GPU objects are named by 32-bit backend ids chosen by the library.
inline constexpr uint32_t InvalidBackendId = 0xFFFFFFFFu;

struct TextureDesc;
struct PipelineStateDesc;
struct NativeTexture;

// One command stream handed to the back end: 64-bit headers (type in the low
// half, payload offset in the high half) over a payload block. Borrowed for
// the duration of the call.
struct BackendBufferView {
    const uint64_t* Headers;
    const uint8_t* Payload;
    uint32_t CommandCount;
    uint32_t PayloadLength;
};
static_assert(sizeof(BackendBufferView) == 24);
static_assert(offsetof(BackendBufferView, CommandCount) == 16);

// New contents of one constant buffer, applied before the command lists.
struct ConstantBufferUpdate {
    uint32_t BufferId;
    uint32_t Padding;
    const void* Data;
    uint64_t Size;
};
static_assert(sizeof(ConstantBufferUpdate) == 24);
static_assert(offsetof(ConstantBufferUpdate, Data) == 8);

// Right and bottom are exclusive; the top edge comes first.
struct TextureRegion {
    uint32_t Top;
    uint32_t Left;
    uint32_t Right;
    uint32_t Bottom;
};
static_assert(sizeof(TextureRegion) == 16);

struct DepthStencilDesc {
    uint32_t Width;
    uint32_t Height;
    uint32_t SampleCount;
    uint32_t ShaderReadable;
};
static_assert(sizeof(DepthStencilDesc) == 16);

struct SamplerDesc {
    uint32_t Filter;   // 0 point, 1 bilinear, 2 trilinear
    uint32_t AddressU; // 0 wrap, 1 mirror, 2 clamp
    uint32_t AddressV;
};
static_assert(sizeof(SamplerDesc) == 12);

static_assert(std::is_trivially_copyable_v<BackendBufferView> && std::is_trivially_copyable_v<ConstantBufferUpdate> &&
              std::is_trivially_copyable_v<TextureRegion> && std::is_trivially_copyable_v<DepthStencilDesc> &&
              std::is_trivially_copyable_v<SamplerDesc>);

} // namespace mirzel
