#pragma once

#include <cstdint>

namespace mirzel {

// Entries of the PipelineDescTable that the library draws with by name. The
// pre-pass's shape keys map them through the back end's shader mapping first;
// everything else looks the entry up directly.
inline constexpr uint32_t RectPipeline = 0; // filled and stroked rectangles, quads, the path atlas's cover
inline constexpr uint32_t CirclePipeline = 1;
inline constexpr uint32_t StrokedCirclePipeline = 2;
inline constexpr uint32_t RoundedRectPipeline = 3;
inline constexpr uint32_t StrokedRoundedRectPipeline = 4;
inline constexpr uint32_t EllipsePipeline = 5;
inline constexpr uint32_t StrokedEllipsePipeline = 6;
inline constexpr uint32_t BlurPipeline = 6; // the blur passes share the stroked ellipses' entry
inline constexpr uint32_t TexturedQuadPipeline = 7;
inline constexpr uint32_t ColorMatrixPipeline = 8;
// Clip shapes into the stencil.
inline constexpr uint32_t ClipRectPipeline = 9;
inline constexpr uint32_t ClipRoundedRectPipeline = 10;
inline constexpr uint32_t ClipCirclePipeline = 11;
inline constexpr uint32_t ClipImagePipeline = 12;
inline constexpr uint32_t ClipPathPipeline = 13;
inline constexpr uint32_t BitmapTextPipeline = 14;
inline constexpr uint32_t SdfTextPipeline = 15;
inline constexpr uint32_t ClearQuadPipeline = 31;
// Shader fills: the first entry of each run, one entry per shader type of the
// run in ShaderType order; the masked run draws the same through a mask image.
inline constexpr uint32_t GradientShaderPipeline = 33; // linear and radial, six types
inline constexpr uint32_t MaskedGradientShaderPipeline = 39;
inline constexpr uint32_t TextureShaderPipeline = 45;
inline constexpr uint32_t MaskedTextureShaderPipeline = 46;
inline constexpr uint32_t TessellatedPathPipeline = 47;
inline constexpr uint32_t HairlinePathPipeline = 48;
inline constexpr uint32_t YuvImagePipeline = 49;
inline constexpr uint32_t YuvaImagePipeline = 50; // with an alpha plane
inline constexpr uint32_t HairlineRectPipeline = 51;
inline constexpr uint32_t BlendCompositionPipeline = 52;
inline constexpr uint32_t SdfLinesPipeline = 53;
inline constexpr uint32_t SdfStencilPipeline = 54;
inline constexpr uint32_t SdfFillPipeline = 55;
inline constexpr uint32_t GpuSdfTextPipeline = 56;
inline constexpr uint32_t OutlinedSdfTextPipeline = 58;
// Clip shapes into the anti-aliased clip mask; circles share the rounded
// rectangles' entry.
inline constexpr uint32_t MaskClipRectPipeline = 61;
inline constexpr uint32_t MaskClipRoundedRectPipeline = 62;
inline constexpr uint32_t MaskClipImagePipeline = 63;
inline constexpr uint32_t MaskClipPathPipeline = 64;
inline constexpr uint32_t ConicShaderPipeline = 65; // three types
inline constexpr uint32_t MaskedConicShaderPipeline = 68;
inline constexpr uint32_t PathAtlasFillPipeline = 71;
inline constexpr uint32_t ImageRoundedRectPipeline = 72;
inline constexpr uint32_t ImageCirclePipeline = 73;
inline constexpr uint32_t ImageEllipsePipeline = 74;
inline constexpr uint32_t ImageRoundedRectExPipeline = 75;
inline constexpr uint32_t ImageCircleExPipeline = 76;
inline constexpr uint32_t ImageEllipseExPipeline = 77;
inline constexpr uint32_t TwoPointShaderPipeline = 78; // three types
inline constexpr uint32_t MaskedTwoPointShaderPipeline = 81;

} // namespace mirzel
