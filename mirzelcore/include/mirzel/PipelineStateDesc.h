#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

// Shader id that names no shader.
inline constexpr uint32_t InvalidShaderId = 84;

// The pipeline description that keys the library's pipeline cache and travels
// to the back end in BRC_CreatePipelineState. The layout is a wire format
// (streams, captures): every padding byte is written zero. A value-initialised
// description is all zero; the library's description table fills in real ones.
struct PipelineStateDesc {
    uint32_t VertexShader = {};
    uint32_t PixelShader = {};
    uint8_t BlendEnable = {};
    uint8_t BlendPadding[3] = {};
    uint32_t SrcColorBlend = {};
    uint32_t DestColorBlend = {};
    uint32_t ColorBlendOp = {};
    uint32_t SrcAlphaBlend = {};
    uint32_t DestAlphaBlend = {};
    uint32_t AlphaBlendOp = {};
    float BlendConstants[4] = {};  // OpenGL: glBlendColor
    uint32_t DepthComparison = {}; // 7 = always
    float DepthRangeNear = {};     // OpenGL: glDepthRange
    float DepthRangeFar = {};
    uint32_t FrontStencil[4] = {}; // fail, depth-fail, pass operations; comparison
    uint32_t BackStencil[4] = {};
    uint8_t StencilWriteMask = {};
    uint8_t StencilReadMask = {};
    uint8_t DepthEnable = {};
    uint8_t DepthWrite = {};
    uint8_t StencilEnable = {};
    uint8_t StencilPadding[3] = {};
    uint8_t CullEnable = {};
    uint8_t DepthBiasEnable = {};
    uint8_t RasterPadding[2] = {};
    uint32_t RenderTargetFormat = {}; // PixelFormat of the target
    uint32_t CullMode = {};           // 0 back, 1 front, 2 both
    uint32_t FrontFace = {};          // 0 clockwise, 1 counter-clockwise
    uint32_t ColorWriteMask = {};     // bit 0 red .. bit 3 alpha
    uint32_t SampleCount = {};
    float DepthBias = {}; // compared within 1e-5
    float SlopeScaledDepthBias = {};
    uint32_t UsesAlternativeShaders = {};
    uint32_t AlternativeVertexShader = {};
    uint32_t AlternativePixelShader = {};
};

static_assert(sizeof(PipelineStateDesc) == 148 && alignof(PipelineStateDesc) == 4);
static_assert(std::is_trivially_copyable_v<PipelineStateDesc> && std::is_standard_layout_v<PipelineStateDesc>);
static_assert(offsetof(PipelineStateDesc, PixelShader) == 4 && offsetof(PipelineStateDesc, BlendEnable) == 8 &&
              offsetof(PipelineStateDesc, SrcColorBlend) == 12 && offsetof(PipelineStateDesc, DestColorBlend) == 16 &&
              offsetof(PipelineStateDesc, ColorBlendOp) == 20 && offsetof(PipelineStateDesc, SrcAlphaBlend) == 24 &&
              offsetof(PipelineStateDesc, DestAlphaBlend) == 28 && offsetof(PipelineStateDesc, AlphaBlendOp) == 32 &&
              offsetof(PipelineStateDesc, BlendConstants) == 36 && offsetof(PipelineStateDesc, DepthComparison) == 52 &&
              offsetof(PipelineStateDesc, DepthRangeNear) == 56 && offsetof(PipelineStateDesc, DepthRangeFar) == 60 &&
              offsetof(PipelineStateDesc, FrontStencil) == 64 && offsetof(PipelineStateDesc, BackStencil) == 80 &&
              offsetof(PipelineStateDesc, StencilWriteMask) == 96 &&
              offsetof(PipelineStateDesc, StencilReadMask) == 97 && offsetof(PipelineStateDesc, DepthEnable) == 98 &&
              offsetof(PipelineStateDesc, DepthWrite) == 99 && offsetof(PipelineStateDesc, StencilEnable) == 100 &&
              offsetof(PipelineStateDesc, CullEnable) == 104 && offsetof(PipelineStateDesc, DepthBiasEnable) == 105 &&
              offsetof(PipelineStateDesc, RenderTargetFormat) == 108 && offsetof(PipelineStateDesc, CullMode) == 112 &&
              offsetof(PipelineStateDesc, FrontFace) == 116 && offsetof(PipelineStateDesc, ColorWriteMask) == 120 &&
              offsetof(PipelineStateDesc, SampleCount) == 124 && offsetof(PipelineStateDesc, DepthBias) == 128 &&
              offsetof(PipelineStateDesc, SlopeScaledDepthBias) == 132 &&
              offsetof(PipelineStateDesc, UsesAlternativeShaders) == 136 &&
              offsetof(PipelineStateDesc, AlternativeVertexShader) == 140 &&
              offsetof(PipelineStateDesc, AlternativePixelShader) == 144);

} // namespace mirzel
