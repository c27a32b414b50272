/*
 * Tests FontManager's folder scanning, family lookup, typeface creation and removal, and the
 * metrics, glyph lookups, advances, kerning and complex-text shaping of the typefaces it creates.
 * The fixture builds a manager over a FolderFiles file manipulator and starts its font subsystem.
 * Create reads a font file into a BytesReader that the fixture owns, so the reader outlives any
 * typeface made from it and its Close count can be checked. Folder copies test fonts under
 * per-test names. ScanningFiles re-enters LoadFontsFromFolder from inside a file open, so a scan
 * happens in the middle of a family lookup.
 */
#include "TextTestSupport.h"

#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/TextAtlasManager.h"
#include "text/Typeface.h"

#include <utility>

namespace mirzel {
namespace {

namespace fs = std::filesystem;

class FontManagerTest : public testing::ScratchMemoryTest {
protected:
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        // Made through the library allocator, so the fixture's counting allocator sees the
        // manager's own blocks.
        m_Manager = LibraryNew<FontManager>(nullptr, nullptr, &m_Files, false);
        ASSERT_TRUE(m_Manager->StartFontSubsystem());
    }
    void TearDown() override
    {
        // The manager goes before the readers it was handed are freed, and both before the base
        // teardown checks for leaks.
        LibraryDelete(m_Manager);
        m_Files.Readers.clear();
        ScratchMemoryTest::TearDown();
    }

    // A folder holding `names`, each a copy of the test font `source` (empty: not a font).
    fs::path Folder(const std::vector<std::pair<std::string, std::string>>& names)
    {
        // Each test gets a folder named after itself, cleared first so files from an earlier run
        // do not change the scan.
        const fs::path folder = testing::TestFontFolder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, source] : names) {
            // A file with a font extension but no font in it, to exercise the failed-load path.
            if (source.empty())
                std::ofstream(folder / name) << "not a font";
            else
                fs::copy_file(testing::TestFontFolder() / source, folder / name);
        }
        return folder;
    }

    std::vector<std::pair<std::string, uint32_t>> Entries() const
    {
        std::vector<std::pair<std::string, uint32_t>> entries;
        // Family names as stored (lower case) with their face indices, in list order.
        for (const FontFaceEntry& entry : m_Manager->FamilyEntries())
            entries.emplace_back(std::string(entry.LowerCaseFamily.View()), entry.FaceIndex);
        return entries;
    }

    int32_t Create(const fs::path& path, uint32_t faceIndex = 0)
    {
        // The fixture keeps ownership of the reader; the manager only closes it.
        m_Files.Readers.push_back(std::make_unique<testing::BytesReader>(testing::ReadFileBytes(path)));
        return m_Manager->CreateTypeface(m_Files.Readers.back().get(), {2, faceIndex});
    }

    testing::FolderFiles m_Files;
    FontManager* m_Manager = nullptr;
};

TEST_F(FontManagerTest, ScanTakesFontExtensionsWithoutCaseAndStopsAtTheFaceLimit)
{
    // Several of these files hold plain.ttf under other names or extensions, yet only one plain
    // entry is expected; the uppercase .TTC is taken.
    const fs::path folder = Folder({{"a.ttfx", "plain.ttf"},
                                    {"b.TTC", "dozen.ttc"},
                                    {"c.otf", "cff.otf"},
                                    {"d.fon", "plain.ttf"},
                                    {"e", "plain.ttf"},
                                    {"f.ttf", ""},
                                    {"g.ttf", "variable.ttf"}});
    // The trailing slash is checked below: opened paths must not contain a doubled separator.
    ASSERT_TRUE(m_Manager->LoadFontsFromFolder((folder.string() + "/").c_str()));

    std::vector<std::pair<std::string, uint32_t>> expected = {{"plain test", 0}};
    // dozen.ttc holds twelve faces (see CountsFacesWithoutClosingTheReader), but only nine are
    // listed.
    for (uint32_t face = 0; face < 9; ++face)
        expected.emplace_back("dozen test", face);
    expected.emplace_back("cff test", 0);
    // Named instances of the variable font appear as instance << 16: 0, 0x10000, 0x20000 and
    // 0x30000.
    for (uint32_t instance = 0; instance <= 3; ++instance)
        expected.emplace_back("variable test", instance << 16);
    EXPECT_EQ(Entries(), expected);

    for (const std::string& path : m_Files.OpenedPaths)
        EXPECT_EQ(path.find("//"), std::string::npos) << path;
    EXPECT_TRUE(Logged("Unable to load font face from file: " + (folder / "f.ttf").string()));
    // Each reader the scan opened, including the failed one, is closed exactly once.
    for (const auto& reader : m_Files.Readers)
        EXPECT_EQ(reader->Closes, 1u);
}

TEST_F(FontManagerTest, ScanFailuresAreReported)
{
    // A manager without a file manipulator cannot scan; its family lookup returns -1 as well.
    FontManager withoutFiles(nullptr, nullptr, nullptr, false);
    EXPECT_FALSE(withoutFiles.LoadFontsFromFolder("/"));
    EXPECT_TRUE(Logged("Assert failure: A valid File Manipulator is required in order to load fonts from a folder!"));
    EXPECT_EQ(withoutFiles.CreateTypefaceFromFamily("x", 0), -1);
    EXPECT_FALSE(m_Manager->LoadFontsFromFolder("/no/such/folder"));
}

TEST_F(FontManagerTest, FamilyFallbackTakesExactStylesOrWeightsNearRegular)
{
    const fs::path folder = Folder({{"boldonly.ttf", "boldonly.ttf"}, {"variable.ttf", "variable.ttf"}});
    ASSERT_TRUE(m_Manager->LoadFontsFromFolder(folder.string().c_str()));
    // Only a bold face exists, and style 0 does not fall back to it.
    EXPECT_EQ(m_Manager->CreateTypefaceFromFamily("Bold Only", 0), -1);
    // Family names match without regard to case.
    const int32_t bold = m_Manager->CreateTypefaceFromFamily("BOLD ONLY", 512);
    ASSERT_GE(bold, 0);
    EXPECT_EQ(m_Manager->FindTypeface(bold)->GetStyleFlags(), 512u);
    // Instances: Regular (the default, 0), Light (16), Regular, Bold (512).
    const int32_t light = m_Manager->CreateTypefaceFromFamily("variable test", 16);
    ASSERT_GE(light, 0);
    // The Light instance is the second named instance, face index 1 << 16.
    EXPECT_EQ(m_Manager->FindTypeface(light)->GetFaceIndex(), 0x10000u);
    const int32_t nearest = m_Manager->CreateTypefaceFromFamily("variable test", 1);
    ASSERT_GE(nearest, 0);
    EXPECT_EQ(m_Manager->FindTypeface(nearest)->GetFaceIndex(), 0u) << "the first of the two at distance 0";
    EXPECT_EQ(m_Manager->FindTypeface(light)->GetStyleFlags(), 16u);
    EXPECT_STREQ(m_Manager->FindTypeface(light)->GetStyleName(), "Light");
    EXPECT_EQ(m_Manager->CreateTypefaceFromFamily("no such family", 0), -1);
}

// Scans a folder from inside the first file open of a family lookup: the
// interleaving of a second thread that scans once the lookup lets go of the
// registry.
class ScanningFiles final : public IFileManipulator {
public:
    bool OpenFolder(const char* path) override { return Files.OpenFolder(path); }
    const char* NextFileName() override { return Files.NextFileName(); }
    IStreamReader* OpenFile(const char* path) override
    {
        if (Manager && !ScanFolder.empty()) {
            // std::exchange empties ScanFolder before scanning, so the file opens of the nested
            // scan do not start another one.
            const std::string folder = std::exchange(ScanFolder, {});
            Manager->LoadFontsFromFolder(folder.c_str());
        }
        return Files.OpenFile(path);
    }

    testing::FolderFiles Files;
    FontManager* Manager = nullptr;
    std::string ScanFolder;
};

TEST_F(FontManagerTest, FamilyLookupKeepsItsEntryWhileAnotherScanGrowsTheList)
{
    const fs::path folder = Folder({{"plain.ttf", "plain.ttf"}});
    ScanningFiles files;
    FontManager manager(nullptr, nullptr, &files, false);
    ASSERT_TRUE(manager.StartFontSubsystem());
    ASSERT_TRUE(manager.LoadFontsFromFolder(folder.string().c_str()));
    files.Manager = &manager;
    files.ScanFolder = testing::TestFontFolder().string();

    // The lookup opens plain.ttf, and that open scans the whole test font folder first, growing
    // the family list while the lookup still holds its entry.
    const int32_t id = manager.CreateTypefaceFromFamily("plain test", 0);
    EXPECT_GE(id, 0);
    EXPECT_EQ(files.Files.OpenedPaths.back(), (folder / "plain.ttf").string());
    // More than nine entries: the dozen collection alone adds nine.
    EXPECT_GT(manager.FamilyEntries().Size(), 9u) << "the scan ran and grew the list";
}

TEST_F(FontManagerTest, FailedCreationsUseUpIdsAndCloseTheReaderOnce)
{
    EXPECT_EQ(Create(testing::TestFontFolder() / "plain.ttf"), 0);
    std::vector<uint8_t> garbage(400, 0x5A);
    m_Files.Readers.push_back(std::make_unique<testing::BytesReader>(garbage));
    testing::BytesReader* failed = m_Files.Readers.back().get();
    // A reader that fails to become a typeface is closed once by the manager.
    EXPECT_EQ(m_Manager->CreateTypeface(failed, {2, 0}), -1);
    EXPECT_EQ(failed->Closes, 1u);
    EXPECT_TRUE(Logged("Unable to create Typeface!"));
    // A replayed reader frees itself on Close: a second close would be a double free.
    MemoryStreamReader* replayed = MemoryStreamReader::Create(garbage.data(), 400);
    EXPECT_EQ(m_Manager->CreateTypeface(replayed, {2, 0}), -1);
    EXPECT_EQ(m_Manager->CreateTypeface(nullptr, {2, 0}), -1);
    // Ids 0 to 3 went to the first font and the three failed creations, including the null reader,
    // so the next success gets 4 while only two typefaces exist.
    EXPECT_EQ(Create(testing::TestFontFolder() / "plain.ttf"), 4);
    EXPECT_EQ(m_Manager->GetTypefaceCount(), 2u);

    testing::BytesReader* opened = m_Files.Readers.back().get();
    // Removing an unknown id changes nothing; removing 4 closes its reader once.
    m_Manager->RemoveTypeface(4);
    m_Manager->RemoveTypeface(77);
    EXPECT_EQ(opened->Closes, 1u);
    EXPECT_EQ(m_Manager->FindTypeface(4), nullptr);
    EXPECT_EQ(m_Manager->GetTypefaceCount(), 1u);
}

TEST_F(FontManagerTest, CountsFacesWithoutClosingTheReader)
{
    testing::BytesReader dozen(testing::ReadFileBytes(testing::TestFontFolder() / "dozen.ttc"));
    // Counting faces leaves both readers open: neither is closed, whether the count succeeds or
    // not.
    EXPECT_EQ(m_Manager->CountFontFaces(&dozen), 12u);
    testing::BytesReader garbage(std::vector<uint8_t>(64, 1));
    EXPECT_EQ(m_Manager->CountFontFaces(&garbage), 0u);
    EXPECT_EQ(dozen.Closes + garbage.Closes, 0u);
}

TEST_F(FontManagerTest, TypefacesFromFilesKnowTheirShapingModeAndMetrics)
{
    const struct {
        const char* File;
        ShapingMode Mode;
    } cases[] = {{"plain.ttf", ShapingMode::GlyphByGlyph},
                 {"kerned.ttf", ShapingMode::FreeTypeKerning},
                 {"cff.otf", ShapingMode::GlyphByGlyph}};
    for (const auto& test : cases) {
        const int32_t id = Create(testing::TestFontFolder() / test.File);
        ASSERT_GE(id, 0) << test.File;
        EXPECT_EQ(m_Manager->FindTypeface(id)->GetShapingMode(), test.Mode) << test.File;
    }
    const int32_t dejavu = Create(testing::DejaVuSans());
    ASSERT_GE(dejavu, 0);
    EXPECT_EQ(m_Manager->FindTypeface(dejavu)->GetShapingMode(), ShapingMode::Shaped);

    Typeface* plain = m_Manager->FindTypeface(0);
    EXPECT_STREQ(plain->GetFamilyName(), "Plain Test");
    EXPECT_STREQ(plain->GetStyleName(), "Regular");
    TypefaceMetrics metrics{};
    plain->GetScaledMetrics(&metrics, 10);
    // Ascent is negative at size 10 in a 1000-unit em: y grows downward.
    EXPECT_FLOAT_EQ(metrics.Ascent, -8);
    EXPECT_FLOAT_EQ(metrics.Descent, 2);
    EXPECT_FLOAT_EQ(metrics.XHeight, 5);
    EXPECT_FLOAT_EQ(metrics.AverageCharWidth, 4.8f);
    EXPECT_EQ(metrics.UnitsPerEm, 1000u);
    EXPECT_EQ(plain->GetUnitsPerEm(), 1000u);

    // Tab, line feed, no-break space and space all map to glyph 1; a code point the font lacks
    // gives 0.
    const uint32_t codePoints[] = {'A', 9, 10, 160, ' ', 0x4E00};
    uint32_t ids[6] = {};
    plain->GetGlyphIndicesUtf32(codePoints, 6, ids);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + 6), (std::vector<uint32_t>{2, 1, 1, 1, 1, 0}));
    // UTF-8: 'A', the two-byte no-break space, 'V' and a truncated three-byte lead byte, decoding
    // to four glyphs with the last 0.
    const uint8_t text[] = {'A', 0xC2, 0xA0, 'V', 0xE2};
    uint32_t count = 2;
    // A count smaller than needed only receives the required count, 4; the second call passes that
    // count back.
    plain->GetGlyphIndices(text, 5, ids, &count);
    EXPECT_EQ(count, 4u) << "too small: only the count";
    plain->GetGlyphIndices(text, 5, ids, &count);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + 4), (std::vector<uint32_t>{2, 1, 3, 0}));
    EXPECT_TRUE(plain->HasGlyph('A'));
    EXPECT_FALSE(plain->HasGlyph(0x4E00));
}

TEST_F(FontManagerTest, AdvancesInEachShapingMode)
{
    const int32_t plain = Create(testing::TestFontFolder() / "plain.ttf");
    const int32_t kerned = Create(testing::TestFontFolder() / "kerned.ttf");
    const int32_t dejavu = Create(testing::DejaVuSans());
    ASSERT_GE(plain, 0);
    ASSERT_GE(kerned, 0);
    ASSERT_GE(dejavu, 0);

    // A V A V, with spaces between the last pair: no kerning around spaces.
    const uint32_t codePoints[] = {'A', 'V', 'A', ' ', 'V'};
    const uint32_t glyphs[] = {2, 3, 2, 1, 3};
    float advances[5] = {};
    // Size 20: A advances 12, V 12.40625 and space 5.
    m_Manager->FindTypeface(plain)->GetAdvances(glyphs, 5, advances, 20, 0, codePoints);
    EXPECT_EQ(std::vector<float>(advances, advances + 5), (std::vector<float>{12, 12.40625f, 12, 5, 12.40625f}));
    m_Manager->FindTypeface(kerned)->GetAdvances(glyphs, 5, advances, 20, 0, codePoints);
    // Kerning is added to the first glyph of a pair: 12 - 2 = 10 for A before V, 12.40625 - 1 =
    // 11.40625 for V before A, while the A before the space keeps 12 though GetKerning reports -1
    // for that pair.
    EXPECT_EQ(std::vector<float>(advances, advances + 5), (std::vector<float>{10, 11.40625f, 12, 5, 12.40625f}))
        << "kerning rounded to whole pixels, none beside the space";
    // Five glyphs give four pairs.
    FloatPair kerning[4] = {};
    EXPECT_TRUE(m_Manager->FindTypeface(kerned)->GetKerning(glyphs, 5, 20, kerning));
    EXPECT_FLOAT_EQ(kerning[0].X, -2);
    EXPECT_FLOAT_EQ(kerning[1].X, -1);
    EXPECT_FLOAT_EQ(kerning[2].X, -1);

    Typeface* shaped = m_Manager->FindTypeface(dejavu);
    // A shaped typeface reports no pair kerning.
    EXPECT_FALSE(shaped->GetKerning(glyphs, 5, 20, kerning));
    // Ligatures are off for advances: f and i keep one advance each.
    const uint32_t fi[] = {'f', 'i'};
    uint32_t fiGlyphs[2] = {};
    shaped->GetGlyphIndicesUtf32(fi, 2, fiGlyphs);
    float fiAdvances[2] = {};
    shaped->GetAdvances(fiGlyphs, 2, fiAdvances, 16, 0, fi);
    EXPECT_GT(fiAdvances[0], 0);
    EXPECT_GT(fiAdvances[1], 0);
    // A count of one never shapes.
    float single = 0;
    shaped->GetAdvances(fiGlyphs, 1, &single, 16, 0, fi);
    EXPECT_FLOAT_EQ(single, shaped->GetGlyphMetrics(fiGlyphs[0], nullptr, 16));

    // e + combining acute composes into one glyph: the one position is kept
    // and the code point without one advances by 0.
    const uint32_t composed[] = {'e', 0x301};
    float composedAdvances[2] = {-1, -1};
    // The glyphs are f and i but the code points are e and a combining accent, so the mismatch
    // logs the sanity-check failure while advances still come out.
    shaped->GetAdvances(fiGlyphs, 2, composedAdvances, 16, 0, composed);
    EXPECT_TRUE(Logged("Assert failure: Failed HarfBuzz usage sanity check."));
    EXPECT_GT(composedAdvances[0], 0);
    EXPECT_FLOAT_EQ(composedAdvances[1], 0);
}

TEST_F(FontManagerTest, GlyphMetricsComeFromTheOutline)
{
    const int32_t plain = Create(testing::TestFontFolder() / "plain.ttf");
    Typeface* typeface = m_Manager->FindTypeface(plain);
    GlyphBounds bounds{};
    EXPECT_FLOAT_EQ(typeface->GetGlyphMetrics(2, &bounds, 10), 6);
    EXPECT_FLOAT_EQ(bounds.Left, 0.5f);
    EXPECT_FLOAT_EQ(bounds.Top, -7);
    EXPECT_FLOAT_EQ(bounds.Width, 5);
    EXPECT_FLOAT_EQ(bounds.Height, 7);
    EXPECT_FLOAT_EQ(typeface->GetGlyphMetrics(999, &bounds, 10), 0);
    EXPECT_TRUE(Logged("Couldn't load Glyph 999 with error "));
}

TEST_F(FontManagerTest, ComplexTextSplitsByScriptAndCachesByIntegerSize)
{
    const int32_t dejavu = Create(testing::DejaVuSans());
    Typeface* typeface = m_Manager->FindTypeface(dejavu);
    // "abc " then three Arabic letters.
    const uint32_t text[] = {'a', 'b', 'c', ' ', 0x0645, 0x0631, 0x062D};
    // Each call returns the end of the first script run: the trailing space stays with the Latin
    // run, an empty range gives nullptr and a run of neutral characters only is one run.
    EXPECT_EQ(SplitScriptRun(text, text + 7), text + 4);
    EXPECT_EQ(SplitScriptRun(text + 4, text + 7), text + 7);
    EXPECT_EQ(SplitScriptRun(text + 7, text + 7), nullptr);
    const uint32_t neutral[] = {' ', '1', '2', ' '};
    EXPECT_EQ(SplitScriptRun(neutral, neutral + 4), neutral + 4);

    const ComplexTextRun* run = typeface->GetGlyphsForComplexText(text, 7, 16.0f);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->GlyphCount, 7u);
    EXPECT_EQ(std::vector<uint32_t>(run->Clusters, run->Clusters + 7),
              (std::vector<uint32_t>{0, 1, 2, 3, 6, 5, 4}))
        << "the right-to-left run comes out reversed, offset by its start";
    // Runs are cached by integer size: 16.7 returns the run made at 16, while 17 makes a new one.
    EXPECT_EQ(typeface->GetGlyphsForComplexText(text, 7, 16.7f), run);
    EXPECT_NE(typeface->GetGlyphsForComplexText(text, 7, 17.0f), run);

    ComplexTextGlyphIds* ids = typeface->GetGlyphsForComplexTextUtf8("abc");
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->Count, 3u);
    EXPECT_EQ(ids->GlyphIds[0], run->GlyphIds[0]);
    ComplexTextGlyphIds::Destroy(ids);

    typeface->PreloadComplexText(static_cast<const uint32_t*>(nullptr), 3);
    EXPECT_TRUE(Logged("Assert failure: Unable to PreloadComplexText with null text."));
    const uint8_t utf8[] = {'a', 0xD9, 0x85};
    // The UTF-8 bytes decode to 'a' and U+0645.
    typeface->PreloadComplexText(utf8, 3);
    const uint32_t decoded[] = {'a', 0x0645};
    // 52.9 and 52 share one cached run.
    EXPECT_EQ(typeface->GetGlyphsForComplexText(decoded, 2, 52.9f), typeface->GetGlyphsForComplexText(decoded, 2, 52));
    m_Manager->ClearAllTypefaceCaches();
}

TEST_F(FontManagerTest, DescribedTypefacesScaleTheirGlyphsAndKeepKerningUnscaled)
{
    const DescribedGlyph glyphs[] = {{'A', 0, 0, 20, 24, 2, -20, 16, 0}, {'A', 1, 1, 1, 1, 1, 1, 99, 0}};
    const DescribedKerningPair pairs[] = {{'A', 'V', -3}, {'A', 'B', -1}, {'V', 'A', 2}};
    const uint32_t images[] = {7, 8};
    TypefaceDescription description{1, "Atlas", 32, 4, 1, 1, 40, 30, -10, glyphs, 2, pairs, 3, images, 2};
    const uint32_t id = m_Manager->CreateTypefaceFromDescription(&description);
    Typeface* typeface = m_Manager->FindTypeface(id);
    ASSERT_NE(typeface, nullptr);
    // 513 is 512 with 1 added, reported as Bold Italic.
    EXPECT_EQ(typeface->GetStyleFlags(), 513u);
    EXPECT_STREQ(typeface->GetStyleName(), "Bold Italic");
    EXPECT_EQ(typeface->GetShapingMode(), ShapingMode::DescribedKerning);
    EXPECT_EQ(typeface->GetRenderingAlgorithm(), RenderingAlgorithm::DescribedDistanceField);
    EXPECT_EQ(typeface->GetSpread(), 4u);
    EXPECT_EQ(typeface->GetUnitsPerEm(), 2048u);
    TypefaceMetrics metrics{};
    typeface->GetScaledMetrics(&metrics, 64);
    EXPECT_EQ((std::vector<float>{metrics.Ascent, metrics.Descent, metrics.LineGap, metrics.XHeight,
                                  metrics.LeftExtent, metrics.RightExtent, metrics.AverageCharWidth}),
              (std::vector<float>{-60, 20, 0, 60, 0, 32, 64}))
        << "the right extent is the em size itself, unscaled";
    GlyphBounds bounds{};
    // The described advance scales with size: 32 at size 64, a quarter of that (8) at 16.
    EXPECT_FLOAT_EQ(typeface->GetGlyphMetrics('A', &bounds, 16), 8);
    EXPECT_FLOAT_EQ(bounds.Width, 10);
    EXPECT_FLOAT_EQ(typeface->GetGlyphMetrics('A', nullptr, 64), 32);
    // Described glyphs are not reported by HasGlyph.
    EXPECT_FALSE(typeface->HasGlyph('A'));
    const uint32_t ids[] = {'A', 'V', 'A', 'B'};
    FloatPair kerning[3] = {};
    // Kerning values come straight from the pairs, unscaled even at size 100: A-V -3, V-A 2, A-B
    // -1.
    EXPECT_TRUE(typeface->GetKerning(ids, 4, 100, kerning));
    EXPECT_FLOAT_EQ(kerning[0].X, -3);
    EXPECT_FLOAT_EQ(kerning[1].X, 2);
    EXPECT_FLOAT_EQ(kerning[2].X, -1);
    float advances[4] = {};
    typeface->GetAdvances(ids, 4, advances, 16, 0, nullptr);
    // At size 16 the kerning is added unscaled: A 8 - 3 = 5, V 0 + 2 = 2 (V is not described), A 8
    // - 1 = 7, B 0.
    EXPECT_EQ(std::vector<float>(advances, advances + 4), (std::vector<float>{5, 2, 7, 0}));

    typeface->ClearCaches();
    // After ClearCaches the described glyph reports an advance of 0.
    EXPECT_FLOAT_EQ(typeface->GetGlyphMetrics('A', &bounds, 16), 0);
    typeface->SetAtlasImages(&description);
}

} // namespace
} // namespace mirzel
