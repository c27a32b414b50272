/*
 * Picks how a run's glyphs are rendered and the edge smoothing its shader uses.
 * ChooseTextRenderingMethod settles colour glyphs and described algorithms first, then for
 * algorithm 0 applies the size threshold and the caller's choice before picking CPU or GPU
 * distance fields. GlyphRunSmoothing reuses that decision to return either a bitmap scale or a
 * distance-field smoothing width.
 */
#include "text/TextRenderingMethod.h"

#include "logging/LibraryLogger.h"

#include <algorithm>

namespace mirzel {

namespace {

constexpr uint32_t DescribedBitmap = 1;
constexpr uint32_t DescribedDistanceField = 2;
constexpr uint32_t DescribedColor = 3;

uint32_t UnknownAlgorithm()
{
    Logging::LibraryLogger::Log(Logging::AssertFailure, "Unknown font rendering algorithm!");
    return TextMethodBitmap;
}

} // namespace

uint32_t ChooseTextRenderingMethod(const TextRenderingInputs& inputs, float size, bool outlined, bool colorGlyph,
                                   int32_t choice)
{
    if (colorGlyph)
        return TextMethodBitmap;
    switch (inputs.Algorithm) {
    case 0:
        break;
    case DescribedDistanceField:
        return TextMethodDescribedSdf;
    case DescribedBitmap:
    case DescribedColor:
        return TextMethodBitmap;
    default:
        return UnknownAlgorithm();
    }
    // Example with SdfMode 2, threshold 10 and choice 2: a plain 8 px run is drawn as a bitmap,
    // while a 14 px run or any outlined run reaches the distance-field settings below.
    if (choice != 1) {
        if (!outlined) {
            if (inputs.SdfMode == 0)
                return TextMethodBitmap;
            if (inputs.SdfMode == 2 && size < inputs.SdfTextSizeThreshold)
                return TextMethodBitmap;
        }
        if (choice == 0)
            return TextMethodBitmap;
    }
    if (inputs.DistanceFieldMethod == 1)
        return TextMethodCpuSdf;
    if (inputs.DistanceFieldMethod == 2)
        return TextMethodGpuSdf;
    return UnknownAlgorithm();
}

float GlyphRunSmoothing(const TextRenderingInputs& inputs, float size, bool outlined, bool colorGlyph, int32_t choice)
{
    const float generation = float(inputs.GenerationSize);
    // Bitmaps scale by size over generation size, e.g. 26 / 52 = 0.5.
    const float bitmapScale = size / generation;
    if (colorGlyph || inputs.Algorithm == DescribedBitmap || inputs.Algorithm == DescribedColor)
        return bitmapScale;
    if (inputs.Algorithm == DescribedDistanceField)
        return 0.5f * generation / (float(inputs.Spread) * size);
    if (inputs.Algorithm != 0) {
        UnknownAlgorithm();
        return bitmapScale;
    }
    if (ChooseTextRenderingMethod(inputs, size, outlined, false, choice) == TextMethodBitmap ||
        inputs.DistanceFieldMethod == 1)
        return bitmapScale;
    // k ramps from 0 at 12 px to 1 at 16 px; with generation 52 and spread 9, a 16 px run gives
    // 0.27 × 52 / 144 ≈ 0.0975.
    const float k = std::clamp((size - 12.0f) * 0.25f, 0.0f, 1.0f);
    return ((1.0f - k) * 0.41f + k * 0.27f) * generation / (float(inputs.Spread) * size);
}

} // namespace mirzel
