#pragma once

#include "containers/Strings.h"
#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "text/ComplexTextRun.h"
#include "text/FontStreamAdapter.h"
#include "text/GlyphRecord.h"
#include "text/TextRenderingMethod.h"
#include "text/TypefaceDescription.h"

#include <pyq/InlineVector.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H
#include FT_COLOR_H

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

struct hb_font_t;
struct hb_buffer_t;

namespace mirzel {

class FontManager;
class GlyphDrawer;
class ColrPainter;
struct ColorLayerList;
class ColrVisitSet;
struct ColorPaintSink;

// How a typeface's advances come about.
enum class ShapingMode : uint32_t {
    GlyphByGlyph = 0,
    FreeTypeKerning = 1, // a kern table and no GPOS
    Shaped = 2,          // GPOS: HarfBuzz shapes the run
    DescribedKerning = 3,
};

// Where a typeface's glyphs come from.
enum class RenderingAlgorithm : uint8_t {
    FreeType = 0,
    DescribedBitmap = 1,
    DescribedDistanceField = 2,
    DescribedColor = 3,
};

struct TypefaceMetrics {
    float Ascent;
    float Descent;
    float LineGap;
    float XHeight;
    float LeftExtent;
    float RightExtent;
    float AverageCharWidth;
    uint32_t UnitsPerEm;
};

// Pixels, y down.
struct GlyphBounds {
    float Left;
    float Top;
    float Zero;
    float Width;
    float Height;
};

struct FloatPair {
    float X;
    float Y;
};

// One font face as the renderer sees it: a FreeType face read through a
// FontStreamAdapter, or a host-described pre-rendered atlas. Created and owned
// by the FontManager. Any thread may call it: everything that touches the
// FreeType face, the HarfBuzz font or the caches runs under the typeface's
// recursive mutex; opening and closing the face under the manager's registry
// mutex (taken first whenever both are held).
class Typeface {
public:
    // From a font file. The typeface owns `reader` from here on and closes it
    // exactly once, whether or not the face opens.
    Typeface(FontManager* manager, GlyphDrawer* drawer, uint32_t id, IStreamReader* reader, uint32_t sdfMode,
             uint32_t faceIndex, bool legacyFontLoading);
    // From a host description of a pre-rendered atlas.
    Typeface(FontManager* manager, GlyphDrawer* drawer, uint32_t id, const TypefaceDescription& description);
    virtual ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    virtual uint32_t GetId() const { return m_Id; }
    virtual uint32_t GetStyleFlags() const { return m_StyleFlags; }
    virtual const char* GetFamilyName() const { return m_FamilyNameText; }
    virtual const char* GetStyleName() const { return m_StyleNameText; }
    // Tab, line feed and no-break space map to the space glyph.
    virtual void GetGlyphIndicesUtf32(const uint32_t* codePoints, uint32_t count, uint32_t* glyphIds);
    // Decodes the UTF-8 text; when *count is below the number of code points
    // it only stores that number.
    virtual void GetGlyphIndices(const uint8_t* text, uint32_t length, uint32_t* glyphIds, uint32_t* count);
    virtual void GetScaledMetrics(TypefaceMetrics* out, float size);
    // The advance in pixels; `bounds` may be null.
    virtual float GetGlyphMetrics(uint32_t glyphId, GlyphBounds* bounds, float size);
    virtual void GetAdvances(const uint32_t* glyphIds, uint32_t count, float* advances, float size, uint32_t unused,
                             const uint32_t* codePoints);
    virtual uint32_t GetUnitsPerEm();
    // count - 1 pairs; false (nothing written) unless the typeface kerns by table.
    virtual bool GetKerning(const uint32_t* glyphIds, uint32_t count, float size, FloatPair* out);
    virtual void ClearCaches();
    virtual bool HasGlyph(uint32_t codePoint);
    virtual const ComplexTextRun* GetGlyphsForComplexText(const uint32_t* codePoints, uint32_t count, float size);
    virtual ComplexTextGlyphIds* GetGlyphsForComplexTextUtf8(const char* text);
    virtual void SetSamplingFilter(uint32_t filter) { m_SamplingFilter = filter; }
    virtual void SetAtlasImages(const TypefaceDescription* description);
    virtual void PreloadGlyphs(const uint32_t* glyphIds, uint32_t count);
    virtual void PreloadComplexText(const uint32_t* codePoints, uint32_t count);
    virtual void PreloadComplexText(const uint8_t* text, uint32_t length);

    // Decodes UTF-8 into code points: lead bytes take their continuation
    // bytes unchecked; any other byte stands for itself, and so does a lead
    // byte whose sequence the text cuts off. Writes at most `capacity` code
    // points and returns how many the text holds.
    static uint32_t DecodeUtf8(const uint8_t* text, uint32_t length, uint32_t* out, uint32_t capacity);

    // One GlyphRecord per glyph, written at the start of each `stride`-byte
    // element of `records` (the rest of an element is the caller's). The
    // distance-field choice: 1 forces distance fields, 0 plain glyphs, any
    // other value leaves it to the typeface. `owner` goes with the queued
    // images.
    void LoadGlyphs(const uint32_t* glyphIds, uint32_t count, float size, bool needsDistanceField, void* records,
                    uint32_t stride, uint64_t owner, int32_t distanceFieldChoice);
    bool IsSvgGlyph(uint32_t glyph, float size);
    bool HasColorLayers(uint32_t glyph, float size);
    bool HasColorPaint(uint32_t glyph, float size);
    float GetSdfSmoothing(float drawSize) const;
    // SDF algorithm: 1 CPU, 2 GPU.
    uint32_t GetSdfAlgorithm() const { return m_DistanceFieldMethod; }
    void SetSdfAlgorithm(uint32_t algorithm) { m_DistanceFieldMethod = algorithm; }

    // The colour-glyph painter at the current size, under the typeface
    // mutex; null or zeros without COLR data.
    ColorLayerList* LoadColorLayers(uint32_t glyph, Rect& bounds);
    Rect GetColorPaintBounds(uint32_t glyph);
    bool DrawColrGlyph(uint32_t glyph, float size, Vec2 origin, ColrVisitSet& set, const ColorPaintSink& sink,
                       void* context);
    // The drawing walk of a COLR paint glyph at `size` pixels, `transform`
    // as its root and `origin` where it lands; false when nothing was walked.
    bool CollectColorGlyphPaint(uint32_t glyph, float size, Vec2 origin, const Matrix4& transform,
                                const ColorPaintSink& sink, void* context);

    // The atlas moved a quadrant: records there follow it.
    void MoveGlyphs(const AtlasQuadrantMove& move);
    // The quadrants the typeface has glyphs in.
    void GetUsedQuadrants(pyq::dyn_array_vector<AtlasQuadrantRef, LibraryMemory>& out);
    // A described typeface's atlas images (host image ids).
    const uint32_t* GetAtlasImageIds(uint32_t& count) const
    {
        count = m_ImageCount;
        return m_ImageIds;
    }
    struct KerningPair {
        uint32_t Second;
        float Amount;
    };
    // A described typeface's glyphs in map order, each with its kerning
    // pairs (this glyph first), as `visit(const DescribedGlyph&, const
    // KerningPair*, uint32_t count)`. The caller holds the typeface mutex.
    template <class Visit>
    void VisitDescribedGlyphs(Visit&& visit) const
    {
        for (const auto& node : m_DescribedGlyphs) {
            const DescribedGlyphEntry& e = node.Value;
            visit(DescribedGlyph{node.Key, e.X, e.Y, e.Width, e.Height, e.OffsetX, e.OffsetY, e.Advance, e.ImageIndex},
                  static_cast<const KerningPair*>(e.Pairs), e.PairCount);
        }
    }
    // Cache sizes, for checks.
    uint32_t BitmapCacheRecordCount(uint32_t glyph);
    bool HasDistanceFieldRecord(uint32_t glyph);

    hb_font_t* GetHarfBuzzFont();
    // Shapes with kerning as the only feature: one advance per code point.
    void ShapeRunAdvances(uint32_t count, float* advances, float size, const uint32_t* codePoints);
    void GetAdvanceVectors(const uint32_t* glyphIds, uint32_t count, int32_t pixelSize, FloatPair* out);

    bool HasFace() const { return m_Face.Face != nullptr; }
    // Whether the face has a COLR table (known from its opening on): without
    // one no glyph has colour layers or paint.
    bool HasColorTable() const { return m_HasColorLayers; }
    FT_Face GetFace() const { return m_Face.Face; }
    RenderingAlgorithm GetRenderingAlgorithm() const { return m_RenderingAlgorithm; }
    // The TextRenderingMethod of a run of `size` pixels (see
    // ChooseTextRenderingMethod) and its edge smoothing.
    uint32_t GetRenderingAlgorithm(float size, bool outlined, bool colorGlyph, int32_t distanceFieldChoice) const;
    float GetRunSmoothing(float size, bool outlined, bool colorGlyph, int32_t distanceFieldChoice) const;
    TextRenderingInputs RenderingInputs() const;
    ShapingMode GetShapingMode() const { return m_ShapingMode; }
    uint32_t GetSdfMode() const { return m_SdfMode; }
    uint32_t GetFaceIndex() const { return m_FaceIndex; }
    uint32_t GetSamplingFilter() const { return m_SamplingFilter; }
    uint32_t GetGenerationSize() const { return m_GenerationSize; }
    uint32_t GetSpread() const { return m_Spread; }
    FloatPair GetAtlasSize() const { return m_AtlasSize; }
    bool HasColorLayers() const { return m_HasColorLayers; }
    uint32_t GetPaletteEntryCount() const { return m_PaletteEntryCount; }
    std::recursive_mutex& Mutex() { return m_Mutex; }
    const FontStreamAdapter& Stream() const { return m_Stream; }

private:
    struct FaceHolder {
        FT_Face Face = nullptr;
        FT_StreamRec Stream{};
        hb_font_t* HarfBuzzFont = nullptr;
        hb_buffer_t* ShapingBuffer = nullptr;
    };
    struct DescribedGlyphEntry {
        float Advance = 0;
        uint32_t ImageIndex = UINT32_MAX;
        uint32_t TextureId = UINT32_MAX;
        float X = 0, Y = 0, Width = 0, Height = 0, OffsetX = 0, OffsetY = 0;
        KerningPair* Pairs = nullptr;
        uint32_t PairCount = 0;
        uint32_t PairCapacity = 0;
    };
    // The code points are owned by the cache (copied on insert). The hash is
    // taken once per lookup: a miss looks up, then inserts the same key.
    struct RunKey {
        RunKey(const uint32_t* codePoints, uint32_t count, int32_t size);
        const uint32_t* CodePoints;
        uint32_t Count;
        int32_t Size;
        uint64_t Hash;
        bool operator==(const RunKey& other) const;
    };
    struct RunKeyHash {
        size_t operator()(const RunKey& key) const;
    };
    struct GlyphRef {
        uint32_t Glyph;
        uint64_t Index;
    };
    struct QuadrantKey {
        uint32_t TextureId;
        uint32_t Quadrant;
        bool operator==(const QuadrantKey&) const = default;
    };
    // Szudzik's pairing of (quadrant, texture id).
    struct QuadrantKeyHash {
        size_t operator()(const QuadrantKey& key) const;
    };
    struct GlyphBatch;
    using GlyphRefList = pyq::dyn_array_vector<GlyphRef, ScopeArenaMemory>;
    using AdvanceVectorKey = std::pair<uint32_t, int32_t>;
    using AdvanceKey = std::pair<uint32_t, uint32_t>;

    bool WantsDistanceField(float size, bool needsDistanceField, int32_t choice) const;
    void LoadDescribedGlyphs(const uint32_t* glyphIds, uint32_t count, GlyphBatch& batch);
    void LoadGlyphBatch(const GlyphRef* glyphs, uint32_t count, uint32_t glyphKind, GlyphBatch& batch);
    void LoadDistanceFieldGlyphs(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch);
    void LoadGpuSdfGlyphs(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch);
    void LoadSdfGlyphs(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch);
    void LoadGlyph(uint32_t glyph, uint64_t index, uint32_t glyphKind, uint32_t& atlasKind, GlyphBatch& batch,
                   GlyphImageUploads& uploads);
    // The cached record of the glyph at the batch's size written to element
    // `index`; false on a miss.
    bool WriteCachedBitmapRecord(uint32_t glyph, uint64_t index, uint32_t glyphKind, GlyphBatch& batch);
    // A miss: the glyph made, placed, cached and written. Kept out of the
    // batch loop, which a steady frame runs on hits only.
    [[gnu::noinline]] void MakeGlyph(uint32_t glyph, uint64_t index, uint32_t glyphKind, uint32_t& atlasKind,
                                     GlyphBatch& batch, GlyphImageUploads& uploads);
    struct RenderedGlyph;
    struct PlainMiss;
    // The plain batch in two passes: FreeType renders every miss, then the
    // misses are placed, cached and written in batch order.
    void LoadPlainGlyphBatch(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch);
    RenderedGlyph RenderPlainGlyph(uint32_t glyph, float size, uint32_t atlasKind);
    void PlacePlainGlyph(const RenderedGlyph& rendered, uint64_t index, uint32_t atlasKind, GlyphBatch& batch,
                         GlyphImageUploads& uploads);
    void LoadDistanceFieldGlyph(uint32_t glyph, uint64_t index, GlyphBatch& batch, GlyphImageUploads& uploads);
    void LoadGpuSdfGlyph(uint32_t glyph, uint64_t index, GlyphBatch& batch, SdfOutlineBatch& gpu);
    void QueueUploads(GlyphImageUploads& uploads, uint32_t atlasKind, uint64_t owner);
    void PlaceGlyph(GlyphRecord& record, uint32_t width, uint32_t height, uint32_t kind, bool clear);
    void CacheBitmapRecord(uint32_t glyph, float size, const GlyphRecord& record);
    void NoteUsedQuadrant(const GlyphRecord& record);
    void ClearGlyphCaches();
    GlyphImageSink* ImageSink() const;
    void OpenFace(IStreamReader* reader);
    void ReadFaceDetails();
    void ComputeMetrics();
    void SetNames(const char* family, const char* style);
    void GetCachedAdvances(const uint32_t* glyphIds, uint32_t count, float* advances, float size);
    void GetKerningAdvances(const uint32_t* glyphIds, uint32_t count, float* advances, float size);
    bool AddKerningPair(uint32_t first, uint32_t second, float amount);
    const DescribedGlyphEntry* FindDescribedGlyph(uint32_t codePoint) const;
    void ClearDescribedGlyphs();
    void ClearRunCache();
    bool SetImageIds(const uint32_t* ids, uint32_t count);
    float DescribedScale(float size) const;

    uint32_t m_Reserved = 0;
    uint32_t m_StyleFlags = 0;
    FontStreamAdapter m_Stream;
    uint32_t m_Id;
    std::recursive_mutex m_Mutex;
    FontManager* m_Manager;
    GlyphDrawer* m_Drawer;
    LibraryString m_FamilyName;
    LibraryString m_StyleName;
    const char* m_FamilyNameText = "";
    const char* m_StyleNameText = "";
    FaceHolder m_Face;
    // Normalised to the em.
    float m_Ascent = 0, m_Descent = 0, m_LineGap = 0, m_XHeight = 0, m_LeftExtent = 0, m_RightExtent = 0,
          m_AverageWidth = 0;
    uint32_t m_UnitsPerEm = 0;
    uint32_t m_SdfMode = 0;
    uint32_t m_DistanceFieldMethod = 2;
    ShapingMode m_ShapingMode = ShapingMode::GlyphByGlyph;
    uint32_t m_FaceIndex = 0;
    RenderingAlgorithm m_RenderingAlgorithm = RenderingAlgorithm::FreeType;
    uint32_t m_SamplingFilter = 1;
    FloatPair m_AtlasSize{0, 0};
    uint32_t m_GenerationSize = 52;
    uint32_t m_Spread = 9;
    UnorderedMap<uint32_t, DescribedGlyphEntry, LibraryMemory> m_DescribedGlyphs;
    uint32_t* m_ImageIds = nullptr;
    uint32_t m_ImageCount = 0;
    bool m_ImagesResolved = false;
    bool m_LegacyFontLoading = false;
    bool m_HasColorLayers = false;
    UnorderedMap<AdvanceVectorKey, FloatPair, LibraryMemory> m_AdvanceVectors;
    UnorderedMap<AdvanceKey, float, LibraryMemory> m_Advances;
    UnorderedMap<uint32_t, uint8_t, LibraryMemory> m_PreloadedGlyphs;
    const FT_Color* m_Palette = nullptr;
    uint32_t m_PaletteEntryCount = 0;
    UnorderedMap<RunKey, ComplexTextRun*, LibraryMemory, RunKeyHash> m_ComplexRuns;
    // Plain and colour glyphs by glyph and size; distance fields by glyph.
    // Most glyphs are drawn at one size: its record lives in the map's node.
    UnorderedMap<uint32_t, pyq::InlineVector<GlyphLoadRecord, 1, LibraryMemory>, LibraryMemory> m_BitmapGlyphs;
    // What the last bitmap-cache lookups of a glyph (by its low bits) at a
    // size found: a steady frame finds its records without walking the map.
    // A slot is emptied before its glyph's record list can grow (a push may
    // move the records), all of them when the map is emptied; edits in place
    // keep it valid, and the map's nodes never move.
    struct RecentBitmapRecord {
        uint32_t Glyph = 0;
        float Size = 0.0f;
        GlyphLoadRecord* Entry = nullptr;
    };
    static constexpr uint32_t RecentBitmapRecordCount = 64;
    std::array<RecentBitmapRecord, RecentBitmapRecordCount> m_RecentBitmapRecords{};
    UnorderedMap<uint32_t, GlyphRecord, LibraryMemory> m_DistanceFieldGlyphs;
    UnorderedMap<QuadrantKey, AtlasQuadrantRef, LibraryMemory, QuadrantKeyHash> m_UsedQuadrants;
    ColrPainter* m_Colr = nullptr;
};

// The end of the run of one Unicode script that starts at `first` (Common,
// Inherited and Unknown join any script); null when first == last.
const uint32_t* SplitScriptRun(const uint32_t* first, const uint32_t* last);

} // namespace mirzel
