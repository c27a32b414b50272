/*
 * Splits each input into a length byte, that many text bytes and a font, then creates a typeface
 * from the font through one process-wide FontManager. Exercise drives metrics, glyph mapping,
 * advances, complex-text shaping and glyph loading on that typeface. The typeface is removed again
 * before the input ends. Glyph loading borrows a static secondary scratch arena, which is
 * installed only for the duration of the loads.
 */
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "text/ColrPainter.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/Typeface.h"

#include "support/FuzzSupport.h"

#include <mirzel/Allocator.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

// Input: one byte n, then n bytes of UTF-8 text, then the font file. The font
// goes through MemoryStreamReader as a replayed capture's would; the text is
// decoded, mapped to glyphs, measured and shaped in every way a layout asks.
namespace {

using namespace mirzel;
using fuzzing::HeapAllocator;

// Created on the first call and kept for the process. The fuzzer aborts if the manager cannot be
// made or started, since no input could run without it.
FontManager& Manager()
{
    static HeapAllocator allocator;
    static FontManager* const manager = [] {
        SetLibraryAllocator(&allocator);
        auto* created = LibraryNew<FontManager>(nullptr, nullptr, nullptr, false);
        if (!created || !created->StartFontSubsystem())
            std::abort();
        return created;
    }();
    return *manager;
}

// Plain, colour and both kinds of distance-field glyphs; colour layer lists
// handed out are the caller's to free.
void LoadGlyphs(Typeface& typeface, const uint32_t* glyphs, uint32_t count)
{
    // Created once; a null arena still lets the loads run with no secondary installed.
    static ThreadScratchArena* const secondary = ThreadScratchArena::Create();
    ThreadScratchArena::SetSecondary(secondary);
    // One extra record keeps data() valid when count is 0.
    std::vector<GlyphRecord> records(count + 1);
    // Resetting ColorKind after freeing keeps the next pass from freeing the same layer list
    // twice.
    const auto release = [&] {
        for (uint32_t i = 0; i < count; ++i) {
            if (records[i].ColorKind == GlyphColorLayers)
                FreeColorLayerList(static_cast<ColorLayerList*>(records[i].Payload));
            records[i].ColorKind = GlyphColorNone;
        }
    };
    // At most 16 glyphs are loaded: a count of 40 loads 16.
    const uint32_t loaded = std::min<uint32_t>(count, 16);
    typeface.LoadGlyphs(glyphs, loaded, 12.5f, false, records.data(), sizeof(GlyphRecord), 1, 0);
    release();
    for (const uint32_t algorithm : {1u, 2u}) {
        typeface.SetSdfAlgorithm(algorithm);
        typeface.LoadGlyphs(glyphs, loaded, 20.0f, true, records.data(), sizeof(GlyphRecord), 1, 1);
        release();
    }
    ThreadScratchArena::SetSecondary(nullptr);
    // Rewound after every call so the next typeface starts with an empty arena.
    if (secondary)
        secondary->Rewind(0);
}

void Exercise(Typeface& typeface, const uint8_t* text, uint32_t length)
{
    TypefaceMetrics metrics{};
    typeface.GetScaledMetrics(&metrics, 16);
    uint32_t count = 0;
    // First call with null output only obtains the count; the second fills the buffer sized from
    // it (plus one, so empty text still has storage).
    typeface.GetGlyphIndices(text, length, nullptr, &count);
    std::vector<uint32_t> glyphs(count + 1), codePoints(count + 1);
    typeface.GetGlyphIndices(text, length, glyphs.data(), &count);
    Typeface::DecodeUtf8(text, length, codePoints.data(), count);
    std::vector<float> advances(count + 1);
    // Size 0 is included, and advances are taken both with and without code points.
    for (const float size : {0.0f, 12.0f, 52.0f}) {
        typeface.GetAdvances(glyphs.data(), count, advances.data(), size, 0, codePoints.data());
        typeface.GetAdvances(glyphs.data(), count, advances.data(), size, 0, nullptr);
        typeface.GetGlyphsForComplexText(codePoints.data(), count, size);
    }
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        GlyphBounds bounds{};
        typeface.GetGlyphMetrics(glyphs[i], &bounds, 24);
        typeface.HasGlyph(codePoints[i]);
    }
    typeface.PreloadGlyphs(glyphs.data(), count);
    LoadGlyphs(typeface, glyphs.data(), count);
    // The UTF-8 shaping entry takes a zero-terminated string, so a copy gets a terminator; a zero
    // byte inside the text ends it early there.
    std::vector<char> terminated(text, text + length);
    terminated.push_back('\0');
    ComplexTextGlyphIds::Destroy(typeface.GetGlyphsForComplexTextUtf8(terminated.data()));
    typeface.PreloadComplexText(text, length);
    typeface.ClearCaches();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Rejects empty input and input over 1 MiB.
    if (size < 1 || size > (1u << 20))
        return 0;
    // The length byte is clamped to what follows it: data[0] = 10 with size 5 gives 4 text bytes
    // and an empty font.
    const uint32_t textLength = std::min<uint32_t>(data[0], static_cast<uint32_t>(size - 1));
    const uint8_t* text = data + 1;
    const uint8_t* font = text + textLength;
    const uint32_t fontSize = static_cast<uint32_t>(size - 1 - textLength);

    FontManager& manager = Manager();
    MemoryStreamReader* reader = MemoryStreamReader::Create(font, fontSize);
    const int32_t id = manager.CreateTypeface(reader, {2, 0});
    // A negative id means no typeface was made, so there is nothing to remove.
    if (id < 0)
        return 0;
    if (Typeface* typeface = manager.FindTypeface(static_cast<uint32_t>(id)))
        Exercise(*typeface, text, textLength);
    // Runs even when FindTypeface returned null.
    manager.RemoveTypeface(static_cast<uint32_t>(id));
    return 0;
}
