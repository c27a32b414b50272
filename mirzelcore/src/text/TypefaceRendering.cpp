/*
 * Gathers the typeface's rendering parameters and the library-wide SDF size threshold into one
 * TextRenderingInputs. It then passes that, with the per-run arguments, to the shared choosers, so
 * the rendering-method choice and the run smoothing always see identical inputs.
 */
#include "text/Typeface.h"

#include "base/LibrarySettings.h"

namespace mirzel {

TextRenderingInputs Typeface::RenderingInputs() const
{
    TextRenderingInputs inputs;
    inputs.Algorithm = uint32_t(m_RenderingAlgorithm);
    inputs.SdfMode = m_SdfMode;
    inputs.DistanceFieldMethod = m_DistanceFieldMethod;
    inputs.GenerationSize = m_GenerationSize;
    inputs.Spread = m_Spread;
    // The threshold is read from the global settings on each call, so a settings change reaches
    // the next choice with no change to the typeface.
    inputs.SdfTextSizeThreshold = float(GetLibrarySettings().SdfTextSizeThreshold);
    return inputs;
}

uint32_t Typeface::GetRenderingAlgorithm(float size, bool outlined, bool colorGlyph, int32_t distanceFieldChoice) const
{
    return ChooseTextRenderingMethod(RenderingInputs(), size, outlined, colorGlyph, distanceFieldChoice);
}

float Typeface::GetRunSmoothing(float size, bool outlined, bool colorGlyph, int32_t distanceFieldChoice) const
{
    return GlyphRunSmoothing(RenderingInputs(), size, outlined, colorGlyph, distanceFieldChoice);
}

} // namespace mirzel
