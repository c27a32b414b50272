#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

inline constexpr uint32_t ShaderTypeCount = 84;

// Capabilities a back end reports through RendererBackend::FillCaps; the
// library keeps its own copy and reads nothing else about the GPU.
struct RendererCaps {
    uint8_t SupportsMultisampling;
    uint8_t SupportsMultisampledR8;
    uint8_t ResolvesMultisampledTargets;
    uint8_t FlipsTextureY;
    uint8_t RebindsAfterShaderChange;
    uint8_t SwapRedBlueOnUpload;
    uint8_t SupportsA8RenderTargets;
    uint8_t DefersMultisampleResolve;
    uint8_t ClearsWithQuads;
    uint8_t SupportsDepthOutput;
    uint8_t SupportsTwoSidedStencil;
    uint8_t UnbindsTexturesOnTargetChange;
    uint8_t TracksResourceStates;
    uint8_t TextAtlasFeatureFlag;
    uint8_t SupportsStencilResolveCopy;
    uint32_t ConstantBufferRingLength;
    // For each of the library's shader types, the type the back end implements.
    uint32_t ShaderMapping[ShaderTypeCount];
    uint32_t MaxTextureWidth;
    uint32_t MaxTextureHeight;
    // Constant-buffer sizes are 16 bytes times these.
    uint32_t VertexConstantBufferRegisters;
    uint32_t PixelConstantBufferRegisters;
};

static_assert(std::is_trivially_copyable_v<RendererCaps>);
static_assert(offsetof(RendererCaps, SupportsStencilResolveCopy) == 14);
static_assert(offsetof(RendererCaps, ConstantBufferRingLength) == 16);
static_assert(offsetof(RendererCaps, ShaderMapping) == 20);
static_assert(offsetof(RendererCaps, MaxTextureWidth) == 20 + 4 * ShaderTypeCount);
static_assert(offsetof(RendererCaps, PixelConstantBufferRegisters) == 32 + 4 * ShaderTypeCount);
static_assert(sizeof(RendererCaps) == 36 + 4 * ShaderTypeCount);

} // namespace mirzel
