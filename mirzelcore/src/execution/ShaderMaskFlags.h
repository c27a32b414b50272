#pragma once

#include <mirzel/Shader.h>

#include <cstdint>

namespace mirzel {

// Paint flags of a fill with a paint object and an optional mask: bits 1
// texture pattern, 2 linear, 4 radial, 8 conic, 16 two stops, 32 three
// stops, 64 ramp texture, 128 mask, 1024 two-point (256 repeat and 512
// mirror come from Shader::GetRenderFlags).
inline constexpr uint32_t PaintFlagPattern = 1;
inline constexpr uint32_t PaintFlagConic = 8;
inline constexpr uint32_t PaintFlagTwoStops = 16;
inline constexpr uint32_t PaintFlagThreeStops = 32;
inline constexpr uint32_t PaintFlagRamp = 64;
inline constexpr uint32_t PaintFlagMask = 128;
inline constexpr uint32_t PaintFlagTwoPoint = 1024;

// The kind and stop bits of `type`, with the mask bit when `maskTextureId`
// is not -1. Filter, blend-mode, custom-effect and unknown types log
// "Unsupported shader type when drawing with shader and mask!" and give 0.
uint32_t GetShaderMaskPipelineFlags(ShaderType type, int32_t maskTextureId);

} // namespace mirzel
