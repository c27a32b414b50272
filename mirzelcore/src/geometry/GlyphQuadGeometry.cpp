/*
 * Writes the glyph quads of kind-15 draws: the range's Second cursor names a text draw and Item
 * and Count a span of its runs. TextDrawOf checks both. CountGlyphQuads totals the packed quads
 * the span needs, and GenerateGlyphQuads writes four standard vertices and six indices for each
 * packed glyph through a StandardWriter.
 */
#include "geometry/GeometryGenerators.h"
#include "logging/LibraryLogger.h"

namespace mirzel::geometry {

namespace {

// Returns null when the draw index is past the list, the draw has no runs, or the span exceeds the
// draw's run count; only the first case is logged here.
const TextDrawEntry* TextDrawOf(const GeneratorInput& input)
{
    const auto& draws = input.Lists.TextDraws;
    if (input.Second >= draws.Size()) {
        Logging::LibraryLogger::LogAssert("Geometry items beyond the end of their list!");
        return nullptr;
    }
    const TextDrawEntry& entry = draws[input.Second];
    if (!entry.Runs || !ItemsInList(input.Item, input.Count, entry.Count))
        return nullptr;
    return &entry;
}

} // namespace

bool CountGlyphQuads(const GeneratorInput& input, uint64_t& glyphs)
{
    glyphs = 0;
    const TextDrawEntry* entry = TextDrawOf(input);
    if (!entry)
        return false;
    for (uint32_t i = 0; i < input.Count; ++i) {
        const GlyphRun* run = entry->Runs[input.Item + i];
        // Null or unfiled runs add nothing here instead of failing the count.
        if (run && run->Quads)
            glyphs += run->QuadCount;
    }
    return true;
}

bool GenerateGlyphQuads(const GeneratorInput& input)
{
    const TextDrawEntry* entry = TextDrawOf(input);
    // The atlas size is always read from the draw's first run, whatever the span's first item.
    if (!entry || !entry->Runs[0])
        return false;
    // Every run of a draw shares its typeface's atlas size.
    const float atlasWidth = entry->Runs[0]->AtlasWidth;
    const float atlasHeight = entry->Runs[0]->AtlasHeight;
    StandardWriter out(input);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const GlyphRun* run = entry->Runs[input.Item + i];
        // Only runs filed for drawing have their glyphs packed.
        if (!run || !run->Quads || run->QuadCount == 0) {
            Logging::LibraryLogger::LogAssert("Internal error setting Glyphs for rendering");
            return false;
        }
        const GlyphQuadSource* end = run->Quads + run->QuadCount;
        for (const GlyphQuadSource* quad = run->Quads; quad < end; ++quad) {
            // The normalised atlas rectangle is scaled back to pixels and by the run's scale: an
            // atlas width of 512, a Width of 0.0625 and a ScaleX of 2 give w = 64.
            const float w = atlasWidth * quad->Width * run->ScaleX;
            const float h = atlasHeight * quad->Height * run->ScaleY;
            const float x = quad->X;
            const float y = quad->Y;
            const float z = quad->Depth;
            const float u0 = quad->U;
            const float u1 = quad->U + quad->Width;
            const float v0 = FlipV(input, quad->V);
            const float v1 = FlipV(input, quad->V + quad->Height);
            const uint32_t word = run->DrawWord;
            const float e2 = run->Smoothing;
            // The corners go (x, y), (x, y + h), (x + w, y + h), (x + w, y), joined by QuadQ as
            // triangles 0-2-1 and 0-3-2. The colour slot carries the run's DrawWord, and the extra
            // values carry u, v and the smoothing.
            out.Vertex(x, y, z, word, u0, v0, e2, 0.0f);
            out.Vertex(x, y + h, z, word, u0, v1, e2, 0.0f);
            out.Vertex(x + w, y + h, z, word, u1, v1, e2, 0.0f);
            out.Vertex(x + w, y, z, word, u1, v0, e2, 0.0f);
            out.Relative(QuadQ, 6);
            out.EndItem(4);
        }
    }
    return true;
}

} // namespace mirzel::geometry
