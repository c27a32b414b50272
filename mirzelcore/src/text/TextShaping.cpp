// Shaping with HarfBuzz over the typeface's FreeType face.
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "text/FaceSizing.h"
#include "text/Typeface.h"

#include <pyq/InlineVector.h>

#include <hb-ft.h>
#include <hb.h>

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Start 0 and end 0xFFFFFFFF make the feature apply to every cluster of the buffer.
constexpr hb_feature_t Feature(const char tag[5], uint32_t value)
{
    return {HB_TAG(tag[0], tag[1], tag[2], tag[3]), value, 0, 0xFFFFFFFFu};
}

// Advances of a simple run: kerning only, no substitution that could change
// the glyph count.
constexpr hb_feature_t AdvanceFeatures[] = {
    Feature("kern", 1), Feature("abvm", 0), Feature("blwm", 0), Feature("ccmp", 0), Feature("locl", 0),
    Feature("mark", 0), Feature("mkmk", 0), Feature("rlig", 0), Feature("calt", 0), Feature("curs", 0),
    Feature("dist", 0), Feature("liga", 0), Feature("rclt", 0),
};
static_assert(std::size(AdvanceFeatures) == 13);

// Code points of these scripts, such as spaces, digits, punctuation and combining marks, join
// whatever script run they sit in.
bool IsNeutralScript(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

} // namespace

// Returns the end of the script run starting at first, or null when first == last, which ends the
// caller's loop. Leading neutral code points are absorbed until a real script is met; the run then
// continues through that script and neutrals until a different real script. Example: "1 ab αβ"
// reads '1' and ' ' as neutral, 'a' sets Latin, 'b' and ' ' continue, and the run ends at 'α'.
const uint32_t* SplitScriptRun(const uint32_t* first, const uint32_t* last)
{
    if (first == last)
        return nullptr;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const uint32_t* at = first;
    hb_script_t script = HB_SCRIPT_UNKNOWN;
    while (at != last) {
        script = hb_unicode_script(unicode, *at++);
        if (!IsNeutralScript(script))
            break;
    }
    while (at != last) {
        const hb_script_t next = hb_unicode_script(unicode, *at);
        if (!IsNeutralScript(next) && next != script)
            break;
        ++at;
    }
    return at;
}

// Creates the HarfBuzz font on first use and keeps its scale equal to the face's current size in
// 26.6 units. Example: 16 px on a 2048-unit em gives x_scale 32768, and (2048 × 32768 + 0x8000) >>
// 16 = 1024 = 16 × 64, which is why positions read from HarfBuzz are divided by 64.
hb_font_t* Typeface::GetHarfBuzzFont()
{
    FT_Face face = m_Face.Face;
    if (!face)
        return nullptr;
    if (!m_Face.HarfBuzzFont)
        m_Face.HarfBuzzFont = hb_ft_font_create(face, nullptr);
    const int64_t em = face->units_per_EM;
    const int64_t xScale = face->size ? face->size->metrics.x_scale : 0;
    const int64_t yScale = face->size ? face->size->metrics.y_scale : 0;
    const int x = static_cast<int>((em * xScale + 0x8000) >> 16);
    const int y = static_cast<int>((em * yScale + 0x8000) >> 16);
    // Setting a scale, even the same one, makes the font drop its advance cache.
    int currentX = 0, currentY = 0;
    hb_font_get_scale(m_Face.HarfBuzzFont, &currentX, &currentY);
    if (currentX != x || currentY != y)
        hb_font_set_scale(m_Face.HarfBuzzFont, x, y);
    return m_Face.HarfBuzzFont;
}

// Advances in pixels per code point, from a buffer made and destroyed per call; the scratch scope
// is opened before the lock. The face is sized to the truncated size, so 12.7 px shapes as 12, and
// since one glyph per code point is expected, advances[i] belongs to codePoints[i]; a mismatch is
// only logged.
void Typeface::ShapeRunAdvances(uint32_t count, float* advances, float size, const uint32_t* codePoints)
{
    ThreadScratchScope scratch;
    std::lock_guard lock(m_Mutex);
    if (!m_Face.Face || !advances || !codePoints)
        return;
    SizeFace(m_Face.Face, static_cast<FT_UInt>(size));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_font_t* font = GetHarfBuzzFont();
    hb_buffer_add_utf32(buffer, codePoints, static_cast<int>(count), 0, static_cast<int>(count));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, AdvanceFeatures, std::size(AdvanceFeatures));
    unsigned positionCount = 0;
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &positionCount);
    if (!positions || positionCount != count)
        LibraryLogger::LogAssert("Failed HarfBuzz usage sanity check.");
    // Only the positions HarfBuzz produced are read; the rest advance by 0.
    const uint32_t available = positions ? positionCount : 0;
    for (uint32_t i = 0; i < count; ++i)
        advances[i] = i < available ? static_cast<float>(positions[i].x_advance) / 64.0f : 0.0f;
    hb_buffer_destroy(buffer);
}

const ComplexTextRun* Typeface::GetGlyphsForComplexText(const uint32_t* codePoints, uint32_t count, float size)
{
    if (m_RenderingAlgorithm != RenderingAlgorithm::FreeType || (!codePoints && count > 0))
        return nullptr;
    std::lock_guard lock(m_Mutex);
    if (!m_Face.Face) {
        LibraryLogger::LogWarning("No typeface present when getting glyphs for complex text!");
        return nullptr;
    }
    // The lookup key borrows the caller's code points and truncates size, so 12.0 and 12.9 share
    // an entry; a copy of the text is made only when a new run is stored.
    const RunKey lookup{codePoints, count, static_cast<int32_t>(size)};
    if (ComplexTextRun* const* cached = m_ComplexRuns.Find(lookup))
        return *cached;

    SizeFace(m_Face.Face, static_cast<FT_UInt>(size));
    hb_font_t* font = GetHarfBuzzFont();
    // Faces that ReadFaceDetails found to have neither GPOS nor legacy kerning shape with kerning
    // off; every other feature keeps HarfBuzz's defaults.
    const hb_feature_t kern = Feature("kern", m_ShapingMode != ShapingMode::GlyphByGlyph ? 1 : 0);

    // One buffer for every run of the typeface; results are copied out
    // before the next run reuses it.
    if (!m_Face.ShapingBuffer)
        m_Face.ShapingBuffer = hb_buffer_create();
    hb_buffer_t* buffer = m_Face.ShapingBuffer;
    struct ShapedGlyph {
        uint32_t Id;
        uint32_t Cluster;
        float Advance;
        float OffsetX;
        float OffsetY;
    };
    // Runs of a line or less stay on the stack.
    pyq::InlineVector<ShapedGlyph, 96, LibraryMemory> shaped;
    // Room for the whole text plus eight glyphs is reserved up front; each script run reserves
    // again in case shaping produced more glyphs than code points.
    if (!shaped.Reserve(count + 8))
        return nullptr;
    // Each script run is shaped alone with its own guessed direction and script; SplitScriptRun
    // returning null ends the loop, at once for empty text.
    for (const uint32_t *start = codePoints, *end; (end = SplitScriptRun(start, codePoints + count)); start = end) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf32(buffer, start, static_cast<int>(end - start), 0, -1);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, &kern, 1);
        unsigned length = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &length);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        // HarfBuzz clusters are offsets into the script run, so adding runStart turns them into
        // indices into the whole text.
        const uint32_t runStart = static_cast<uint32_t>(start - codePoints);
        if (!shaped.Reserve(shaped.Size() + length))
            return nullptr;
        for (unsigned g = 0; g < length; ++g) {
            // Positions come in 26.6 units and become pixels by dividing by 64; the y offset's
            // sign is flipped.
            shaped.PushBack({infos[g].codepoint, runStart + infos[g].cluster,
                             static_cast<float>(positions[g].x_advance) / 64.0f,
                             static_cast<float>(positions[g].x_offset) / 64.0f,
                             static_cast<float>(-positions[g].y_offset) / 64.0f});
        }
    }
    // Cleared so the shared buffer holds no text between calls.
    hb_buffer_clear_contents(buffer);
    const uint32_t total = shaped.Size();

    ComplexTextRun* run = ComplexTextRun::Create(total);
    // Four extra bytes keep the allocation non-empty when count is 0.
    uint32_t* keyCodePoints = static_cast<uint32_t*>(LibraryAllocate(count * sizeof(uint32_t) + 4, alignof(uint32_t)));
    if (run && keyCodePoints) {
        for (uint32_t out = 0; out < total; ++out) {
            const ShapedGlyph& glyph = shaped[out];
            run->GlyphIds[out] = glyph.Id;
            run->Clusters[out] = glyph.Cluster;
            run->Advances[out] = glyph.Advance;
            run->Offsets[2 * out] = glyph.OffsetX;
            run->Offsets[2 * out + 1] = glyph.OffsetY;
        }
    }
    if (!run || !keyCodePoints) {
        ComplexTextRun::Destroy(run);
        LibraryFree(keyCodePoints, alignof(uint32_t));
        return nullptr;
    }
    if (count)
        std::memcpy(keyCodePoints, codePoints, count * sizeof(uint32_t));
    RunKey key = lookup;
    key.CodePoints = keyCodePoints;
    // From here the cache owns both the run and the key copy, and ClearRunCache frees them, so the
    // returned pointer stays valid until the caches are cleared or the typeface is destroyed.
    auto [slot, inserted] = m_ComplexRuns.TryEmplace(key, run);
    if (!slot || !inserted) {
        // An equal key already cached keeps its run.
        ComplexTextRun::Destroy(run);
        LibraryFree(keyCodePoints, alignof(uint32_t));
        return slot ? *slot : nullptr;
    }
    return run;
}

// Shapes NUL-terminated UTF-8 with default features at the face's current size and returns only
// glyph ids, in a new ComplexTextGlyphIds that is not cached here; null when creation fails.
ComplexTextGlyphIds* Typeface::GetGlyphsForComplexTextUtf8(const char* text)
{
    if (m_RenderingAlgorithm != RenderingAlgorithm::FreeType || !text)
        return nullptr;
    std::lock_guard lock(m_Mutex);
    if (!m_Face.Face) {
        LibraryLogger::LogWarning("No typeface present when getting glyphs for complex text!");
        return nullptr;
    }
    hb_font_t* font = GetHarfBuzzFont();
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text, -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned length = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &length);
    ComplexTextGlyphIds* ids = ComplexTextGlyphIds::Create(length);
    for (unsigned i = 0; ids && i < length; ++i)
        ids->GlyphIds[i] = infos[i].codepoint;
    hb_buffer_destroy(buffer);
    return ids;
}

// Fills the run cache at the generation size so that later lookups at that size hit it;
// legacy-loaded and non-FreeType typefaces skip it.
void Typeface::PreloadComplexText(const uint32_t* codePoints, uint32_t count)
{
    if (!codePoints) {
        LibraryLogger::LogAssert("Unable to PreloadComplexText with null text.");
        return;
    }
    if (m_RenderingAlgorithm != RenderingAlgorithm::FreeType || m_LegacyFontLoading)
        return;
    GetGlyphsForComplexText(codePoints, count, static_cast<float>(m_GenerationSize));
}

void Typeface::PreloadComplexText(const uint8_t* text, uint32_t length)
{
    if (!text) {
        LibraryLogger::LogAssert("Unable to PreloadComplexText with null text.");
        return;
    }
    if (m_RenderingAlgorithm != RenderingAlgorithm::FreeType || m_LegacyFontLoading)
        return;
    ThreadScratchScope scratch;
    // Decodes twice, once to count and once into scratch memory released when scratch leaves
    // scope; the extra 4 bytes keep empty text allocatable.
    const uint32_t count = DecodeUtf8(text, length, nullptr, 0);
    auto* codePoints = static_cast<uint32_t*>(ScopeArenaMemory::Allocate(count * sizeof(uint32_t) + 4, 4));
    if (!codePoints)
        return;
    DecodeUtf8(text, length, codePoints, count);
    PreloadComplexText(codePoints, count);
}

} // namespace mirzel
