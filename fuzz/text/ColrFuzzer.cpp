/*
 * Feeds each fuzz input to FreeType as an in-memory font at 32 pixels and runs its first glyphs
 * through WalkGlyph with one ColrPainter per input. The allocator and the FreeType library are
 * static, so they are set up on the first input and reused by every later one. Each input gets its
 * own secondary scratch arena. It is installed before the painter exists, and it is detached and
 * destroyed only after the walk, before the face is freed.
 */
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "text/ColrPainter.h"
#include "text/GlyphOutline.h"

#include "support/FuzzSupport.h"

#include <mirzel/Allocator.h>
#include <mirzel/Path.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Reads each input as a font: the colour-glyph walks (bounds, preload,
// drawing into a sink that releases what it gets, version-0 layers) and the
// outline decomposition of the first glyphs. Deep or cyclic paint graphs
// must end, and nothing may leak.
namespace {

using namespace mirzel;
using fuzzing::HeapAllocator;

// The two callbacks that receive a Path release it, so paths created for a draw end with the call.
// Every other callback ignores its arguments.
const ColorPaintSink ReleasingSink = {
    [](void*, Path* path, const Matrix4&, const ChannelColor&) { path->Release(); },
    [](void*, const Matrix4&, const ChannelColor&) {},
    [](void*, Path* path, const Matrix4&) { path->Release(); },
    [](void*) {},
    [](void*, const Vec2*, const ChannelColor*, const float*, uint32_t, uint32_t, const Matrix4&) {},
    [](void*, Vec2, float, float, const ChannelColor*, const float*, uint32_t, uint32_t, const Matrix4&) {},
    [](void*, Vec2, Vec2, float, float, const ChannelColor*, const float*, uint32_t, uint32_t, const Matrix4&) {},
    [](void*) {},
    [](void*, uint32_t) {},
    [](void*, uint32_t) {},
};

// Caps the work per input: a face with 500 glyphs walks only glyphs 0 to 23.
constexpr FT_Long MaxGlyphs = 24;

void WalkGlyph(FT_Face face, ColrPainter& painter, FT_UInt glyph)
{
    // Opened before the first painter call, so every scratch allocation of this glyph's walks
    // falls inside one scope.
    ThreadScratchScope scope;
    painter.GetColorPaintBounds(glyph);
    {
        // A fresh visit set for each walk, so glyphs marked during the preload walk do not affect
        // the draw walk.
        ColrVisitSet set;
        painter.VisitColorGlyphPaint(glyph, set);
    }
    {
        ColrVisitSet set;
        painter.DrawColrGlyph(glyph, {1.0f, 2.0f}, 1, set, ReleasingSink, nullptr);
    }
    Rect bounds;
    // The returned layer list is freed at once, and the bounds it writes are not read.
    FreeColorLayerList(painter.LoadColorLayers(glyph, bounds));
    painter.GetColorLayersBounds(glyph);

    // Decomposition runs only when the load succeeds and yields an outline. Bitmaps are excluded
    // by the load flags, and other formats are skipped.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        SdfGlyphOutline outline;
        GlyphOutline::Decompose(&face->glyph->outline, outline, 32.0f, 4.0f, 1024.0f, 1024.0f,
                                {0.25f, 0.25f, 0.125f, 0.125f});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HeapAllocator allocator;
    static FT_Library library = nullptr;
    // If FT_Init_FreeType fails, library stays null, so the next input tries again.
    if (!library) {
        SetLibraryAllocator(&allocator);
        if (FT_Init_FreeType(&library) != 0)
            return 0;
    }
    FT_Face face = nullptr;
    // The face reads the fuzzer's bytes in place, so it is freed before this call returns.
    if (FT_New_Memory_Face(library, data, FT_Long(size), 0, &face) != 0)
        return 0;
    ThreadScratchArena* secondary = ThreadScratchArena::Create();
    ThreadScratchArena::SetSecondary(secondary);
    // When the arena cannot be created, no glyph is walked, but the cleanup below still runs.
    if (secondary && FT_Set_Pixel_Sizes(face, 0, 32) == 0) {
        ColrPainter painter(face);
        const FT_Long glyphs = face->num_glyphs < MaxGlyphs ? face->num_glyphs : MaxGlyphs;
        for (FT_Long glyph = 0; glyph < glyphs; ++glyph)
            WalkGlyph(face, painter, FT_UInt(glyph));
    }
    // Detached before Destroy so the thread does not keep a pointer to the freed arena.
    ThreadScratchArena::SetSecondary(nullptr);
    ThreadScratchArena::Destroy(secondary);
    FT_Done_Face(face);
    return 0;
}
