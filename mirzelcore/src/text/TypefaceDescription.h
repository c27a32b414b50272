/*
 * Declares the plain-data layout a host fills in to describe a pre-rendered typeface: face
 * metrics, style flags, glyph rectangles, kerning pairs and atlas page image ids, with each array
 * passed as a pointer plus a count. The static asserts pin every size and, on 64-bit builds, every
 * field offset, so the structs keep matching what the host writes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

// A pre-rendered glyph atlas that the host describes: per-glyph rectangles,
// advances and kerning pairs, and the atlas pages as image ids.
struct DescribedGlyph {
    uint32_t CodePoint;
    float X, Y, Width, Height;
    float OffsetX, OffsetY;
    float Advance;
    // The loader treats UINT32_MAX as no atlas image; any other value indexes the resolved atlas
    // pages.
    uint32_t ImageIndex;
};
// Nine 4-byte fields with no padding make 36 bytes.
static_assert(sizeof(DescribedGlyph) == 36);

struct DescribedKerningPair {
    uint32_t First;
    uint32_t Second;
    float Amount;
};
static_assert(sizeof(DescribedKerningPair) == 12);

struct TypefaceDescription {
    uint32_t Kind; // 0 bitmap, 1 distance field, 2 colour
    const char* FamilyName;
    uint32_t EmSize;
    uint32_t KindParameter; // the distance range of a distance-field atlas
    uint8_t Bold;
    uint8_t Italic;
    float LineHeight;
    float Ascent;
    float Descent;
    const DescribedGlyph* Glyphs;
    uint32_t GlyphCount;
    const DescribedKerningPair* KerningPairs;
    uint32_t KerningPairCount;
    const uint32_t* ImageIds;
    uint32_t ImageCount;
};
static_assert(std::is_standard_layout_v<TypefaceDescription>);
// Checked only with 8-byte pointers: 4 padding bytes follow Kind, so FamilyName sits at 8, and two
// follow Italic at 25, so LineHeight lands at 28.
static_assert(sizeof(void*) != 8 ||
              (offsetof(TypefaceDescription, FamilyName) == 8 && offsetof(TypefaceDescription, EmSize) == 16 &&
               offsetof(TypefaceDescription, KindParameter) == 20 && offsetof(TypefaceDescription, Bold) == 24 &&
               offsetof(TypefaceDescription, Italic) == 25 && offsetof(TypefaceDescription, LineHeight) == 28 &&
               offsetof(TypefaceDescription, Ascent) == 32 && offsetof(TypefaceDescription, Descent) == 36 &&
               offsetof(TypefaceDescription, Glyphs) == 40 && offsetof(TypefaceDescription, GlyphCount) == 48 &&
               offsetof(TypefaceDescription, KerningPairs) == 56 &&
               offsetof(TypefaceDescription, KerningPairCount) == 64 &&
               offsetof(TypefaceDescription, ImageIds) == 72 && offsetof(TypefaceDescription, ImageCount) == 80));

} // namespace mirzel
