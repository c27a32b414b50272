/*
 * Implements a typeface backed either by a FreeType face read through a stream adapter or by a
 * description carrying its own glyph table, image ids and kerning pairs; m_RenderingAlgorithm
 * picks the branch in most queries. The stream constructor opens the face under the manager's
 * registry mutex and reads names, metrics, shaping mode and colour data; the description
 * constructor fills the same fields from the description. Queries take m_Mutex and fill caches
 * keyed by glyph and size, which ClearCaches empties. Several methods call others that lock
 * m_Mutex again, so one thread reenters it.
 */
#include "text/Typeface.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "text/FaceSizing.h"
#include "text/FontManager.h"
#include "text/ColrPainter.h"
#include "text/FontStyleNames.h"
#include "text/FreeTypeStream.h"
#include "text/TextAtlasManager.h"

#include <hb-ft.h>
#include <hb.h>

#include FT_COLOR_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_OTSVG_H

#include <algorithm>
#include <bit>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Used to normalise tab, line feed and no-break space, and to find the space glyph that
// GetKerningAdvances never kerns.
constexpr uint32_t SpaceCodePoint = 32;

// OT-SVG glyphs load without error and draw as nothing.
FT_Error SvgInit(FT_Pointer*) { return 0; }
void SvgFree(FT_Pointer*) {}
FT_Error SvgRender(FT_GlyphSlot, FT_Pointer*) { return 0; }
FT_Error SvgPresetSlot(FT_GlyphSlot, FT_Bool, FT_Pointer*) { return 0; }
// Installed on the FreeType library in ReadFaceDetails through the ot-svg module's svg-hooks
// property.
const SVG_RendererHooks SvgHooks{SvgInit, SvgFree, SvgRender, SvgPresetSlot};

// Tab (9), line feed (10) and no-break space (160) look up the space glyph; every other code point
// passes through.
uint32_t NormalizedCodePoint(uint32_t codePoint)
{
    return codePoint == 9 || codePoint == 10 || codePoint == 160 ? SpaceCodePoint : codePoint;
}

// Reads a whole table once through the stream cache, so that HarfBuzz later
// finds it in memory.
void PreloadTable(FT_Face face, FT_ULong tag)
{
    // A first call with no buffer only asks for the length; a missing or empty table, or a failed
    // allocation, skips the read, and the bytes read are discarded at once.
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0)
        return;
    void* bytes = LibraryAllocate(length, 1);
    if (!bytes)
        return;
    FT_Load_Sfnt_Table(face, tag, 0, static_cast<FT_Byte*>(bytes), &length);
    LibraryFree(bytes, 1);
}

} // namespace

// The size is mixed into the seed, so the same text at 12 and 14 px hashes differently. For three
// code points the loop folds in codePoints[0] and codePoints[1] as one 64-bit value, the second in
// the high half, then codePoints[2] alone.
Typeface::RunKey::RunKey(const uint32_t* codePoints, uint32_t count, int32_t size)
    : CodePoints(codePoints)
    , Count(count)
    , Size(size)
{
    // 64-bit FNV-1a over pairs of code points, then a final mix: every
    // lookup hashes the whole text, and a chain of one multiply per pair is
    // half as long as one per code point.
    uint64_t hash = 0xcbf29ce484222325ull ^ uint32_t(size);
    uint32_t i = 0;
    for (; i + 1 < count; i += 2)
        hash = (hash ^ (uint64_t(codePoints[i]) | uint64_t(codePoints[i + 1]) << 32)) * 0x100000001b3ull;
    if (i < count)
        hash = (hash ^ codePoints[i]) * 0x100000001b3ull;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 32;
    Hash = hash;
}

// Hashes are compared first to reject most mismatches cheaply; a count of 0 skips memcmp, so an
// empty key may carry a null pointer.
bool Typeface::RunKey::operator==(const RunKey& other) const
{
    return Hash == other.Hash && Size == other.Size && Count == other.Count &&
           (Count == 0 || std::memcmp(CodePoints, other.CodePoints, Count * sizeof(uint32_t)) == 0);
}

size_t Typeface::RunKeyHash::operator()(const RunKey& key) const
{
    return size_t(key.Hash);
}

// The stream adapter's block size, direct-read limit and capacity follow legacyFontLoading.
// Distance fields are made on the CPU (1) when the settings disable them on the GPU, otherwise on
// the GPU (2). Without a manager or atlases the atlas size keeps its initial value.
Typeface::Typeface(FontManager* manager, GlyphDrawer* drawer, uint32_t id, IStreamReader* reader, uint32_t sdfMode,
                   uint32_t faceIndex, bool legacyFontLoading)
    : m_Stream(reader, legacyFontLoading ? FontStreamAdapter::LegacyBlock : FontStreamAdapter::TypefaceBlock,
               legacyFontLoading ? FontStreamAdapter::LegacyDirectLimit : FontStreamAdapter::TypefaceDirectLimit,
               legacyFontLoading ? FontStreamAdapter::LegacyCapacity : FontStreamAdapter::TypefaceCapacity)
    , m_Id(id)
    , m_Manager(manager)
    , m_Drawer(drawer)
    , m_SdfMode(sdfMode)
    , m_FaceIndex(faceIndex)
    , m_LegacyFontLoading(legacyFontLoading)
{
    const LibrarySettings& settings = GetLibrarySettings();
    m_DistanceFieldMethod = settings.DisableSDFonGPU ? 1 : 2;
    OpenFace(reader);
    if (manager && manager->Atlases()) {
        m_AtlasSize.X = static_cast<float>(manager->Atlases()->Width());
        m_AtlasSize.Y = static_cast<float>(manager->Atlases()->Height());
    }
}

// Without a manager or FreeType library the face stays null and generation size and spread keep
// their initial values; a failed open also leaves a null face, and the face queries below check
// for that.
void Typeface::OpenFace(IStreamReader* reader)
{
    if (!m_Manager || !m_Manager->Library()) {
        // Never handed to FreeType: the reader is closed here, once.
        m_Stream.Close();
        return;
    }
    std::lock_guard registry(m_Manager->RegistryMutex());
    InitFreeTypeStream(m_Face.Stream, &m_Stream, true);
    const LibrarySettings& settings = GetLibrarySettings();
    // Read before the open, so they are set even when it fails.
    m_GenerationSize = settings.SdfCharacterSize;
    m_Spread = settings.SdfSpread;
    // FreeType closes the stream, and so the reader, when the open fails.
    if (OpenFreeTypeFace(m_Manager->Library(), m_Face.Stream, m_FaceIndex, &m_Face.Face) != 0) {
        m_Face.Face = nullptr;
        m_Stream.Close();
        return;
    }
    (void)reader;
    ReadFaceDetails();
}

// Runs only after a successful open, still under the registry mutex. The shaping mode goes by what
// the face has: a GPOS table means HarfBuzz shaping, else legacy kerning data means FreeType
// kerning, else advances alone.
void Typeface::ReadFaceDetails()
{
    FT_Face face = m_Face.Face;
    EnableStemDarkening(face);
    SetNames(face->family_name, face->style_name);
    m_StyleFlags = StyleFlagsOfFace(face->style_flags, face->style_name);

    FT_ULong length = 0;
    // With a null buffer this call only reports the length and succeeds when the table exists.
    if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, nullptr, &length) == 0)
        m_ShapingMode = ShapingMode::Shaped;
    else if (FT_HAS_KERNING(face))
        m_ShapingMode = ShapingMode::FreeTypeKerning;
    else
        m_ShapingMode = ShapingMode::GlyphByGlyph;

    ComputeMetrics();

    if (!m_LegacyFontLoading) {
        ThreadScratchScope scratch;
        PreloadTable(face, TTAG_GDEF);
        PreloadTable(face, TTAG_GSUB);
        PreloadTable(face, TTAG_GPOS);
    }
    FT_Property_Set(m_Manager->Library(), "ot-svg", "svg-hooks", &SvgHooks);

    // A first call with a null tag reports the table count in its last argument; each table is
    // then checked for COLR.
    FT_ULong tableCount = 0;
    if (FT_Sfnt_Table_Info(face, 0, nullptr, &tableCount) == 0) {
        for (FT_UInt i = 0; i < tableCount; ++i) {
            FT_ULong tag = 0, size = 0;
            if (FT_Sfnt_Table_Info(face, i, &tag, &size) == 0 && tag == TTAG_COLR)
                m_HasColorLayers = true;
        }
    }
    // Palette 0 is selected and its array is kept as returned by the face; the entry count keeps
    // its initial value when the palette data can't be read.
    FT_Color* palette = nullptr;
    if (FT_Palette_Select(face, 0, &palette) == 0) {
        m_Palette = palette;
        FT_Palette_Data data{};
        if (FT_Palette_Data_Get(face, &data) == 0)
            m_PaletteEntryCount = data.num_palette_entries;
    }
}

// Copies the inputs into owned strings, taking null as empty; the Text pointers then point into
// those copies, falling back to a literal empty string when CStr gives null.
void Typeface::SetNames(const char* family, const char* style)
{
    m_FamilyName.Assign(family ? family : "");
    m_StyleName.Assign(style ? style : "");
    const char* familyText = m_FamilyName.CStr();
    const char* styleText = m_StyleName.CStr();
    m_FamilyNameText = familyText ? familyText : "";
    m_StyleNameText = styleText ? styleText : "";
}

// Metrics are stored in ems and FreeType's upward-positive ascender is negated. Example with a
// 2048-unit em, ascender 1900, descender -500 and height 2400: ascent -0.928, descent 0.244, line
// gap (2400 - 1900 - 500) / 2048 = 0. A zero em is logged and leaves every metric as it was.
void Typeface::ComputeMetrics()
{
    FT_Face face = m_Face.Face;
    m_UnitsPerEm = face->units_per_EM;
    if (m_UnitsPerEm == 0) {
        // Every metric stays 0 rather than infinite.
        LibraryLogger::LogError("Unable to get UnitsPerEm");
        return;
    }
    const float em = static_cast<float>(m_UnitsPerEm);
    m_Ascent = -face->ascender / em;
    m_Descent = -face->descender / em;
    m_LineGap = (face->height - face->ascender + face->descender) / em;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Without an OS/2 x-height the ascender stands in for it; likewise below the bounding-box
    // width stands in for the average width.
    m_XHeight = (os2 && os2->sxHeight != 0 ? os2->sxHeight : face->ascender) / em;
    m_LeftExtent = face->bbox.xMin / em;
    m_RightExtent = face->bbox.xMax / em;
    const long average = os2 && os2->xAvgCharWidth != 0 ? os2->xAvgCharWidth : face->bbox.xMax - face->bbox.xMin;
    m_AverageWidth = average / em;
}

// Builds a typeface with no FreeType face. Kinds 0, 1 and 2 choose the described bitmap,
// distance-field and colour algorithms, only distance fields taking a spread from KindParameter;
// any other kind leaves algorithm and spread as initialised. Metrics are divided by EmSize: with
// EmSize 32 and Ascent 24, ascent is -0.75 and x-height 0.75.
Typeface::Typeface(FontManager* manager, GlyphDrawer* drawer, uint32_t id, const TypefaceDescription& description)
    : m_Stream(nullptr, FontStreamAdapter::LegacyBlock, FontStreamAdapter::LegacyDirectLimit,
               FontStreamAdapter::LegacyCapacity)
    , m_Id(id)
    , m_Manager(manager)
    , m_Drawer(drawer)
    , m_LegacyFontLoading(true)
{
    m_GenerationSize = description.EmSize;
    switch (description.Kind) {
    case 0:
        m_RenderingAlgorithm = RenderingAlgorithm::DescribedBitmap;
        m_Spread = 0;
        break;
    case 1:
        m_RenderingAlgorithm = RenderingAlgorithm::DescribedDistanceField;
        m_Spread = description.KindParameter;
        break;
    case 2:
        m_RenderingAlgorithm = RenderingAlgorithm::DescribedColor;
        m_Spread = 0;
        break;
    default:
        break;
    }
    static constexpr const char* StyleNames[] = {"Regular", "Italic", "Bold", "Bold Italic"};
    // Bold sets bit 1 and italic bit 0, so bold italic indexes entry 3, "Bold Italic".
    const uint32_t style = (description.Bold ? 2u : 0u) | (description.Italic ? 1u : 0u);
    m_StyleFlags = (description.Bold ? StyleFlag::Bold : 0) | (description.Italic ? StyleFlag::Italic : 0);
    SetNames(description.FamilyName, StyleNames[style]);

    const float e = static_cast<float>(description.EmSize);
    m_Ascent = -description.Ascent / e;
    m_Descent = -description.Descent / e;
    m_LineGap = (description.Descent - description.Ascent + description.LineHeight) / e;
    m_XHeight = description.Ascent / e;
    m_LeftExtent = 0;
    m_RightExtent = e;
    m_AverageWidth = e / e;
    m_UnitsPerEm = 2048;

    SetImageIds(description.ImageIds, description.ImageCount);
    for (uint32_t i = 0; description.Glyphs && i < description.GlyphCount; ++i) {
        const DescribedGlyph& glyph = description.Glyphs[i];
        // The first glyph given for a code point wins; later duplicates, and entries the map can't
        // create, are skipped.
        auto [entry, inserted] = m_DescribedGlyphs.TryEmplace(glyph.CodePoint);
        if (!entry || !inserted)
            continue;
        entry->Advance = glyph.Advance;
        entry->ImageIndex = glyph.ImageIndex;
        entry->X = glyph.X;
        entry->Y = glyph.Y;
        entry->Width = glyph.Width;
        entry->Height = glyph.Height;
        entry->OffsetX = glyph.OffsetX;
        entry->OffsetY = glyph.OffsetY;
    }
    // Pairs are added after the glyphs; a pair whose first code point has no glyph creates an
    // empty entry for it.
    for (uint32_t i = 0; description.KerningPairs && i < description.KerningPairCount; ++i) {
        const DescribedKerningPair& pair = description.KerningPairs[i];
        AddKerningPair(pair.First, pair.Second, pair.Amount);
    }
    m_ShapingMode = description.KerningPairCount > 0 ? ShapingMode::DescribedKerning : ShapingMode::GlyphByGlyph;
}

// Keeps each glyph's pairs sorted by second code point so GetKerning can binary-search them.
// Capacity grows 0, 4, 8, 16 and so on; a failed allocation returns false with the pairs left as
// they were. An equal second code point is inserted before the existing one, so lookups find the
// most recently added amount.
bool Typeface::AddKerningPair(uint32_t first, uint32_t second, float amount)
{
    DescribedGlyphEntry* glyph = m_DescribedGlyphs.TryEmplace(first).first;
    if (!glyph)
        return false;
    if (glyph->PairCount == glyph->PairCapacity) {
        const uint32_t capacity = std::max(4u, glyph->PairCapacity * 2);
        auto* pairs = static_cast<KerningPair*>(LibraryAllocate(capacity * sizeof(KerningPair), alignof(KerningPair)));
        if (!pairs)
            return false;
        if (glyph->PairCount)
            std::memcpy(pairs, glyph->Pairs, glyph->PairCount * sizeof(KerningPair));
        LibraryFree(glyph->Pairs, alignof(KerningPair));
        glyph->Pairs = pairs;
        glyph->PairCapacity = capacity;
    }
    KerningPair* end = glyph->Pairs + glyph->PairCount;
    KerningPair* at = std::lower_bound(glyph->Pairs, end, second,
                                       [](const KerningPair& pair, uint32_t value) { return pair.Second < value; });
    std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(KerningPair));
    *at = {second, amount};
    ++glyph->PairCount;
    return true;
}

// Replaces the image ids with a copy and marks them unresolved. Null or zero count leaves none and
// succeeds; a failed allocation leaves none and returns false.
bool Typeface::SetImageIds(const uint32_t* ids, uint32_t count)
{
    LibraryFree(m_ImageIds, alignof(uint32_t));
    m_ImageIds = nullptr;
    m_ImageCount = 0;
    m_ImagesResolved = false;
    if (!ids || count == 0)
        return true;
    m_ImageIds = static_cast<uint32_t*>(LibraryAllocate(count * sizeof(uint32_t), alignof(uint32_t)));
    if (!m_ImageIds)
        return false;
    std::memcpy(m_ImageIds, ids, count * sizeof(uint32_t));
    m_ImageCount = count;
    return true;
}

// The HarfBuzz font and buffer are released before the face they were made from, and the face is
// released under the registry mutex like its open. The run cache, described glyphs and image ids
// are then freed with the memory they own.
Typeface::~Typeface()
{
    if (m_Face.HarfBuzzFont)
        hb_font_destroy(m_Face.HarfBuzzFont);
    if (m_Face.ShapingBuffer)
        hb_buffer_destroy(m_Face.ShapingBuffer);
    if (m_Face.Face && m_Manager) {
        std::lock_guard registry(m_Manager->RegistryMutex());
        FT_Done_Face(m_Face.Face);
    }
    // A reader whose face never opened was closed at construction; Close is
    // idempotent for any other path.
    m_Stream.Close();
    ClearRunCache();
    ClearDescribedGlyphs();
    SetImageIds(nullptr, 0);
    LibraryDelete(m_Colr);
}

// Frees each entry's kerning pair array before the map drops the entries that point to it.
void Typeface::ClearDescribedGlyphs()
{
    for (auto& node : m_DescribedGlyphs)
        LibraryFree(node.Value.Pairs, alignof(KerningPair));
    m_DescribedGlyphs.Clear();
}

// The cache owns both each key's copied code points and its run; runs handed out earlier are
// invalid afterwards.
void Typeface::ClearRunCache()
{
    for (auto& node : m_ComplexRuns) {
        LibraryFree(const_cast<uint32_t*>(node.Key.CodePoints), alignof(uint32_t));
        ComplexTextRun::Destroy(node.Value);
    }
    m_ComplexRuns.Clear();
}

// Image ids and described glyphs are cleared too, so a described typeface loses its glyph table
// and kerning here.
void Typeface::ClearCaches()
{
    // Workers may be using the caches: registry first, then the typeface.
    std::unique_lock<std::recursive_mutex> registry;
    if (m_Manager)
        registry = std::unique_lock(m_Manager->RegistryMutex());
    std::lock_guard lock(m_Mutex);
    SetImageIds(nullptr, 0);
    ClearDescribedGlyphs();
    m_AdvanceVectors.Clear();
    m_Advances.Clear();
    ClearRunCache();
    m_PreloadedGlyphs.Clear();
    ClearGlyphCaches();
}

void Typeface::SetAtlasImages(const TypefaceDescription* description)
{
    if (!description)
        return;
    std::unique_lock<std::recursive_mutex> registry;
    if (m_Manager)
        registry = std::unique_lock(m_Manager->RegistryMutex());
    std::lock_guard lock(m_Mutex);
    SetImageIds(description->ImageIds, description->ImageCount);
}

// FreeType typefaces map normalised code points through the face's character map, giving 0 with no
// face or no glyph; described typefaces use the normalised code point itself as the glyph id, the
// key of their glyph table. Other algorithms leave glyphIds unwritten.
void Typeface::GetGlyphIndicesUtf32(const uint32_t* codePoints, uint32_t count, uint32_t* glyphIds)
{
    if (!codePoints || !glyphIds)
        return;
    switch (m_RenderingAlgorithm) {
    case RenderingAlgorithm::FreeType: {
        std::lock_guard lock(m_Mutex);
        for (uint32_t i = 0; i < count; ++i)
            glyphIds[i] = m_Face.Face ? FT_Get_Char_Index(m_Face.Face, NormalizedCodePoint(codePoints[i])) : 0;
        break;
    }
    case RenderingAlgorithm::DescribedBitmap:
    case RenderingAlgorithm::DescribedDistanceField:
    case RenderingAlgorithm::DescribedColor:
        for (uint32_t i = 0; i < count; ++i)
            glyphIds[i] = NormalizedCodePoint(codePoints[i]);
        break;
    default:
        break;
    }
}

// Counts decoded code points and, when out is given, writes up to capacity of them; the count is
// returned either way and continuation bytes are not checked. Example: bytes C3 A9 give lead 0xC3
// with one follower, 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9, and i advances by 2.
uint32_t Typeface::DecodeUtf8(const uint8_t* text, uint32_t length, uint32_t* out, uint32_t capacity)
{
    uint32_t count = 0;
    for (uint32_t i = 0; text && i < length; ++count) {
        const uint8_t lead = text[i];
        const uint32_t following = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2
                                   : lead >= 0xC0 && lead < 0xE0 ? 1 : 0;
        uint32_t codePoint = lead;
        // All followers must lie inside the text: a lead 0xE2 in the last two bytes is emitted as
        // the byte value itself.
        if (following > 0 && following < length - i) {
            codePoint = lead & (0x3Fu >> following);
            for (uint32_t k = 1; k <= following; ++k)
                codePoint = (codePoint << 6) | (text[i + k] & 0x3Fu);
            i += following + 1;
        } else {
            // An ASCII byte, a stray byte, or a sequence the text cuts off.
            ++i;
        }
        if (out && count < capacity)
            out[count] = codePoint;
    }
    return count;
}

// Two-call use: with glyphIds null or *count too small only the needed count is written; otherwise
// the text is decoded into scratch memory and mapped. Example: 5 bytes forming 3 code points with
// *count 2 set *count to 3 and write no ids.
void Typeface::GetGlyphIndices(const uint8_t* text, uint32_t length, uint32_t* glyphIds, uint32_t* count)
{
    if (!count || (!text && length > 0))
        return;
    std::lock_guard lock(m_Mutex);
    ThreadScratchScope scratch;
    const uint32_t needed = DecodeUtf8(text, length, nullptr, 0);
    if (*count < needed || !glyphIds) {
        *count = needed;
        return;
    }
    auto* codePoints = static_cast<uint32_t*>(ScopeArenaMemory::Allocate(needed * sizeof(uint32_t) + 4, 4));
    if (!codePoints)
        return;
    DecodeUtf8(text, length, codePoints, needed);
    GetGlyphIndicesUtf32(codePoints, needed, glyphIds);
    *count = needed;
}

// The vertical metrics and average width are scaled by size; the extents are copied as stored.
void Typeface::GetScaledMetrics(TypefaceMetrics* out, float size)
{
    if (!out)
        return;
    out->Ascent = m_Ascent * size;
    out->Descent = m_Descent * size;
    out->LineGap = m_LineGap * size;
    out->XHeight = m_XHeight * size;
    out->LeftExtent = m_LeftExtent;
    out->RightExtent = m_RightExtent;
    out->AverageCharWidth = m_AverageWidth * size;
    out->UnitsPerEm = m_UnitsPerEm;
}

const Typeface::DescribedGlyphEntry* Typeface::FindDescribedGlyph(uint32_t codePoint) const
{
    return m_DescribedGlyphs.Find(codePoint);
}

// 16 px on a 32 px generation size gives 0.5; a zero generation size gives 0 rather than dividing
// by zero.
float Typeface::DescribedScale(float size) const
{
    return m_GenerationSize ? size / static_cast<float>(m_GenerationSize) : 0.0f;
}

// Returns the advance in pixels and optionally the glyph's box. FreeType values are 26.6 fixed
// point divided by 64, and Top is the negated yMax. Only outline glyphs are measured: load
// failures and other formats log and return 0 with bounds untouched. Described glyphs scale their
// stored box and advance; unknown ones give zeros.
float Typeface::GetGlyphMetrics(uint32_t glyphId, GlyphBounds* bounds, float size)
{
    switch (m_RenderingAlgorithm) {
    case RenderingAlgorithm::FreeType: {
        std::lock_guard lock(m_Mutex);
        FT_Face face = m_Face.Face;
        if (!face)
            return 0;
        SizeFace(face, static_cast<FT_UInt>(size));
        if (const FT_Error error = FT_Load_Glyph(face, glyphId, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
            LibraryLogger::LogParts(Logging::Error, "Couldn't load Glyph ", glyphId, " with error ",
                                    static_cast<uint32_t>(error));
            return 0;
        }
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            LibraryLogger::LogError("Unsupported glyph format");
            return 0;
        }
        const float advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
        if (bounds) {
            FT_BBox box{};
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            bounds->Left = static_cast<float>(box.xMin) / 64.0f;
            bounds->Top = static_cast<float>(-box.yMax) / 64.0f;
            bounds->Zero = 0;
            bounds->Width = static_cast<float>(box.xMax - box.xMin) / 64.0f;
            bounds->Height = static_cast<float>(box.yMax - box.yMin) / 64.0f;
        }
        return advance;
    }
    case RenderingAlgorithm::DescribedBitmap:
    case RenderingAlgorithm::DescribedDistanceField:
    case RenderingAlgorithm::DescribedColor: {
        const DescribedGlyphEntry* glyph = FindDescribedGlyph(glyphId);
        const float s = DescribedScale(size);
        if (bounds) {
            *bounds = glyph ? GlyphBounds{s * glyph->OffsetX, s * glyph->OffsetY, 0, s * glyph->Width, s * glyph->Height}
                            : GlyphBounds{0, 0, 0, 0, 0};
        }
        return glyph ? s * glyph->Advance : 0.0f;
    }
    default:
        return 0;
    }
}

// With code points and at least two glyphs, shaped faces run HarfBuzz, kerning modes apply pair
// kerning and glyph-by-glyph faces use the per-glyph cache. Without code points the kerning modes
// still apply pair kerning; anything else, including a single glyph, uses the per-glyph cache. The
// unnamed argument is not read.
void Typeface::GetAdvances(const uint32_t* glyphIds, uint32_t count, float* advances, float size, uint32_t,
                           const uint32_t* codePoints)
{
    if (count == 0 || !advances || !glyphIds)
        return;
    const bool kerns = m_ShapingMode == ShapingMode::FreeTypeKerning || m_ShapingMode == ShapingMode::DescribedKerning;
    if (codePoints && count >= 2) {
        if (m_ShapingMode == ShapingMode::GlyphByGlyph)
            GetCachedAdvances(glyphIds, count, advances, size);
        else if (m_ShapingMode == ShapingMode::Shaped)
            ShapeRunAdvances(count, advances, size, codePoints);
        else if (kerns)
            GetKerningAdvances(glyphIds, count, advances, size);
    } else if (!codePoints && kerns) {
        GetKerningAdvances(glyphIds, count, advances, size);
    } else {
        GetCachedAdvances(glyphIds, count, advances, size);
    }
}

// Keys on glyph id and the bit pattern of size, so 16.0 and 16.5 are cached apart. GetGlyphMetrics
// locks m_Mutex again while it is held, and its failures (advance 0) are cached like any result.
void Typeface::GetCachedAdvances(const uint32_t* glyphIds, uint32_t count, float* advances, float size)
{
    std::lock_guard lock(m_Mutex);
    const uint32_t sizeBits = std::bit_cast<uint32_t>(size);
    for (uint32_t i = 0; i < count; ++i) {
        const AdvanceKey key{glyphIds[i], sizeBits};
        if (const float* cached = m_Advances.Find(key)) {
            advances[i] = *cached;
            continue;
        }
        advances[i] = GetGlyphMetrics(glyphIds[i], nullptr, size);
        m_Advances.TryEmplace(key, advances[i]);
    }
}

// Caches per glyph and integer pixel size; a negative size sizes the face at 0 but keeps its own
// key. Glyphs that fail to load give (0, 0) and are not cached, so they are retried on the next
// call. Described typefaces have no vertical advance.
void Typeface::GetAdvanceVectors(const uint32_t* glyphIds, uint32_t count, int32_t pixelSize, FloatPair* out)
{
    switch (m_RenderingAlgorithm) {
    case RenderingAlgorithm::FreeType: {
        std::lock_guard lock(m_Mutex);
        FT_Face face = m_Face.Face;
        if (face)
            SizeFace(face, static_cast<FT_UInt>(std::max(pixelSize, 0)));
        for (uint32_t i = 0; i < count; ++i) {
            const AdvanceVectorKey key{glyphIds[i], pixelSize};
            if (const FloatPair* cached = m_AdvanceVectors.Find(key)) {
                out[i] = *cached;
                continue;
            }
            if (!face || FT_Load_Glyph(face, glyphIds[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
                LibraryLogger::LogParts(Logging::Error, "Unable to load glyph ", glyphIds[i]);
                out[i] = {0, 0};
                continue;
            }
            out[i] = {static_cast<float>(face->glyph->advance.x) / 64.0f,
                      static_cast<float>(face->glyph->advance.y) / 64.0f};
            m_AdvanceVectors.TryEmplace(key, out[i]);
        }
        break;
    }
    case RenderingAlgorithm::DescribedBitmap:
    case RenderingAlgorithm::DescribedDistanceField:
    case RenderingAlgorithm::DescribedColor: {
        const float s = DescribedScale(static_cast<float>(pixelSize));
        for (uint32_t i = 0; i < count; ++i) {
            const DescribedGlyphEntry* glyph = FindDescribedGlyph(glyphIds[i]);
            out[i] = {glyph ? s * glyph->Advance : 0.0f, 0.0f};
        }
        break;
    }
    default:
        break;
    }
}

// Adds pair kerning to every advance but the last, skipping pairs that touch the space glyph.
// kerning is zeroed first, so when GetKerning reports nothing every advance stays unkerned.
// Example: advances 10 and 9 with a pair kerning of -1.5 give 8.5 and 9.
void Typeface::GetKerningAdvances(const uint32_t* glyphIds, uint32_t count, float* advances, float size)
{
    std::lock_guard lock(m_Mutex);
    ThreadScratchScope scratch;
    auto* vectors = static_cast<FloatPair*>(ScopeArenaMemory::Allocate(count * sizeof(FloatPair), alignof(FloatPair)));
    auto* kerning = static_cast<FloatPair*>(ScopeArenaMemory::Allocate(count * sizeof(FloatPair), alignof(FloatPair)));
    if (!vectors || !kerning)
        return;
    std::memset(kerning, 0, count * sizeof(FloatPair));
    GetAdvanceVectors(glyphIds, count, static_cast<int32_t>(size), vectors);
    const uint32_t spaceCodePoint = SpaceCodePoint;
    uint32_t space = 0;
    GetGlyphIndicesUtf32(&spaceCodePoint, 1, &space);
    GetKerning(glyphIds, count, size, kerning);
    for (uint32_t i = 0; i < count; ++i) {
        advances[i] = vectors[i].X;
        if (i + 1 < count && glyphIds[i] != space && glyphIds[i + 1] != space)
            advances[i] += kerning[i].X;
    }
}

// Writes the kerning between each glyph and the next into out[0] to out[count - 2]; out[count - 1]
// is not written. Returns false, writing nothing, unless the shaping mode is this algorithm's
// kerning mode. FreeType values are divided by 64; described pairs are binary-searched in the
// first glyph's sorted list.
bool Typeface::GetKerning(const uint32_t* glyphIds, uint32_t count, float size, FloatPair* out)
{
    if (!glyphIds || !out)
        return false;
    switch (m_RenderingAlgorithm) {
    case RenderingAlgorithm::FreeType: {
        if (m_ShapingMode != ShapingMode::FreeTypeKerning)
            return false;
        std::lock_guard lock(m_Mutex);
        FT_Face face = m_Face.Face;
        if (!face)
            return false;
        SizeFace(face, static_cast<FT_UInt>(size));
        for (uint32_t i = 0; i + 1 < count; ++i) {
            FT_Vector kerning{0, 0};
            FT_Get_Kerning(face, glyphIds[i], glyphIds[i + 1], FT_KERNING_DEFAULT, &kerning);
            out[i] = {static_cast<float>(kerning.x) / 64.0f, static_cast<float>(kerning.y) / 64.0f};
        }
        return true;
    }
    case RenderingAlgorithm::DescribedBitmap:
    case RenderingAlgorithm::DescribedDistanceField:
    case RenderingAlgorithm::DescribedColor: {
        if (m_ShapingMode != ShapingMode::DescribedKerning)
            return false;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            float amount = 0;
            if (const DescribedGlyphEntry* glyph = FindDescribedGlyph(glyphIds[i])) {
                const KerningPair* pairs = glyph->Pairs;
                const KerningPair* end = pairs + glyph->PairCount;
                const KerningPair* at =
                    std::lower_bound(pairs, end, glyphIds[i + 1],
                                     [](const KerningPair& pair, uint32_t value) { return pair.Second < value; });
                if (at != end && at->Second == glyphIds[i + 1])
                    amount = at->Amount;
            }
            out[i] = {amount, 0};
        }
        return true;
    }
    default:
        return false;
    }
}

uint32_t Typeface::GetUnitsPerEm()
{
    switch (m_RenderingAlgorithm) {
    case RenderingAlgorithm::FreeType:
        return m_Face.Face ? m_Face.Face->units_per_EM : 0;
    case RenderingAlgorithm::DescribedBitmap:
    case RenderingAlgorithm::DescribedDistanceField:
    case RenderingAlgorithm::DescribedColor:
        return m_UnitsPerEm;
    default:
        return 0;
    }
}

// Looks the raw code point up without normalisation; glyph index 0 is the missing glyph, and no
// open face means false.
bool Typeface::HasGlyph(uint32_t codePoint)
{
    return m_Face.Face && FT_Get_Char_Index(m_Face.Face, codePoint) != 0;
}

// Loads each glyph once at the generation size, its colour layers first, which reads their data
// through the stream. Only successful loads are recorded, so failures are tried again on a later
// call; legacy-loaded and non-FreeType typefaces skip it.
void Typeface::PreloadGlyphs(const uint32_t* glyphIds, uint32_t count)
{
    if (!glyphIds || m_RenderingAlgorithm != RenderingAlgorithm::FreeType || m_LegacyFontLoading)
        return;
    std::lock_guard lock(m_Mutex);
    FT_Face face = m_Face.Face;
    if (!face)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t glyph = glyphIds[i];
        if (m_PreloadedGlyphs.Find(glyph))
            continue;
        SizeFace(face, m_GenerationSize);
        FT_LayerIterator iterator{};
        FT_UInt layerGlyph = 0, colorIndex = 0;
        // This FreeType has no FT_LOAD_NO_SVG; its SVG hooks draw nothing anyway.
        while (FT_Get_Color_Glyph_Layer(face, glyph, &layerGlyph, &colorIndex, &iterator))
            FT_Load_Glyph(face, layerGlyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            m_PreloadedGlyphs.TryEmplace(glyph, uint8_t{1});
    }
}

} // namespace mirzel
