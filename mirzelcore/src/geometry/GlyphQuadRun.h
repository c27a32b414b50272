#pragma once

#include "backend/DrawState.h"

#include <cstdint>

// The glyph runs of text draws as the frame's geometry reads them: glyph
// quads are written from them at execution time.

namespace mirzel {

class Typeface;

// Where a glyph landed in an atlas: the atlas texture, its quadrant and the
// glyph's rectangle normalised by the atlas size. Bearing and colour fields
// are the glyph record's, left to glyph loading.
struct GlyphAtlasPlacement {
    RenderTargetDesc Target;
    uint32_t Quadrant;
    float U, V, Width, Height;
    float BearingX, BearingY;
    uint32_t ColorKind;
    void* Payload;

    // No atlas: the initial render target, zero quadrant and coordinates.
    static GlyphAtlasPlacement Empty();
};

// A glyph ready to draw: its atlas record and the top-left corner of its
// quad on the screen with the depth of its text draw.
struct PositionedGlyph {
    GlyphAtlasPlacement Record;
    float X;
    float Y;
    float Depth;
};

// Position of a hidden glyph (id -1); such glyphs are dropped before drawing.
inline constexpr float HiddenGlyphPosition = -100000.0f;
// Four vertices a glyph: more would not be addressable with 16-bit indices.
inline constexpr uint32_t MaxGlyphsPerRun = 0x3FFF;
// The run's atlas texture id when its glyphs lie in several textures.
inline constexpr int32_t MixedAtlasTextures = -1;

// What a glyph's quad is made from, packed for the geometry pass: a large
// frame's glyph records are several times larger and long out of the caches
// by the time its quads are written.
struct GlyphQuadSource {
    float X, Y, Depth;
    float U, V, Width, Height;
};

// Glyphs one draw renders: one colour class, one atlas texture.
struct GlyphRun {
    PositionedGlyph* Glyphs = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;
    float Size = 0.0f;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    float Color[4] = {};
    int32_t AtlasTextureId = MixedAtlasTextures;
    float AtlasWidth = 0.0f;
    float AtlasHeight = 0.0f;
    Typeface* Font = nullptr;
    float OutlineColor[4] = {};
    float OutlineWidth = 0.0f;
    float Smoothing = 0.0f;
    uint8_t ColorGlyphOverride = 0;
    uint32_t DrawWord = 0;
    int32_t DistanceFieldChoice = 0;
    float Bounds[5] = {};
    PositionedGlyph* First = nullptr;
    PositionedGlyph* End = nullptr;
    // What execution reads of the glyphs once the run is filed for drawing:
    // [First, End) packed, in frame memory, and whether the first of them is
    // a colour glyph. The records are then gone with their command's scratch.
    const GlyphQuadSource* Quads = nullptr;
    uint32_t QuadCount = 0;
    bool FirstIsColorGlyph = false;

    bool Outlined() const { return OutlineWidth > 0.0f; }
};

// The quad sources of the run's glyphs [First, End), in order, into `out`.
inline void PackGlyphQuadSources(const GlyphRun& run, GlyphQuadSource* out)
{
    for (const PositionedGlyph* glyph = run.First; glyph < run.End; ++glyph, ++out) {
        const GlyphAtlasPlacement& place = glyph->Record;
        *out = GlyphQuadSource{glyph->X, glyph->Y, glyph->Depth, place.U, place.V, place.Width, place.Height};
    }
}

// Files the run for drawing: its glyphs [First, End) packed into `quads`
// (room for all of them), and the run let go of its records, which need
// not outlive the command that built them.
inline void FileGlyphQuads(GlyphRun& run, GlyphQuadSource* quads, bool firstIsColorGlyph)
{
    PackGlyphQuadSources(run, quads);
    run.Quads = quads;
    run.QuadCount = run.End > run.First ? uint32_t(run.End - run.First) : 0;
    run.FirstIsColorGlyph = firstIsColorGlyph;
    run.Glyphs = run.First = run.End = nullptr;
    run.Count = run.Capacity = 0;
}

// One text draw: its runs, in frame memory until the frame executed.
struct TextDrawEntry {
    GlyphRun** Runs = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;
    uint64_t GlyphCount = 0;
};

} // namespace mirzel
