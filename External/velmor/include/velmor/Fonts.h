#pragma once

#include <cstddef>
#include <cstdint>

// Fonts the host registers with the engine system. The engine reads the
// records during the call and copies what it keeps.
namespace velmor {

struct FontDescription {
    const char* Family = nullptr;
    uint8_t Style = 0;  // 0 auto, 1 normal, 2 italic, 3 oblique
    uint8_t Weight = 0; // 0 auto, 1 thin ... 6 normal ... 11 black
};

// One glyph of a prerendered atlas. Texture coordinates run from the image's
// top-left corner; lengths are in pixels at the atlas's font size.
struct AtlasGlyph {
    int32_t CodePoint = 0;
    float U = 0.0f;
    float V = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
    float XOffset = 0.0f;
    float YOffset = 0.0f;
    float Advance = 0.0f;
    uint32_t Reserved = 0;
};
static_assert(sizeof(AtlasGlyph) == 36);
static_assert(offsetof(AtlasGlyph, U) == 4 && offsetof(AtlasGlyph, V) == 8 && offsetof(AtlasGlyph, Width) == 12);
static_assert(offsetof(AtlasGlyph, Height) == 16 && offsetof(AtlasGlyph, XOffset) == 20);
static_assert(offsetof(AtlasGlyph, YOffset) == 24 && offsetof(AtlasGlyph, Advance) == 28);
static_assert(offsetof(AtlasGlyph, Reserved) == 32);

struct AtlasKerningPair {
    int32_t First = 0;
    int32_t Second = 0;
    float Advance = 0.0f;
};
static_assert(sizeof(AtlasKerningPair) == 12);
static_assert(offsetof(AtlasKerningPair, Second) == 4 && offsetof(AtlasKerningPair, Advance) == 8);

enum FontAtlasKind : uint32_t {
    FAK_Bitmap = 0,
    FAK_Msdf = 1,
    FAK_ColorBitmap = 2,
};

struct FontAtlasDescription {
    uint32_t Kind = FAK_Bitmap;
    const char* TypeName = nullptr;
    int32_t Size = 0;
    uint32_t HalfDistanceRange = 0;
    uint16_t Reserved0 = 0;
    uint8_t Reserved1 = 0;
    float LineHeight = 0.0f;
    float Ascender = 0.0f;
    float Descender = 0.0f;
    const AtlasGlyph* Glyphs = nullptr;
    uint32_t GlyphCount = 0;
    const AtlasKerningPair* KerningPairs = nullptr;
    uint32_t KerningPairCount = 0;
};
static_assert(offsetof(FontAtlasDescription, TypeName) == 8 && offsetof(FontAtlasDescription, Size) == 16);
static_assert(offsetof(FontAtlasDescription, HalfDistanceRange) == 20);
static_assert(offsetof(FontAtlasDescription, Reserved0) == 24 && offsetof(FontAtlasDescription, Reserved1) == 26);
static_assert(offsetof(FontAtlasDescription, LineHeight) == 28 && offsetof(FontAtlasDescription, Ascender) == 32);
static_assert(offsetof(FontAtlasDescription, Descender) == 36 && offsetof(FontAtlasDescription, Glyphs) == 40);
static_assert(offsetof(FontAtlasDescription, GlyphCount) == 48);
static_assert(offsetof(FontAtlasDescription, KerningPairs) == 56);
static_assert(offsetof(FontAtlasDescription, KerningPairCount) == 64);
static_assert(sizeof(FontAtlasDescription) == 72);

} // namespace velmor
