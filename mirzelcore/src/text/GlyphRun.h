#pragma once

#include "memory/MemorySources.h"
#include "text/GlyphRecord.h"
#include "text/TextRenderingMethod.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// A stretch of a run's glyphs that becomes a run of its own.
struct GlyphRunPiece {
    uint32_t First;
    uint32_t Count;
    int32_t AtlasTextureId;
};

// Cuts `count` glyphs of a run bound to `atlasTextureId` into drawable
// pieces: a run over several textures starts a piece at every change of
// texture, and no piece holds more than MaxGlyphsPerRun glyphs. False when
// memory runs out (logged).
bool SplitGlyphRun(const PositionedGlyph* glyphs, uint32_t count, int32_t atlasTextureId,
                   pyq::dyn_array_vector<GlyphRunPiece, ScopeArenaMemory>& pieces);

// Removes glyphs at HiddenGlyphPosition, keeping the order of the others,
// and gives the glyphs kept with what one run of
// them needs: their atlas texture (MixedAtlasTextures when they differ) and
// their bounds as ComputeGlyphRunBounds gives them for a run with the
// scales and atlas size of `fields`.
struct VisibleGlyphs {
    uint32_t Count = 0;
    int32_t Texture = MixedAtlasTextures;
    float Bounds[5] = {};
};
VisibleGlyphs KeepVisibleGlyphs(PositionedGlyph* glyphs, uint32_t count, const GlyphRun& fields);

// {x, y, 0, width, height} over the glyphs with a visible quad.
void ComputeGlyphRunBounds(GlyphRun& run);

// Whether the run's first drawn glyph is a colour glyph (COLR layers or
// paint), from its record or, once the run is filed, from what filing kept.
inline bool StartsWithColorGlyph(const GlyphRun& run)
{
    if (run.Quads)
        return run.FirstIsColorGlyph;
    if (run.First == run.End)
        return false;
    const uint32_t kind = run.First->Record.ColorKind;
    return kind == GlyphColorLayers || kind == GlyphColorPaint;
}

// The pixel shader of a text run and the slot its atlas and sampler go in.
struct TextShaderChoice {
    uint32_t ShaderCode;
    uint32_t Slot;
};
TextShaderChoice ChooseTextShader(uint32_t method, bool outlined);

// Colour {c0 alpha, c1, c2, c3} as the pixel shader takes it:
// (c0·c3, c0·c2, c0·c1, c0).
void PremultiplyTextColor(const float color[4], float out[4]);

// The 32 bytes an outlined run's pixel shader reads: edge smoothing, font
// size, outline width (capped at what a distance field can hold), 0, then
// the premultiplied outline colour.
void WriteTextOutlineData(const TextRenderingInputs& inputs, uint32_t method, const GlyphRun& run, float out[8]);

// (shader << 24) | (draw-data entry offset << 12) | vertex-constant block
// offset, offsets in 16-byte units, 12 bits each.
inline uint32_t PackGlyphDrawWord(uint32_t shaderCode, uint32_t entryOffset, uint32_t blockOffset)
{
    return (shaderCode << 24) | ((entryOffset & 0xFFF) << 12) | (blockOffset & 0xFFF);
}

} // namespace mirzel
