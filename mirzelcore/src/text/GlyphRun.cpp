/*
 * Helpers for building glyph runs and their draw data. SplitGlyphRun and KeepVisibleGlyphs both
 * group glyphs by the atlas texture in their record's target. KeepVisibleGlyphs compacts a glyph
 * array and measures it the same way ComputeGlyphRunBounds measures a finished run. The remaining
 * functions pick a run's pixel shader and slot, and fill the 32-byte block an outlined run's
 * shader reads, including its premultiplied colour.
 */
#include "text/GlyphRun.h"

#include "logging/LibraryLogger.h"
#include "math/Tolerances.h"

#include <algorithm>
#include <cmath>

namespace mirzel {

namespace {

int32_t GlyphTexture(const PositionedGlyph& glyph)
{
    return int32_t(glyph.Record.Target.ColorId);
}

} // namespace

bool SplitGlyphRun(const PositionedGlyph* glyphs, uint32_t count, int32_t atlasTextureId,
                   pyq::dyn_array_vector<GlyphRunPiece, ScopeArenaMemory>& pieces)
{
    pieces.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        // When the run is bound to one texture, every glyph counts as that texture and only the
        // MaxGlyphsPerRun cap starts new pieces. For example, mixed glyphs with textures A, A, B
        // give the pieces {0,2,A} and {2,1,B}.
        const int32_t texture = atlasTextureId == MixedAtlasTextures ? GlyphTexture(glyphs[i]) : atlasTextureId;
        GlyphRunPiece* current = pieces.Empty() ? nullptr : &pieces[pieces.Size() - 1];
        if (current && current->Count < MaxGlyphsPerRun && current->AtlasTextureId == texture) {
            ++current->Count;
            continue;
        }
        if (!pieces.PushBack(GlyphRunPiece{i, 1, texture})) {
            Logging::LibraryLogger::LogAllocationFailure();
            return false;
        }
    }
    return true;
}

// Compacts in place. Visible glyph i is copied down to index visible.Count, so the kept glyphs
// keep their order and the tail past Count is stale.
VisibleGlyphs KeepVisibleGlyphs(PositionedGlyph* glyphs, uint32_t count, const GlyphRun& fields)
{
    VisibleGlyphs visible;
    bool sized = false;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        if (glyphs[i].X == HiddenGlyphPosition)
            continue;
        // Read where it lies, before it moves: reading the copy back would
        // wait for its stores.
        const PositionedGlyph& glyph = glyphs[i];
        const int32_t texture = GlyphTexture(glyph);
        // The first kept glyph sets the texture, and any later difference turns it into
        // MixedAtlasTextures for good.
        if (visible.Count == 0)
            visible.Texture = texture;
        else if (texture != visible.Texture)
            visible.Texture = MixedAtlasTextures;
        // As ComputeGlyphRunBounds does it, to the bit.
        const float w = glyph.Record.Width * fields.AtlasWidth * fields.ScaleX;
        const float h = glyph.Record.Height * fields.AtlasHeight * fields.ScaleY;
        const float x = glyph.X;
        const float y = glyph.Y;
        if (visible.Count != i)
            glyphs[visible.Count] = glyphs[i];
        ++visible.Count;
        // A glyph with a near-zero quad area is still kept and counted, but it does not widen the
        // bounds.
        if (std::fabs(w * h) <= GeometryTolerance)
            continue;
        if (!sized) {
            minX = x;
            minY = y;
            maxX = x + w;
            maxY = y + h;
            sized = true;
            continue;
        }
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x + w);
        maxY = std::max(maxY, y + h);
    }
    // If no kept glyph has area, all bounds stay 0. Bounds[2] is never written here and keeps its
    // zero initialiser.
    visible.Bounds[0] = minX;
    visible.Bounds[1] = minY;
    visible.Bounds[3] = maxX - minX;
    visible.Bounds[4] = maxY - minY;
    return visible;
}

// Width and height are atlas-normalised record sizes scaled back to pixels by the atlas size and
// the run's scale. For example, a 0.01 width in a 1024-wide atlas at ScaleX 2 gives 20.48.
void ComputeGlyphRunBounds(GlyphRun& run)
{
    bool first = true;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (const PositionedGlyph* glyph = run.First; glyph != run.End; ++glyph) {
        const float w = glyph->Record.Width * run.AtlasWidth * run.ScaleX;
        const float h = glyph->Record.Height * run.AtlasHeight * run.ScaleY;
        if (std::fabs(w * h) <= GeometryTolerance)
            continue;
        if (first) {
            minX = glyph->X;
            minY = glyph->Y;
            maxX = glyph->X + w;
            maxY = glyph->Y + h;
            first = false;
            continue;
        }
        minX = std::min(minX, glyph->X);
        minY = std::min(minY, glyph->Y);
        maxX = std::max(maxX, glyph->X + w);
        maxY = std::max(maxY, glyph->Y + h);
    }
    run.Bounds[0] = minX;
    run.Bounds[1] = minY;
    run.Bounds[2] = 0.0f;
    run.Bounds[3] = maxX - minX;
    run.Bounds[4] = maxY - minY;
}

TextShaderChoice ChooseTextShader(uint32_t method, bool outlined)
{
    // Methods that match no case keep shader 17 in slot 1.
    TextShaderChoice choice{17, 1};
    switch (method) {
    case TextMethodCpuSdf:
        choice = {outlined ? 19u : 18u, 2};
        break;
    case TextMethodGpuSdf:
        choice = {outlined ? 23u : 22u, 2};
        break;
    case TextMethodDescribedSdf:
        choice = {outlined ? 25u : 24u, 3};
        break;
    default:
        break;
    }
    // Outlined runs always move their atlas and sampler to slot 0, whatever the method. For
    // example, outlined GPU SDF gives {23, 0}.
    if (outlined)
        choice.Slot = 0;
    return choice;
}

void PremultiplyTextColor(const float color[4], float out[4])
{
    out[0] = color[0] * color[3];
    out[1] = color[0] * color[2];
    out[2] = color[0] * color[1];
    out[3] = color[0];
}

void WriteTextOutlineData(const TextRenderingInputs& inputs, uint32_t method, const GlyphRun& run, float out[8])
{
    const float generation = float(inputs.GenerationSize);
    // For distance fields the outline width is capped at what the spread can reach at this size.
    // With Spread 8, size 32 and generation size 64 the cap is 8·32/64 − 1 = 3, so a requested
    // width of 5 becomes 3.
    if (method == TextMethodGpuSdf || method == TextMethodDescribedSdf) {
        out[0] = GlyphRunSmoothing(inputs, run.Size, true, false, 1);
        out[2] = std::min(float(inputs.Spread) * run.Size / generation - 1.0f, run.OutlineWidth);
    } else {
        // For other methods the first value is the run size relative to the generation size, and
        // the width passes through unchanged.
        out[0] = run.Size / generation;
        out[2] = run.OutlineWidth;
    }
    out[1] = run.Size;
    out[3] = 0.0f;
    PremultiplyTextColor(run.OutlineColor, out + 4);
}

} // namespace mirzel
