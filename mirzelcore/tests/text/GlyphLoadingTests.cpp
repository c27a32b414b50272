/*
 * Tests glyph loading and text preparation against a real FreeType face. A fixture builds a
 * texture atlas manager and a font manager with a texture writer that does nothing and an image
 * sink that records what it is given, then opens DejaVu Sans and loads glyph batches through the
 * typeface. The sink copies each queued upload, including the count stored just before its pixels,
 * so tests can compare the bytes with coverage that FreeType renders directly at the same size. A
 * derived fixture adds a scratch scope and a secondary frame arena, then drives the run builder,
 * clipping, filing of text draws and pipeline selection. Global settings are restored in teardown,
 * so switches such as RedrawGlyphs do not carry over into the next test.
 */
#include "TextTestSupport.h"

#include "base/LibrarySettings.h"
#include "memory/ThreadScratchArena.h"
#include "resources/BackendIds.h"
#include "text/AtlasTextureWriter.h"
#include "text/ColrPainter.h"
#include "text/DistanceField.h"
#include "text/FontManager.h"
#include "text/GlyphRecord.h"
#include "text/TextAtlasManager.h"
#include "text/Typeface.h"
#include "geometry/FrameGeometry.h"
#include "memory/ThreadScratchScope.h"
#include "prepass/TextPrepass.h"
#include "text/GlyphRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mirzel {
namespace {

// Atlas writer whose texture creation and clears do nothing, so the atlas manager can hand out
// targets with no renderer behind it.
struct NullAtlasWriter final : AtlasTextureWriter {
    void CreateAtlasTexture(uint32_t, const TextureDesc&, bool) override {}
    void ClearAtlasRect(const RenderTargetDesc&, const float*) override {}
};

// Keeps every queued block, as the glyph drawer does.
struct RecordingImageSink final : GlyphImageSink {
    // One recorded upload: a copy of the record and the pixel bytes, the count read from the
    // header before the pixels, and the atlas kind and owner the call was given.
    struct Queued {
        GlyphRecord Record;
        std::vector<uint8_t> Bytes;
        uint32_t HeaderCount;
        uint32_t Kind;
        uint64_t Owner;
    };
    // Copies each upload, then frees its pixels and nulls the pointer, taking over the block as
    // the glyph drawer does. When the call returns, the caller's array holds no pixel pointers.
    void QueueGlyphImages(GlyphImageUpload* images, uint32_t count, uint32_t atlasKind, uint64_t owner) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            GlyphImageUpload& upload = images[i];
            uint32_t header = 0;
            // The block keeps a 32-bit count eight bytes before its pixels. memcpy reads it
            // without assuming alignment, and the tests compare it with the padded byte count they
            // expect.
            std::memcpy(&header, upload.Pixels - 8, sizeof(header));
            Images.push_back({upload.Record, std::vector<uint8_t>(upload.Pixels, upload.Pixels + upload.ByteCount),
                              header, atlasKind, owner});
            FreeGlyphPixels(upload.Pixels);
            upload.Pixels = nullptr;
        }
    }
    // Distance field work on the GPU is not run here. Each call keeps one pair: the target's
    // colour id and the number of outlines handed over.
    void GenerateSdfOnGpu(const RenderTargetDesc& target, const SdfGlyphOutline*, uint32_t count) override
    {
        GpuBatches.push_back({target.ColorId, count});
    }
    std::vector<Queued> Images;
    std::vector<std::pair<uint32_t, uint32_t>> GpuBatches;
};

// Fixture behind every glyph test. It owns the settings snapshot, both managers, the file readers
// and the typeface under test.
class GlyphLoadingTest : public testing::ScratchMemoryTest {
protected:
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        // Snapshot of the global settings, written back in TearDown so that a test which flips a
        // switch leaves the next test unchanged.
        m_Settings = GetLibrarySettings();
        TextAtlasContext context;
        // The context holds pointers to m_Ids, m_Caps and m_Writer, so these must outlive the
        // atlas manager. A test that changes m_Caps after SetUp still affects later loads.
        context.Ids = &m_Ids;
        context.Caps = &m_Caps;
        context.RgbaGrayAtlasRequested = true;
        context.Writer = &m_Writer;
        // Atlases are 1024 by 1024, which is why tests multiply record widths by 1024 to get
        // pixels.
        m_Atlases = LibraryNew<TextAtlasManager>(context, 1024, 1024);
        m_Manager = LibraryNew<FontManager>(m_Atlases, nullptr, &m_Files, false);
        // The two managers point at each other, so the atlas manager is told about the font
        // manager only after both exist.
        m_Atlases->SetFontManager(m_Manager);
        m_Manager->SetGlyphImageSink(&m_Sink);
        // The font subsystem is started before any typeface is created.
        ASSERT_TRUE(m_Manager->StartFontSubsystem());
        // The reader stays in m_Files and is cleared only after both managers are deleted in
        // TearDown, so the pointer passed to CreateTypeface stays valid for as long as the
        // typeface exists.
        m_Files.Readers.push_back(
            std::make_unique<testing::BytesReader>(testing::ReadFileBytes(testing::DejaVuSans())));
        const int32_t id = m_Manager->CreateTypeface(m_Files.Readers.back().get(), {0, 0});
        // A negative id means creation failed. ASSERT stops SetUp, so the tests never run with a
        // null typeface.
        ASSERT_GE(id, 0);
        m_Typeface = m_Manager->FindTypeface(uint32_t(id));
        ASSERT_NE(m_Typeface, nullptr);
    }
    void TearDown() override
    {
        // The font manager is deleted before the atlas manager it points at, and the readers go
        // last.
        LibraryDelete(m_Manager);
        LibraryDelete(m_Atlases);
        m_Files.Readers.clear();
        GetLibrarySettings() = m_Settings;
        ScratchMemoryTest::TearDown();
    }

    // Maps a single code point to its glyph index in the current typeface. The colour test treats
    // a result of 0 as no glyph.
    uint32_t Glyph(uint32_t codePoint)
    {
        uint32_t id = 0;
        m_Typeface->GetGlyphIndicesUtf32(&codePoint, 1, &id);
        return id;
    }

    // Replaces the typeface by one made from `path`.
    void Open(const std::filesystem::path& path)
    {
        // The earlier typeface and its reader stay alive. Only m_Typeface changes, so later Glyph
        // and Load calls use the new face.
        m_Files.Readers.push_back(std::make_unique<testing::BytesReader>(testing::ReadFileBytes(path)));
        const int32_t id = m_Manager->CreateTypeface(m_Files.Readers.back().get(), {0, 0});
        ASSERT_GE(id, 0);
        m_Typeface = m_Manager->FindTypeface(uint32_t(id));
    }

    // Loads a batch into the same number of records, using a stride of sizeof(GlyphRecord) and
    // owner 77, which the sink test checks. The last argument is the distance field choice, which
    // tests pass as 0, 1 or -1.
    std::vector<GlyphRecord> Load(const std::vector<uint32_t>& glyphs, float size, int32_t choice = 0)
    {
        std::vector<GlyphRecord> records(glyphs.size());
        m_Typeface->LoadGlyphs(glyphs.data(), uint32_t(glyphs.size()), size, false, records.data(),
                               sizeof(GlyphRecord), 77, choice);
        return records;
    }

    // FreeType's own coverage of the glyph at `size`.
    std::vector<std::vector<uint8_t>> Coverage(uint32_t glyph, uint32_t size, int32_t& left, int32_t& top)
    {
        // This sets the pixel size on the face the typeface shares, so it leaves the face at
        // `size`. The size test relies on each load setting its own size rather than trusting this
        // state.
        FT_Face face = m_Typeface->GetFace();
        FT_Set_Pixel_Sizes(face, 0, size);
        // No hinting and no embedded bitmaps, so the reference is plain outline coverage. The
        // byte-for-byte checks depend on the loader rendering the same way.
        EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        std::vector<std::vector<uint8_t>> rows;
        // Rows are copied one by one because the pitch can be larger than the width. Only the
        // first `width` bytes of each row are kept.
        for (uint32_t y = 0; y < bitmap.rows; ++y)
            rows.emplace_back(bitmap.buffer + y * bitmap.pitch, bitmap.buffer + y * bitmap.pitch + bitmap.width);
        // The bitmap's origin relative to the pen, which tests expect to find as the record's
        // bearings.
        left = face->glyph->bitmap_left;
        top = face->glyph->bitmap_top;
        return rows;
    }

    LibrarySettings m_Settings;
    BackendIdCounters m_Ids;
    // All caps start at zero. Tests may set fields afterwards, and the atlas manager sees the
    // change through the context pointer.
    RendererCaps m_Caps{};
    NullAtlasWriter m_Writer;
    RecordingImageSink m_Sink;
    testing::FolderFiles m_Files;
    TextAtlasManager* m_Atlases = nullptr;
    FontManager* m_Manager = nullptr;
    Typeface* m_Typeface = nullptr;
};

TEST_F(GlyphLoadingTest, PlainGlyphsUploadFourByteRowsOfFreeTypeCoverage)
{
    const uint32_t a = Glyph('A');
    const std::vector<GlyphRecord> records = Load({a}, 16);
    ASSERT_EQ(m_Sink.Images.size(), 1u);
    const RecordingImageSink::Queued& image = m_Sink.Images[0];
    EXPECT_EQ(image.Kind, AtlasKindPlain);
    // The owner passed by Load comes back unchanged with the upload.
    EXPECT_EQ(image.Owner, 77u);

    int32_t left = 0, top = 0;
    const std::vector<std::vector<uint8_t>> rows = Coverage(a, 16, left, top);
    ASSERT_FALSE(rows.empty());
    const uint32_t width = uint32_t(rows[0].size());
    // Upload rows are padded to a multiple of four bytes. A width of 9 gives (9 + 3) & ~3 = 12, so
    // each row gets three zero bytes.
    const uint32_t padded = (width + 3) & ~3u;
    std::vector<uint8_t> expected;
    for (const std::vector<uint8_t>& row : rows) {
        expected.insert(expected.end(), row.begin(), row.end());
        expected.insert(expected.end(), padded - width, 0);
    }
    // The whole block is therefore padded coverage rows and nothing else: no extra border and no
    // trailing bytes.
    EXPECT_EQ(image.Bytes, expected);
    // The header count before the pixels equals the total padded size, not width times rows.
    EXPECT_EQ(image.HeaderCount, expected.size());
    EXPECT_EQ(records[0].BearingX, float(left));
    EXPECT_EQ(records[0].BearingY, float(top));
    // Width is stored as a fraction of the 1024-wide atlas, so multiplying by 1024 gives the
    // unpadded pixel width.
    EXPECT_FLOAT_EQ(records[0].Width * 1024, float(width));
    EXPECT_NE(records[0].Target.ColorId, InvalidBackendId);
    // The record queued with the image is, byte for byte, the one returned to the caller.
    EXPECT_EQ(std::memcmp(&records[0], &image.Record, sizeof(GlyphRecord)), 0);
}

TEST_F(GlyphLoadingTest, AFourChannelAtlasTakesGrayAsRedWithOpaqueAlpha)
{
    // Set before loading, so this load writes into the four-channel atlas format.
    m_Caps.TextAtlasFeatureFlag = 1;
    const uint32_t a = Glyph('A');
    Load({a}, 16);
    ASSERT_EQ(m_Sink.Images.size(), 1u);
    int32_t left = 0, top = 0;
    const std::vector<std::vector<uint8_t>> rows = Coverage(a, 16, left, top);
    const uint32_t width = uint32_t(rows[0].size());
    const uint32_t padded = (width + 3) & ~3u;
    std::vector<uint8_t> expected;
    for (const std::vector<uint8_t>& row : rows) {
        for (uint8_t v : row)
            expected.insert(expected.end(), {v, 0, 0, 255});
        // Padding is counted in pixels here, so a width of 9 adds 3 * 4 = 12 zero bytes per row.
        expected.insert(expected.end(), (padded - width) * 4, 0);
    }
    EXPECT_EQ(m_Sink.Images[0].Bytes, expected);
}

// The face keeps the size it was last given; each load must still render at
// its own size, whether the face is already there or another call (metrics,
// FreeType's own rendering here) sized it otherwise.
TEST_F(GlyphLoadingTest, EachLoadRendersAtItsOwnSizeWhateverSizeTheFaceHas)
{
    struct Step {
        char Letter;
        uint32_t Size;
        bool MetricsAt48First;
    };
    // B then C at 32 load into a face already at that size. The sizes go up and then down. D and F
    // first size the face to 48 through a metrics call.
    const Step steps[] = {{'A', 16, false}, {'B', 32, false}, {'C', 32, false},
                          {'D', 9, true},   {'E', 9, false},  {'F', 16, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.Letter) + " at " + std::to_string(step.Size));
        const uint32_t glyph = Glyph(step.Letter);
        if (step.MetricsAt48First)
            m_Typeface->GetGlyphMetrics(Glyph('W'), nullptr, 48.0f);
        const size_t queued = m_Sink.Images.size();
        const std::vector<GlyphRecord> records = Load({glyph}, float(step.Size));
        ASSERT_EQ(m_Sink.Images.size(), queued + 1);
        int32_t left = 0, top = 0;
        // Coverage also resizes the face, so each step starts from the size the previous step left
        // behind.
        const std::vector<std::vector<uint8_t>> rows = Coverage(glyph, step.Size, left, top);
        ASSERT_FALSE(rows.empty());
        const size_t width = rows[0].size();
        // Same rounding to four bytes as the single-glyph test, done in size_t.
        const size_t padded = (width + 3) & ~size_t(3);
        std::vector<uint8_t> expected;
        for (const std::vector<uint8_t>& row : rows) {
            expected.insert(expected.end(), row.begin(), row.end());
            expected.insert(expected.end(), padded - width, 0);
        }
        EXPECT_EQ(m_Sink.Images.back().Bytes, expected);
        EXPECT_EQ(records[0].BearingX, float(left));
        EXPECT_EQ(records[0].BearingY, float(top));
    }
}

TEST_F(GlyphLoadingTest, CachesKeyBySizeWithinAThousandthAndSkipTheDefaultRecord)
{
    const uint32_t b = Glyph('B');
    // 0xFFFFFFFF in the batch produces a default record and no cache entry. It also queues no
    // image, since only one image follows for B.
    const std::vector<GlyphRecord> first = Load({b, 0xFFFFFFFF}, 12.0f);
    // 12.0005 is within a thousandth of 12, so the cached record is reused and nothing new is
    // queued. Below, 12.01 is 0.01 away and makes a second entry.
    const std::vector<GlyphRecord> same = Load({b}, 12.0005f);
    EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(b), 1u);
    EXPECT_EQ(std::memcmp(&first[0], &same[0], sizeof(GlyphRecord)), 0);
    EXPECT_EQ(m_Sink.Images.size(), 1u);
    Load({b}, 12.01f);
    EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(b), 2u);

    // The record for the missing id has no target and carries the no-bearing marker on both axes.
    const GlyphRecord none = first[1];
    EXPECT_EQ(none.Target.ColorId, InvalidBackendId);
    EXPECT_EQ(none.BearingX, NoGlyphBearing);
    EXPECT_EQ(none.BearingY, NoGlyphBearing);
    EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(0xFFFFFFFF), 0u);

    // The redraw switch makes every lookup miss and adds an entry.
    GetLibrarySettings().RedrawGlyphs = true;
    Load({b}, 12.0f);
    // A third entry: with redraw on, the lookup is skipped even though 12.0 is cached.
    EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(b), 3u);
}

// Lookups of a glyph at a size are remembered. What they found must follow
// the glyph's records when a second size moves them out of the map's node
// (a quadrant move then updates the moved ones), must not answer for another
// glyph of the same low bits, and must go with the caches (a stale record is
// then a use after free under the sanitizers).
TEST_F(GlyphLoadingTest, RepeatedLookupsFollowTheGlyphsRecordsAsTheyChange)
{
    const uint32_t b = Glyph('B');
    const GlyphRecord small = Load({b}, 12.0f)[0];
    // A second load at the same size comes from the cache and returns the identical record.
    EXPECT_EQ(std::memcmp(&Load({b}, 12.0f)[0], &small, sizeof(GlyphRecord)), 0);
    const GlyphRecord large = Load({b}, 20.0f)[0];

    // The destination differs only by a colour id 100 higher, so moved records are easy to tell
    // apart.
    RenderTargetDesc destination = small.Target;
    destination.ColorId = small.Target.ColorId + 100;
    // Moves the quadrant holding the 12-pixel record into quadrant 2, adding 0.5 to U and nothing
    // to V. The loop expects the 20-pixel record to move as well.
    m_Manager->MoveGlyphs({m_Typeface->GetId(), small.Target, destination, small.Quadrant, 2, AtlasKindPlain, 0.5f, 0});
    // 12.0005 checks that a lookup inside the size tolerance also returns the moved record rather
    // than one remembered from before the move.
    for (const auto& [size, before] : {std::pair{12.0f, small}, std::pair{20.0f, large}, std::pair{12.0005f, small}}) {
        const GlyphRecord after = Load({b}, size)[0];
        EXPECT_EQ(after.Target.ColorId, destination.ColorId) << size;
        EXPECT_EQ(after.Quadrant, 2u) << size;
        EXPECT_FLOAT_EQ(after.U, before.U + 0.5f) << size;
    }

    // b + 64 differs from b only above the low six bits, so a lookup remembered under the low bits
    // alone would answer for the wrong glyph.
    const uint32_t neighbour = b + 64;
    const GlyphRecord other = Load({neighbour}, 12.0f)[0];
    // Different U values show the neighbour got its own slot, and that a lookup of b after the
    // neighbour still returns b.
    EXPECT_NE(Load({b}, 12.0f)[0].U, other.U);
    EXPECT_EQ(Load({neighbour}, 12.0f)[0].U, other.U);

    // After clearing, the neighbour is rendered again and has exactly one entry, so nothing
    // remembered from before the clear was used.
    m_Typeface->ClearCaches();
    const size_t images = m_Sink.Images.size();
    Load({neighbour}, 12.0f);
    EXPECT_EQ(m_Sink.Images.size(), images + 1);
    EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(neighbour), 1u);
}

// A batch's misses are rendered before any is placed: each glyph must still
// be made once however often the batch repeats it, its repeats taking its
// record, the uploads in batch order; redrawn glyphs are made every time.
TEST_F(GlyphLoadingTest, ABatchMakesEachGlyphOnceInItsOrderUnlessRedrawn)
{
    const uint32_t a = Glyph('A'), b = Glyph('B'), c = Glyph('C'), space = Glyph(' ');
    // Batch: a, b, a again, space, the missing id, b again, c, a again. Only a, b and c have
    // coverage, which gives three images.
    const std::vector<GlyphRecord> records = Load({a, b, a, space, 0xFFFFFFFF, b, c, a}, 16);
    ASSERT_EQ(m_Sink.Images.size(), 3u);
    // Images 0, 1 and 2 carry the records at batch positions 0, 1 and 6, the first occurrences, in
    // batch order.
    for (const auto& [image, made] : {std::pair{0u, 0u}, std::pair{1u, 1u}, std::pair{2u, 6u}})
        EXPECT_EQ(std::memcmp(&m_Sink.Images[image].Record, &records[made], sizeof(GlyphRecord)), 0) << image;
    // The repeats at positions 2, 5 and 7 hold exactly the record of their first occurrence.
    for (const auto& [repeat, made] : {std::pair{2u, 0u}, std::pair{5u, 1u}, std::pair{7u, 0u}})
        EXPECT_EQ(std::memcmp(&records[repeat], &records[made], sizeof(GlyphRecord)), 0) << repeat;
    // U and V are folded into one number only to show that a and b sit at different places in the
    // atlas.
    EXPECT_NE(records[0].U + records[0].V * 1024, records[1].U + records[1].V * 1024);
    EXPECT_EQ(records[3].BearingX, NoGlyphBearing);
    EXPECT_EQ(records[4].Target.ColorId, InvalidBackendId);
    // Each glyph, the space included, has one cache entry despite the repeats.
    for (uint32_t glyph : {a, b, c, space})
        EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(glyph), 1u) << glyph;

    // Each glyph's coverage went with its own record.
    int32_t left = 0, top = 0;
    const std::vector<std::vector<uint8_t>> rows = Coverage(c, 16, left, top);
    ASSERT_FALSE(rows.empty());
    // Image 2 holds c's padded coverage: the padded row width times the number of rows.
    EXPECT_EQ(m_Sink.Images[2].Bytes.size(), ((rows[0].size() + 3) & ~size_t(3)) * rows.size());
    EXPECT_EQ(records[6].BearingX, float(left));
    EXPECT_EQ(records[6].BearingY, float(top));

    // An id past the face's glyphs fails to load but is still made once.
    const uint32_t past = uint32_t(m_Typeface->GetFace()->num_glyphs) + 5;
    const size_t images = m_Sink.Images.size();
    const std::vector<GlyphRecord> pastRecords = Load({past, a, past}, 16);
    EXPECT_EQ(std::memcmp(&pastRecords[0], &pastRecords[2], sizeof(GlyphRecord)), 0);
    EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(past), 1u);
    // a is already cached, so this batch can queue at most one image, and only for the failed id.
    EXPECT_LE(m_Sink.Images.size(), images + 1);
    // Drops whatever this batch queued, so the count below starts again from the three earlier
    // images.
    m_Sink.Images.resize(images);

    GetLibrarySettings().RedrawGlyphs = true;
    Load({a, c, a}, 16);
    // With redraw on, all three loads render: 3 + 3 = 6. a gains two entries, for 3 in all.
    EXPECT_EQ(m_Sink.Images.size(), 6u);
    EXPECT_EQ(m_Typeface->BitmapCacheRecordCount(a), 3u);
}

// A batch's messages come in its glyphs' order: the first glyph's refusal by
// the atlas before the second glyph's load failure.
TEST_F(GlyphLoadingTest, ABatchLogsInTheOrderOfItsGlyphs)
{
    const uint32_t past = uint32_t(m_Typeface->GetFace()->num_glyphs) + 5;
    // At 600 pixels, W is refused by the atlas and the id past the face fails to load. The two
    // messages must appear in that order.
    Load({Glyph('W'), past}, 600);
    const std::vector<std::string> texts = m_Log.Texts();
    // Returns an iterator to the first log line containing `text`, so comparing the iterators
    // compares the order of the messages.
    const auto first = [&](const char* text) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const auto refused = first("cannot be packed");
    const auto failed = first("Unable to load glyph");
    ASSERT_NE(refused, texts.end());
    ASSERT_NE(failed, texts.end());
    EXPECT_LT(refused, failed);
}

TEST_F(GlyphLoadingTest, ASpaceHasAQuadrantButNothingToDraw)
{
    const std::vector<GlyphRecord> records = Load({Glyph(' ')}, 16);
    // The space still gets an atlas target, but it has zero width, no bearings and queues no
    // image.
    EXPECT_NE(records[0].Target.ColorId, InvalidBackendId);
    EXPECT_EQ(records[0].Width, 0);
    EXPECT_EQ(records[0].BearingX, NoGlyphBearing);
    EXPECT_EQ(records[0].BearingY, NoGlyphBearing);
    EXPECT_TRUE(m_Sink.Images.empty());
}

TEST_F(GlyphLoadingTest, CpuDistanceFieldsAreMadeOnceAtTheGenerationSize)
{
    // Algorithm 1 together with choice 1 makes the distance field on the CPU.
    m_Typeface->SetSdfAlgorithm(1);
    const uint32_t g = Glyph('g');
    const std::vector<GlyphRecord> records = Load({g}, 30, 1);
    ASSERT_EQ(m_Sink.Images.size(), 1u);
    EXPECT_EQ(m_Sink.Images[0].Kind, AtlasKindCpuSdf);

    int32_t left = 0, top = 0;
    // Reference coverage at the typeface's generation size, not at the requested 30.
    const std::vector<std::vector<uint8_t>> rows = Coverage(g, m_Typeface->GetGenerationSize(), left, top);
    const int32_t w = int32_t(rows[0].size());
    const int32_t r = int32_t(rows.size());
    // Each field row adds four pixels on both sides and is padded to four bytes, so (w + 11) & ~3
    // covers w + 8. For example, w = 13 gives 24.
    const uint32_t stride = uint32_t(w + 11) & ~3u;
    std::vector<uint8_t> bitmap;
    for (const auto& row : rows)
        bitmap.insert(bitmap.end(), row.begin(), row.end());
    // r + 8 rows: four added above and four below.
    std::vector<uint8_t> expected(stride * uint32_t(r + 8));
    {
        ThreadScratchScope scope;
        // Arguments: the output, the coverage, w by r, a source stride of w, and the padding left
        // in each output row after the 8 border pixels. With w = 13 that padding is 24 - 13 - 8 =
        // 3.
        ASSERT_TRUE(DistanceField::Generate(expected.data(), bitmap.data(), w, r, uint64_t(w),
                                            int32_t(stride) - w - 8));
    }
    EXPECT_EQ(m_Sink.Images[0].Bytes, expected);
    // The bearings move by the four-pixel border: four to the left and four upward.
    EXPECT_EQ(records[0].BearingX, float(left - 4));
    EXPECT_EQ(records[0].BearingY, float(top + 4));
    // The record's width includes both borders, w + 8 pixels.
    EXPECT_FLOAT_EQ(records[0].Width * 1024, float(w + 8));

    // Any size gives the same record, without new work.
    const std::vector<GlyphRecord> again = Load({g}, 90, 1);
    // At 90 pixels the cached field record comes back unchanged and nothing new is queued.
    EXPECT_EQ(std::memcmp(&records[0], &again[0], sizeof(GlyphRecord)), 0);
    EXPECT_EQ(m_Sink.Images.size(), 1u);
}

TEST_F(GlyphLoadingTest, GpuDistanceFieldsHandTheirOutlinesOverPerAtlasTexture)
{
    // The load runs with a secondary scratch arena set, which is unset and destroyed right after
    // it.
    ThreadScratchArena* secondary = ThreadScratchArena::Create();
    ASSERT_NE(secondary, nullptr);
    ThreadScratchArena::SetSecondary(secondary);
    // Algorithm 2 hands the outlines to the sink's GPU call instead of queuing images.
    m_Typeface->SetSdfAlgorithm(2);
    const std::vector<GlyphRecord> records = Load({Glyph('a'), Glyph(' '), Glyph('b')}, 30, 1);
    ThreadScratchArena::SetSecondary(nullptr);
    ThreadScratchArena::Destroy(secondary);

    EXPECT_TRUE(m_Sink.Images.empty());
    // One batch for the shared atlas target, carrying two outlines.
    ASSERT_EQ(m_Sink.GpuBatches.size(), 1u);
    EXPECT_EQ(m_Sink.GpuBatches[0].first, records[0].Target.ColorId);
    EXPECT_EQ(m_Sink.GpuBatches[0].second, 2u) << "the space has no outline";
    // The GPU field atlas uses a 16-bit single-channel format.
    EXPECT_EQ(records[0].Target.Texture.Format, PixelFormat::R16);
    EXPECT_NE(records[0].BearingX, NoGlyphBearing);
    EXPECT_EQ(records[1].BearingX, NoGlyphBearing);
    // b, the last glyph in the batch, still gets a distance field record.
    EXPECT_TRUE(m_Typeface->HasDistanceFieldRecord(Glyph('b')));
}

TEST_F(GlyphLoadingTest, TheThresholdDecidesInTheSizeMode)
{
    // SdfMode 0 from creation: plain unless forced.
    m_Typeface->SetSdfAlgorithm(1);
    // Choice -1 keeps a bitmap at 40 pixels on this face, while choice 1 forces a CPU field for y.
    Load({Glyph('x')}, 40, -1);
    ASSERT_EQ(m_Sink.Images.size(), 1u);
    EXPECT_EQ(m_Sink.Images[0].Kind, AtlasKindPlain);
    Load({Glyph('y')}, 40, 1);
    EXPECT_EQ(m_Sink.Images.back().Kind, AtlasKindCpuSdf);
}

TEST_F(GlyphLoadingTest, SmoothingFollowsTheAlgorithmAndTheDrawSize)
{
    // The base is 52 / (9 * size). At size 20 that is 52 / 180, scaled by a factor per algorithm.
    const float base = 52.0f / (9.0f * 20.0f);
    m_Typeface->SetSdfAlgorithm(1);
    // Algorithm 1 uses a factor of 0.5.
    EXPECT_FLOAT_EQ(m_Typeface->GetSdfSmoothing(20), 0.5f * base);
    m_Typeface->SetSdfAlgorithm(2);
    EXPECT_FLOAT_EQ(m_Typeface->GetSdfSmoothing(20), 0.27f * base);
    // At 10 the GPU factor is 0.41, giving 0.41 * 52 / 90.
    EXPECT_FLOAT_EQ(m_Typeface->GetSdfSmoothing(10), 0.41f * 52.0f / 90.0f);
    // At 14 the factor is the mean of 0.41 and 0.27, that is 0.34, times 52 / 126.
    EXPECT_FLOAT_EQ(m_Typeface->GetSdfSmoothing(14), (0.5f * 0.41f + 0.5f * 0.27f) * 52.0f / (9.0f * 14.0f));
}

TEST_F(GlyphLoadingTest, MovedQuadrantsTakeEveryRecordOfTheirGlyphs)
{
    const uint32_t c = Glyph('C');
    const GlyphRecord small = Load({c}, 12)[0];
    const GlyphRecord large = Load({c}, 20)[0];
    // Both sizes land on the same atlas target, so a single move must cover both.
    ASSERT_EQ(small.Target.ColorId, large.Target.ColorId);

    RenderTargetDesc destination = small.Target;
    destination.ColorId = small.Target.ColorId + 100;
    // From quadrant 0 to quadrant 3, adding 0.5 to U and 0.25 to V.
    const AtlasQuadrantMove move{m_Typeface->GetId(), small.Target, destination, 0, 3, AtlasKindPlain, 0.5f, 0.25f};
    m_Manager->MoveGlyphs(move);

    const GlyphRecord movedSmall = Load({c}, 12)[0];
    const GlyphRecord movedLarge = Load({c}, 20)[0];
    for (const auto& [before, after] : {std::pair{small, movedSmall}, std::pair{large, movedLarge}}) {
        EXPECT_EQ(after.Target.ColorId, destination.ColorId);
        EXPECT_EQ(after.Quadrant, 3u);
        EXPECT_FLOAT_EQ(after.U, before.U + 0.5f);
        EXPECT_FLOAT_EQ(after.V, before.V + 0.25f);
    }
    pyq::dyn_array_vector<AtlasQuadrantRef, LibraryMemory> used;
    // Afterwards the typeface reports only the destination quadrant, so the source no longer
    // counts as used.
    m_Typeface->GetUsedQuadrants(used);
    ASSERT_EQ(used.Size(), 1u);
    EXPECT_EQ(used[0].Target.ColorId, destination.ColorId);
    EXPECT_EQ(used[0].Quadrant, 3u);

    // Quadrant 4 as a source is refused with a log message.
    const AtlasQuadrantMove invalid{m_Typeface->GetId(), destination, small.Target, 4, 0, AtlasKindPlain, 0, 0};
    m_Manager->MoveGlyphs(invalid);
    EXPECT_TRUE(Logged("Trying to move glyphs from an invalid RT quadrant!"));

    AtlasQuadrantMove unknown = move;
    // An owner id that no typeface has is logged and moves nothing.
    unknown.Owner = m_Typeface->GetId() + 1000;
    m_Manager->MoveGlyphs(unknown);
    EXPECT_TRUE(Logged("Trying to move glyphs of a font that's missing!"));
    EXPECT_EQ(Load({c}, 12)[0].Target.ColorId, destination.ColorId) << "nothing moved";
}

TEST_F(GlyphLoadingTest, ColourGlyphsKeepTheCallersOrderAndHandTheirWorkOutOnce)
{
    const std::filesystem::path folder = testing::TestFontFolder() / "colr-loading";
    std::filesystem::create_directories(folder);
    // Builds the test COLR fonts into the folder with a Python script. A non-zero exit fails the
    // test.
    const std::string command = std::string("/usr/bin/python3 ") + MIRZEL_COLR_FONT_SCRIPT + " " + folder.string();
    ASSERT_EQ(std::system(command.c_str()), 0);

    // colr0: A square, B triangle, C layered, D plain.
    Open(folder / "colr0.ttf");
    const uint32_t layered = Glyph('C');
    const uint32_t plain = Glyph('A');
    // The plain glyphs on either side of the layered one stay without colour, and the layered
    // glyph goes into a colour atlas of its own.
    std::vector<GlyphRecord> records = Load({plain, layered, plain}, 20);
    EXPECT_EQ(records[0].ColorKind, GlyphColorNone);
    EXPECT_EQ(records[2].ColorKind, GlyphColorNone);
    ASSERT_EQ(records[1].ColorKind, GlyphColorLayers);
    // On first load the payload carries the layer list, and the test frees it.
    auto* layers = static_cast<ColorLayerList*>(records[1].Payload);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->Items.Size(), 2u); // FreeType stops at the colour past the palette
    EXPECT_NE(records[1].Target.ColorId, records[0].Target.ColorId); // a colour atlas of its own
    FreeColorLayerList(layers);
    // When loaded from the cache, the layered glyph reports its kind but no payload, so the list
    // is handed out only once.
    records = Load({layered}, 20);
    EXPECT_EQ(records[0].ColorKind, GlyphColorLayers);
    EXPECT_EQ(records[0].Payload, nullptr);

    // colr1: paint glyphs carry their id, then -1.
    Open(folder / "colr1.ttf");
    uint32_t paint = 0;
    // Searches 20 letters from A for a glyph that has a colour paint at 20 pixels.
    for (uint32_t code = 'A'; code < 'A' + 20 && !paint; ++code) {
        const uint32_t glyph = Glyph(code);
        if (glyph && m_Typeface->HasColorPaint(glyph, 20))
            paint = glyph;
    }
    ASSERT_NE(paint, 0u);
    records = Load({Glyph('A'), paint}, 20);
    EXPECT_EQ(records[0].ColorKind, GlyphColorNone);
    ASSERT_EQ(records[1].ColorKind, GlyphColorPaint);
    EXPECT_EQ(PaintGlyphId(records[1]), paint);
    records = Load({paint}, 20);
    // When loaded from the cache, the paint id reads 0xFFFFFFFF, so the paint work is handed out
    // only once.
    EXPECT_EQ(PaintGlyphId(records[0]), 0xFFFFFFFFu);
}

} // namespace
} // namespace mirzel

// The run builder and the text commands' requests, on DejaVu Sans.
namespace mirzel {
namespace {

// Adds a scratch scope and a frame arena set as the secondary arena. Both are entered after the
// parent's setup and left before the parent's teardown.
class TextPreparationTest : public GlyphLoadingTest {
protected:
    void SetUp() override
    {
        GlyphLoadingTest::SetUp();
        ThreadScratchScope::Enter();
        m_Frame = ThreadScratchArena::Create();
        ThreadScratchArena::SetSecondary(m_Frame);
    }
    void TearDown() override
    {
        ThreadScratchArena::SetSecondary(nullptr);
        ThreadScratchArena::Destroy(m_Frame);
        ThreadScratchScope::Leave();
        GlyphLoadingTest::TearDown();
    }

    // Runs the drawer's pass for missing glyphs on one request and copies out pointers to the runs
    // it built.
    std::vector<GlyphRun*> Build(const GlyphRunRequest& request)
    {
        GlyphRunPointers out;
        GlyphDrawer::RasterizeMissingGlyphs(5, out, request);
        return {out.Data(), out.Data() + out.Size()};
    }
    // Origin (10, 40), depth 0.5, size 16, distance field choice 0. The request keeps ids.data(),
    // so `ids` must outlive it.
    GlyphRunRequest Request(const std::vector<uint32_t>& ids)
    {
        GlyphRunRequest request;
        request.X = 10;
        request.Y = 40;
        request.Depth = 0.5f;
        request.Size = 16;
        request.Font = m_Typeface;
        request.GlyphIds = ids.data();
        request.GlyphCount = uint32_t(ids.size());
        request.DistanceFieldChoice = 0;
        return request;
    }

    ThreadScratchArena* m_Frame = nullptr;
};

// Advances place the pen; a space has nothing to draw and goes, so the run
// stays one draw in one texture.
TEST_F(TextPreparationTest, GlyphsWithoutPositionsFollowTheAdvances)
{
    const std::vector<uint32_t> ids{Glyph('A'), Glyph(' '), Glyph('b')};
    const std::vector<GlyphRun*> runs = Build(Request(ids));
    ASSERT_EQ(runs.size(), 1u);
    const GlyphRun& run = *runs[0];
    // Three ids but only two drawn glyphs, because the space is dropped.
    ASSERT_EQ(run.End - run.First, 2);
    GlyphBounds a{}, space{};
    const float advanceA = m_Typeface->GetGlyphMetrics(ids[0], &a, 16);
    const float advanceSpace = m_Typeface->GetGlyphMetrics(ids[1], &space, 16);
    EXPECT_FLOAT_EQ(run.First[0].X, 10 + run.First[0].Record.BearingX);
    // Y grows downward from the baseline, so the bearing is subtracted: 40 - BearingY.
    EXPECT_FLOAT_EQ(run.First[0].Y, 40 - run.First[0].Record.BearingY);
    // The pen moves by both advances, the space's included, before b is placed.
    EXPECT_FLOAT_EQ(run.First[1].X, 10 + advanceA + advanceSpace + run.First[1].Record.BearingX);
    EXPECT_EQ(run.First[1].Depth, 0.5f);
    EXPECT_EQ(run.AtlasTextureId, int32_t(run.First[0].Record.Target.ColorId));
    EXPECT_EQ(run.AtlasWidth, 1024.0f);
    EXPECT_EQ(run.ScaleX, 1.0f);
    // The run's bounds come out with a positive value in their last entry.
    EXPECT_GT(run.Bounds[3], 0.0f);
}

// Given positions add to the origin; a glyph id of -1 is hidden; a request
// of hidden glyphs only makes no run.
TEST_F(TextPreparationTest, GivenPositionsPlaceAndHideGlyphs)
{
    const std::vector<uint32_t> ids{Glyph('A'), UINT32_MAX, Glyph('B')};
    const Vec2 positions[] = {{0, 0}, {5, 5}, {30, 2}};
    GlyphRunRequest request = Request(ids);
    request.Positions = positions;
    request.PositionsGiven = 1;
    const std::vector<GlyphRun*> runs = Build(request);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0]->End - runs[0]->First, 2);
    // X is origin 10 + given 30 + bearing; Y is 40 + 2 - BearingY. The hidden glyph is skipped
    // rather than drawn.
    EXPECT_FLOAT_EQ(runs[0]->First[1].X, 40 + runs[0]->First[1].Record.BearingX);
    EXPECT_FLOAT_EQ(runs[0]->First[1].Y, 42 - runs[0]->First[1].Record.BearingY);

    const std::vector<uint32_t> hidden{UINT32_MAX, UINT32_MAX};
    // With every glyph hidden, no run is built at all.
    EXPECT_TRUE(Build(Request(hidden)).empty());
}

// Requests of text commands: UTF-8 makes a glyph a code point; positions
// the store does not hold for every glyph, or a record saying none, are
// laid out from the advances instead of handing the builder a null or
// out-of-store pointer; a missing typeface is reported.
TEST_F(TextPreparationTest, RequestsTakeCodePointsAndOnlyPositionsTheStoreHolds)
{
    const std::string text = "\xC3\xA9\xE2\x82\xAC!"; // é € !
    const Vec2 positions[3] = {};
    TypefaceCache cache;
    PrepassText prepass{m_Manager, &cache, nullptr, 1};
    // The store holds the text's bytes and three positions, all zero.
    TextStores stores{reinterpret_cast<const uint8_t*>(text.data()), text.size(), positions, 3};
    TextCommandFields command{};
    command.TypefaceId = m_Typeface->GetId();
    command.TextLength = text.size();
    command.Size = 16;
    command.PositionsGiven = 1;
    // Carried is the number of positions the command takes from the store. The cases below vary it
    // together with the starting index.
    command.Carried = 3;
    struct Case {
        uint32_t PositionIndex;
        int32_t Carried;
        bool Given;
    };
    // Index 0 with 3 carried fits the three-position store. 0 carried means no positions. Index 1
    // with 3 carried would need positions 1 to 3, one past the store, so that request falls back
    // to advances.
    for (const Case& c : {Case{0, 3, true}, Case{0, 0, false}, Case{1, 3, false}}) {
        command.PositionIndex = c.PositionIndex;
        command.Carried = c.Carried;
        GlyphRunRequest request;
        ASSERT_TRUE(ResolveTextRun(prepass, stores, command, request));
        EXPECT_EQ(request.GlyphCount, 3u);
        EXPECT_EQ(request.PositionsGiven != 0, c.Given) << c.PositionIndex << " " << c.Carried;
        EXPECT_EQ(request.Positions != nullptr, c.Given);
    }
    // Resolving a request also stores the typeface in the cache under its id.
    EXPECT_EQ(*cache.Find(m_Typeface->GetId()), m_Typeface);

    command.TypefaceId = 999;
    GlyphRunRequest request;
    EXPECT_FALSE(ResolveTextRun(prepass, stores, command, request));
    EXPECT_TRUE(Logged("Unable to find typeface requested in draw command. Typeface requested: 999"));
}

// Filing a run packs what its quads are made from, after any clip: the
// geometry pass reads the packed glyphs, not the records, which the run no
// longer points at (they were its command's scratch).
TEST_F(TextPreparationTest, FiledRunsCarryTheirClippedGlyphsPacked)
{
    const std::vector<uint32_t> ids{Glyph('A'), Glyph('b'), Glyph('C')};
    const std::vector<GlyphRun*> runs = Build(Request(ids));
    ASSERT_EQ(runs.size(), 1u);
    GlyphRun& run = *runs[0];
    ASSERT_EQ(run.End - run.First, 3);
    // A clip starting just past the first glyph's x keeps all three glyphs.
    ClipGlyphRun(run, Rect{run.First[0].X + 2, 0, 0, 1000, 1000});
    ASSERT_EQ(run.End - run.First, 3);
    // The clipped glyphs are copied before filing, because filing clears the run's pointers to
    // them.
    const std::vector<PositionedGlyph> glyphs(run.First, run.End);
    FrameGeometry lists;
    // A return of 0 means the draw was refused, as the 16-bit test shows.
    ASSERT_NE(AppendTextDraw(lists, &run), 0u);
    ASSERT_NE(run.Quads, nullptr);
    EXPECT_EQ(run.QuadCount, 3u);
    EXPECT_EQ(lists.TextDraws[0].GlyphCount, 3u);
    EXPECT_EQ(run.First, nullptr);
    EXPECT_EQ(run.End, nullptr);
    EXPECT_EQ(run.Glyphs, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        const PositionedGlyph& glyph = glyphs[i];
        const GlyphQuadSource& quad = run.Quads[i];
        EXPECT_EQ(quad.X, glyph.X) << i;
        EXPECT_EQ(quad.Y, glyph.Y) << i;
        EXPECT_EQ(quad.Depth, glyph.Depth) << i;
        EXPECT_EQ(quad.U, glyph.Record.U) << i;
        EXPECT_EQ(quad.V, glyph.Record.V) << i;
        EXPECT_EQ(quad.Width, glyph.Record.Width) << i;
        EXPECT_EQ(quad.Height, glyph.Record.Height) << i;
    }
}

// Execution picks a run's shading by whether its first glyph is a colour
// glyph: a filed run keeps that answer without its records.
TEST_F(TextPreparationTest, FiledRunsKeepWhetherTheyStartWithAColourGlyph)
{
    for (const uint32_t kind : {uint32_t(GlyphColorNone), uint32_t(GlyphColorLayers), uint32_t(GlyphColorPaint)}) {
        PositionedGlyph glyphs[2] = {};
        glyphs[0].Record.ColorKind = kind;
        GlyphRun run;
        run.Glyphs = run.First = glyphs;
        run.End = glyphs + 2;
        run.Count = 2;
        const bool color = kind != GlyphColorNone;
        ASSERT_EQ(StartsWithColorGlyph(run), color) << kind;
        FrameGeometry lists;
        ASSERT_NE(AppendTextDraw(lists, &run), 0u);
        // Overwriting the glyph storage shows the answer is kept in the run itself, not read back
        // from the records.
        std::memset(glyphs, 0xFF, sizeof(glyphs)); // the records are gone
        EXPECT_EQ(StartsWithColorGlyph(run), color) << kind;
        EXPECT_EQ(run.QuadCount, 2u) << kind;
    }
}

// A 16-bit collection index cannot name more than 65535 text draws: the run
// past them is not filed under another draw's index.
TEST_F(TextPreparationTest, TextDrawsPastSixteenBitIndicesAreRefused)
{
    FrameGeometry lists;
    GlyphRun run;
    // 0xFFFE entries fill indices 0 to 0xFFFD, so the next draw gets 0xFFFF, the last 16-bit
    // value. The one after that is refused with 0.
    ASSERT_TRUE(lists.TextDraws.Reserve(0xFFFF));
    for (uint32_t i = 0; i < 0xFFFE; ++i)
        lists.TextDraws.PushBack(TextDrawEntry{});
    EXPECT_EQ(AppendTextDraw(lists, &run), 0xFFFFu);
    EXPECT_EQ(AppendTextDraw(lists, &run), 0u);
    EXPECT_TRUE(Logged("collectionIndex is too large"));
    // The refused draw added no entry.
    EXPECT_EQ(lists.TextDraws.Size(), 0xFFFFu);
}

// The pipeline of a run: bitmaps below the size threshold with SdfMode 2,
// distance fields at it (CPU 15, GPU 56) and always with SdfMode 1; a
// choice of 0 never; an outlined run ignores SdfMode and takes 58, whose
// program shades outlines, sampling its atlas from slot 0; colour glyphs 14.
TEST_F(TextPreparationTest, PipelinesFollowTheRenderingMethod)
{
    // One DejaVu typeface for each of SdfMode 0, 1 and 2.
    Typeface* byMode[3] = {};
    for (uint32_t mode = 0; mode < 3; ++mode) {
        m_Files.Readers.push_back(
            std::make_unique<testing::BytesReader>(testing::ReadFileBytes(testing::DejaVuSans())));
        const int32_t id = m_Manager->CreateTypeface(m_Files.Readers.back().get(), {mode, 0});
        ASSERT_GE(id, 0);
        byMode[mode] = m_Manager->FindTypeface(uint32_t(id));
    }
    PositionedGlyph glyph{};
    struct Case {
        uint32_t Mode;
        uint32_t Method;
        float Size;
        int32_t Choice;
        float Outline;
        uint32_t Color;
        uint32_t Shader;
        uint32_t Slot;
    };
    // Fields: mode, algorithm, size, choice, outline width, colour kind, expected shader and
    // expected atlas slot. In mode 2, sizes 9.99 and 10 sit on either side of the threshold.
    const Case cases[] = {
        {2, 2, 9.0f, 2, 0, 0, 14, 1},  {2, 2, 9.99f, 2, 0, 0, 14, 1}, {2, 2, 10.0f, 2, 0, 0, 56, 2},
        {2, 1, 10.0f, 2, 0, 0, 15, 2}, {1, 2, 6.0f, 2, 0, 0, 56, 2},  {0, 2, 40.0f, 2, 0, 0, 14, 1},
        {1, 2, 40.0f, 0, 0, 0, 14, 1}, {0, 2, 6.0f, 1, 0, 0, 56, 2},  {0, 2, 9.0f, 2, 1.5f, 0, 58, 0},
        {2, 1, 16.0f, 2, 2.0f, 0, 58, 0},
        {1, 2, 40.0f, 2, 0, GlyphColorLayers, 14, 1}, {1, 2, 40.0f, 2, 0, GlyphColorPaint, 14, 1},
    };
    for (const Case& c : cases) {
        Typeface* font = byMode[c.Mode];
        font->SetSdfAlgorithm(c.Method);
        glyph.Record.ColorKind = c.Color;
        GlyphRun run;
        run.Glyphs = run.First = &glyph;
        run.End = &glyph + 1;
        run.Font = font;
        run.Size = c.Size;
        run.DistanceFieldChoice = c.Choice;
        run.OutlineWidth = c.Outline;
        EXPECT_EQ(TextPipelineShader(run), c.Shader) << c.Mode << " " << c.Size << " " << c.Choice;
        EXPECT_EQ(TextAtlasSlot(run), c.Slot) << c.Mode << " " << c.Size << " " << c.Choice;
    }
    // Pipeline slots by shader, which differ from the atlas slots checked above.
    EXPECT_EQ(TextPipelineSlot(14), 1u);
    EXPECT_EQ(TextPipelineSlot(15), 2u);
    EXPECT_EQ(TextPipelineSlot(56), 2u);
    EXPECT_EQ(TextPipelineSlot(58), 3u);
}

// A fix-up cuts glyph quads at its edges, texture coordinates with them.
TEST_F(TextPreparationTest, FixupsCutGlyphQuadsAtTheirEdges)
{
    PositionedGlyph glyphs[2] = {};
    for (PositionedGlyph& g : glyphs) {
        g.Record.Width = g.Record.Height = 0.125f; // 8 px of a 64 px atlas
    }
    glyphs[0].X = 0;
    glyphs[1].X = 20;
    GlyphRun run;
    run.Glyphs = run.First = glyphs;
    run.End = glyphs + 2;
    run.Count = 2;
    run.AtlasWidth = run.AtlasHeight = 64;
    // Glyph 0 covers x 0 to 8 and y 0 to 8. Cutting at x 4 and y 2 leaves 4 by 6 pixels, and U
    // moves by 4/64. Glyph 1 at x 20 falls outside and is dropped.
    ClipGlyphRun(run, Rect{4, 2, 0, 12, 100});
    ASSERT_EQ(run.End - run.First, 1);
    EXPECT_FLOAT_EQ(glyphs[0].X, 4);
    EXPECT_FLOAT_EQ(glyphs[0].Y, 2);
    EXPECT_FLOAT_EQ(glyphs[0].Record.U, 4.0f / 64);
    EXPECT_FLOAT_EQ(glyphs[0].Record.Width, 4.0f / 64);
    EXPECT_FLOAT_EQ(glyphs[0].Record.Height, 6.0f / 64);
    EXPECT_FLOAT_EQ(run.Bounds[3], 4);
}

} // namespace
} // namespace mirzel
