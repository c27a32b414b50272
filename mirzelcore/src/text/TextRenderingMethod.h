#pragma once

#include <cstdint>

namespace mirzel {

// How a run's glyphs are made.
enum TextRenderingMethod : uint32_t {
    TextMethodBitmap = 0,
    TextMethodCpuSdf = 1,
    TextMethodGpuSdf = 2,
    TextMethodDescribedSdf = 3,
};

// What of a typeface and the settings decides a run's method.
struct TextRenderingInputs {
    uint32_t Algorithm = 0; // the typeface's RenderingAlgorithm value
    uint32_t SdfMode = 0;
    uint32_t DistanceFieldMethod = 2; // 1 CPU, 2 GPU
    uint32_t GenerationSize = 52;
    uint32_t Spread = 9;
    float SdfTextSizeThreshold = 10.0f;
};

// The method of a run of `size` pixels; `choice` 1 forces a distance field,
// 0 forbids one, other values leave it to the typeface. Unknown algorithm or
// method values are logged and draw bitmaps.
uint32_t ChooseTextRenderingMethod(const TextRenderingInputs& inputs, float size, bool outlined, bool colorGlyph,
                                   int32_t choice);

// The edge smoothing a run's pixel shader uses for its method.
float GlyphRunSmoothing(const TextRenderingInputs& inputs, float size, bool outlined, bool colorGlyph, int32_t choice);

} // namespace mirzel
