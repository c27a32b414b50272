// The CPU distance field against FreeType's two distance-field renderers on
// DejaVu Sans glyphs at 52 px: "sdf" (from the outline) and "bsdf" (from the
// coverage bitmap), spread 9. Every variant loads and renders the glyph the
// way it needs to; Generate alone is measured as well. Before timing, every
// field is compared with the plain reference of the tests (within 1/255).

#include "DistanceFieldReference.h"

#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "text/DistanceField.h"

#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fixed system path; when the font is absent, the Font constructor leaves ok false and every
// benchmark skips instead of failing.
constexpr const char* FontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr FT_UInt PixelSize = 52;
// Each character maps to one glyph index, in order, so the per-iteration item counts below are
// this string's length.
constexpr const char* Text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&@%$?";

// Holds the FreeType library and face shared by all benchmarks; ok turns true only after every
// setup step succeeds. Render leaves its result in face->glyph, where the next Render overwrites
// it, so callers read the bitmap right after rendering.
struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<FT_UInt> glyphs;
    bool ok = false;

    Font()
    {
        if (FT_Init_FreeType(&library) != 0)
            return;
        // The spread is set on both distance-field modules before the face is created, so "sdf"
        // and "bsdf" render with the same spread; the return values are not checked.
        FT_Int spread = 9;
        FT_Property_Set(library, "sdf", "spread", &spread);
        FT_Property_Set(library, "bsdf", "spread", &spread);
        if (FT_New_Face(library, FontPath, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, PixelSize) != 0)
            return;
        for (const char* c = Text; *c; ++c)
            glyphs.push_back(FT_Get_Char_Index(face, FT_ULong(*c)));
        ok = true;
    }
    ~Font()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    bool Render(FT_UInt glyph, FT_Render_Mode mode)
    {
        // Hinting and embedded bitmaps are turned off so that each glyph comes from its scaled
        // outline; the "sdf" mode needs an outline in the slot.
        return FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
               FT_Render_Glyph(face->glyph, mode) == 0;
    }
};

Font& SharedFont()
{
    // Constructed on the first call and shared by all benchmarks, so the font is opened once per
    // process.
    static Font font;
    return font;
}

// Installs a counting allocator for one benchmark's lifetime. The destructor frees the thread's
// spare scratch arenas before uninstalling, so they go back to the allocator that made them. The
// FreeType benchmarks do not install it.
struct LibraryScope {
    mirzel::testing::CountingAllocator allocator;
    LibraryScope() { mirzel::SetLibraryAllocator(&allocator); }
    ~LibraryScope()
    {
        mirzel::ThreadScratchScope::DestroyFreeArenas();
        mirzel::SetLibraryAllocator(nullptr);
    }
};

// Generate on the current glyph slot's coverage bitmap, into `out`.
bool GenerateFromSlot(FT_GlyphSlot slot, std::vector<uint8_t>& out, int32_t& padding)
{
    const FT_Bitmap& bitmap = slot->bitmap;
    const int32_t width = int32_t(bitmap.width), rows = int32_t(bitmap.rows);
    // The row length width + 8 is rounded up to a multiple of four, and padding is the remainder.
    // Width 30 gives (30 + 11) & ~3 = 40 and padding 40 - 30 - 8 = 2, so out holds 40 x (rows + 8)
    // bytes.
    const int32_t stride = (width + 11) & ~3;
    padding = stride - width - 8;
    // resize keeps the vector's capacity, so once the largest glyph has been seen, later glyphs do
    // not reallocate.
    out.resize(size_t(stride) * size_t(rows + 8));
    mirzel::ThreadScratchScope scope;
    return mirzel::DistanceField::Generate(out.data(), bitmap.buffer, width, rows, uint64_t(bitmap.pitch), padding);
}

// Whether every glyph's field is within 1/255 of the reference.
bool MatchesReference(Font& font, std::string& failure)
{
    std::vector<uint8_t> out;
    for (FT_UInt glyph : font.glyphs) {
        if (!font.Render(glyph, FT_RENDER_MODE_NORMAL))
            continue;
        const FT_Bitmap& bitmap = font.face->glyph->bitmap;
        if (bitmap.width == 0 || bitmap.rows == 0)
            continue;
        int32_t padding = 0;
        if (!GenerateFromSlot(font.face->glyph, out, padding)) {
            failure = "Generate failed";
            return false;
        }
        // Built from the same bitmap and padding, and indexed with the same offsets as out, so
        // every byte is compared, padding included.
        const std::vector<uint8_t> reference = mirzel::testing::ReferenceDistanceField(
            bitmap.buffer, int(bitmap.width), int(bitmap.rows), size_t(bitmap.pitch), padding);
        for (size_t i = 0; i < out.size(); ++i) {
            // A difference of one unit (1/255) passes. The first byte beyond that stops the check,
            // with the glyph index in failure.
            if (std::abs(int(out[i]) - int(reference[i])) > 1) {
                failure = "glyph " + std::to_string(glyph) + " differs from the reference";
                return false;
            }
        }
    }
    return true;
}

void BM_DistanceFieldGenerateOnly(benchmark::State& state)
{
    LibraryScope library;
    Font& font = SharedFont();
    if (!font.ok) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    std::string failure;
    if (!MatchesReference(font, failure)) {
        state.SkipWithError(failure.c_str());
        return;
    }
    struct Bitmap {
        std::vector<uint8_t> pixels;
        int32_t width, rows;
    };
    std::vector<Bitmap> bitmaps;
    for (FT_UInt glyph : font.glyphs) {
        if (!font.Render(glyph, FT_RENDER_MODE_NORMAL))
            continue;
        const FT_Bitmap& b = font.face->glyph->bitmap;
        // Rows are copied without the slot's pitch, so each copy is packed and is later passed to
        // Generate with its width as the pitch. Rendering and copying happen before the timed
        // loop, so only Generate is measured.
        Bitmap copy{{}, int32_t(b.width), int32_t(b.rows)};
        for (unsigned y = 0; y < b.rows; ++y)
            copy.pixels.insert(copy.pixels.end(), b.buffer + size_t(y) * size_t(b.pitch),
                               b.buffer + size_t(y) * size_t(b.pitch) + b.width);
        if (copy.width > 0 && copy.rows > 0)
            bitmaps.push_back(std::move(copy));
    }
    // One output buffer is reused by every glyph; each call overwrites the previous field.
    std::vector<uint8_t> out(size_t(256 * 256));
    for (auto _ : state) {
        // One scratch scope per iteration covers all glyphs, whereas GenerateFromSlot opens one
        // per glyph.
        mirzel::ThreadScratchScope scope;
        for (const Bitmap& b : bitmaps) {
            const int32_t stride = (b.width + 11) & ~3;
            mirzel::DistanceField::Generate(out.data(), b.pixels.data(), b.width, b.rows, uint64_t(b.width),
                                            stride - b.width - 8);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Only the non-empty rendered glyphs count as items here; the other benchmarks count every
    // glyph of Text.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bitmaps.size()));
}
BENCHMARK(BM_DistanceFieldGenerateOnly)->Unit(benchmark::kMicrosecond);

// Load, render the coverage bitmap, Generate: the CPU distance-field path.
void BM_DistanceFieldGenerate(benchmark::State& state)
{
    LibraryScope library;
    Font& font = SharedFont();
    if (!font.ok) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    std::vector<uint8_t> out;
    for (auto _ : state) {
        for (FT_UInt glyph : font.glyphs) {
            int32_t padding = 0;
            // Loading and rendering are timed along with Generate. A glyph that fails or has zero
            // width is still counted as an item but is not generated.
            if (font.Render(glyph, FT_RENDER_MODE_NORMAL) && font.face->glyph->bitmap.width > 0)
                GenerateFromSlot(font.face->glyph, out, padding);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(font.glyphs.size()));
}
BENCHMARK(BM_DistanceFieldGenerate)->Unit(benchmark::kMicrosecond);

// FreeType's "sdf": load, render the field from the outline.
void BM_FreeTypeSdf(benchmark::State& state)
{
    Font& font = SharedFont();
    if (!font.ok) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    for (auto _ : state) {
        for (FT_UInt glyph : font.glyphs) {
            // The slot holds an outline here, so FreeType builds the field with its "sdf"
            // renderer.
            font.Render(glyph, FT_RENDER_MODE_SDF);
            benchmark::DoNotOptimize(font.face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(font.glyphs.size()));
}
BENCHMARK(BM_FreeTypeSdf)->Unit(benchmark::kMicrosecond);

// FreeType's "bsdf": load, render the coverage bitmap, render the field from it.
void BM_FreeTypeBsdf(benchmark::State& state)
{
    Font& font = SharedFont();
    if (!font.ok) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    for (auto _ : state) {
        for (FT_UInt glyph : font.glyphs) {
            if (font.Render(glyph, FT_RENDER_MODE_NORMAL))
                FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_SDF);
            benchmark::DoNotOptimize(font.face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(font.glyphs.size()));
}
BENCHMARK(BM_FreeTypeBsdf)->Unit(benchmark::kMicrosecond);

} // namespace
