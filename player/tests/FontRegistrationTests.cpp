/*
 * Tests ConfigFile and the font atlas readers against an engine library and system created fresh
 * for each test, whose calls are recorded by velmor::standin (Calls, FontAtlasAt). Config tests
 * load a JSON file, apply the general options to the settings' ResourceHandler and the font
 * options to the system, then check the fonts registered and the log lines written. Atlas tests
 * write an image and a JSON description into the temporary folder, then check the glyph, metric
 * and kerning values the reader derives from them. Broken input is expected to be skipped with a
 * level-3 log line naming the file and the JSON path of the bad value.
 */
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"
#include "support/TempFolder.h"

#include "fonts/ConfigFile.h"
#include "fonts/FontAtlasReader.h"
#include "resources/FileSystemReader.h"
#include "resources/ResourceHandler.h"

#include <velmor/Library.h>

#include <gtest/gtest.h>

namespace {

using velmor::standin::Operation;

// A stand-in engine system whose calls the journal records.
class FontRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset drops earlier records, and SetCallJournal(true) turns on the per-call records that
        // Calls reads.
        velmor::standin::Reset();
        velmor::standin::SetCallJournal(true);
        m_Library = velmor::Library::Initialize(velmor::LibraryParams{});
        ASSERT_NE(m_Library, nullptr);
        m_System = m_Library->CreateSystem(velmor::SystemSettings{});
        ASSERT_NE(m_System, nullptr);
    }
    void TearDown() override
    {
        // The system is destroyed before the library that made it, then the records are cleared
        // for the next test.
        m_System->Destroy();
        m_Library->Uninitialize(true);
        velmor::standin::Reset();
    }

    // Writes text to name in the temporary folder, replacing any earlier file, and returns the
    // full path.
    std::string File(const std::string& name, const std::string& text) { return m_Folder.Write(name, text).string(); }
    bool ReadAtlas(const std::string& description, bool msdf = false)
    {
        // Every call rewrites the same 13 image bytes, with their embedded zero, and the
        // description. The trailing false goes to the bitmap reader only.
        const std::string image = File("atlas.png", std::string("\x89PNG\r\n\x1a\n\0data", 13));
        const std::string path = File("desc.json", description);
        return msdf ? ReadMsdfFontAtlas(image.c_str(), path.c_str(), &m_Reader, m_System)
                    : ReadBitmapFontAtlas(image.c_str(), path.c_str(), &m_Reader, m_System, false);
    }

    TempFolder m_Folder;
    resources::FileSystemReader m_Reader;
    velmor::Library* m_Library = nullptr;
    velmor::System* m_System = nullptr;
};

TEST_F(FontRegistrationTest, ConfigRegistersFontsInOrderAndSetsTheRoot)
{
    const std::string config = File("Config.json", R"({
        "general-options": {"tolq-root": "C:/ui"},
        "font-options": {"register-fonts": [
            {"family": "Droid", "path": "fonts/a.ttf", "sdf": "on", "style": "italic", "weight": "normal"},
            {"family": "Mono", "path": "fonts/b.otf", "sdf": "sometimes", "style": "slanted", "weight": "heavy"},
            {"family": "Bold", "path": "fonts/c.ttf", "sdf": "off", "style": "oblique", "weight": "black"}
        ]}})");
    resources::ResourceHandler handler;
    // A root that the config is expected to replace.
    handler.SetRootPath("cmdline");
    app::ApplicationSettings settings;
    settings.ResourceHandler = &handler;
    ConfigFile file(&m_Reader);
    ASSERT_TRUE(file.LoadConfigFile(config.c_str()));
    file.ApplyGeneralOptions(settings);
    file.ApplyFontOptions(m_System);
    // The config's tolq-root gains a trailing slash.
    EXPECT_EQ(handler.RootPath(), "C:/ui/");
    // Fonts are registered in file order, each as path|family. Value packs three codes into
    // successive bytes (1, 256, 65536), e.g. 2 + 2*256 + 6*65536 for the first entry. The second
    // entry's unrecognised sdf, style and weight strings give 0.
    const auto fonts = Calls(Operation::SystemAddFont);
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_STREQ(fonts[0].Text, "fonts/a.ttf|Droid");
    EXPECT_EQ(fonts[0].Value, 2 + 2 * 256 + 6 * 65536);
    EXPECT_STREQ(fonts[1].Text, "fonts/b.otf|Mono");
    EXPECT_EQ(fonts[1].Value, 0);
    EXPECT_EQ(fonts[2].Value, 1 + 3 * 256 + 11 * 65536);

    // Rewrites the same path with an empty tolq-root; applying it leaves the earlier root in
    // place.
    File("Config.json", R"({"general-options": {"tolq-root": ""}})");
    ASSERT_TRUE(file.LoadConfigFile(config.c_str()));
    file.ApplyGeneralOptions(settings);
    EXPECT_EQ(handler.RootPath(), "C:/ui/");
}

TEST_F(FontRegistrationTest, BrokenConfigPartsAreSkippedWithALine)
{
    const std::string config = File("Config.json", R"({
        "general-options": {"tolq-root": 5},
        "font-options": {"register-fonts": [
            {"family": "A", "path": "a.ttf", "sdf": "on", "style": "normal"},
            {"family": "B", "path": "b.ttf", "sdf": "on", "style": "normal", "weight": 700},
            "not an object",
            {"family": "C", "path": "c.ttf", "sdf": "on", "style": "normal", "weight": "bold"}
        ]}})");
    RecordingLogHandler log;
    resources::ResourceHandler handler;
    app::ApplicationSettings settings;
    settings.ResourceHandler = &handler;
    ConfigFile file(&m_Reader);
    ASSERT_TRUE(file.LoadConfigFile(config.c_str()));
    file.ApplyGeneralOptions(settings);
    file.ApplyFontOptions(m_System);
    // A tolq-root that is not a string is ignored, so the root keeps its empty default.
    EXPECT_EQ(handler.RootPath(), "");
    const auto fonts = Calls(Operation::SystemAddFont);
    // Entries with no weight, a non-string weight, or no object at all are each skipped; only C is
    // registered.
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_STREQ(fonts[0].Text, "c.ttf|C");
    const std::string name = config;
    // Each problem is logged at level 3, prefixed with the config path and naming its JSON path,
    // entry index included.
    EXPECT_TRUE(log.Contains(3, name + ": \"general-options\".\"tolq-root\" must be string, but is number"));
    EXPECT_TRUE(log.Contains(3, name + ": \"font-options\".\"register-fonts\"[0].\"weight\" is missing"));
    EXPECT_TRUE(log.Contains(3, name + ": \"font-options\".\"register-fonts\"[1].\"weight\" must be string, but is number"));
    EXPECT_TRUE(log.Contains(3, name + ": \"font-options\".\"register-fonts\"[2] is not an object"));

    // A top-level array, a non-array register-fonts and a numeric font-options all still load, but
    // register nothing more.
    for (const char* text : {"[]", R"({"font-options": {"register-fonts": {}}})", R"({"font-options": 3})"}) {
        File("Config.json", text);
        ASSERT_TRUE(file.LoadConfigFile(config.c_str())) << text;
        file.ApplyGeneralOptions(settings);
        file.ApplyFontOptions(m_System);
    }
    EXPECT_EQ(Calls(Operation::SystemAddFont).size(), 1u);
}

TEST_F(FontRegistrationTest, MissingOrInvalidConfigIsReported)
{
    RecordingLogHandler log;
    ConfigFile file(&m_Reader);
    // Config.json does not exist in the working folder here. A missing file and a syntax error
    // both fail and log the same message with the given path.
    EXPECT_FALSE(file.LoadConfigFile("Config.json"));
    EXPECT_TRUE(log.Contains(3, "Unable to load your Config.json file!"));
    const std::string broken = File("broken.json", "{\"general-options\": ");
    EXPECT_FALSE(file.LoadConfigFile(broken.c_str()));
    EXPECT_TRUE(log.Contains(3, "Unable to load your " + broken + " file!"));
}

TEST_F(FontRegistrationTest, AtlasGlyphsFollowTheFormulas)
{
    ASSERT_TRUE(ReadAtlas(R"({
        "atlas": {"size": 32.7, "width": 256, "height": 128, "distanceRange": 5},
        "metrics": {"lineHeight": 1.25, "ascender": 0.75, "descender": -0.25},
        "glyphs": [
            {"unicode": 65, "advance": 0.5, "atlasBounds": {"left": 10, "right": 20, "top": 100, "bottom": 90},
             "planeBounds": {"left": 0.125, "top": 0.5, "right": 9, "bottom": 9}},
            {"unicode": 32, "advance": 0.25}
        ],
        "kerning": [{"unicode1": 65, "unicode2": 86, "advance": -0.0625}]})"));
    const auto atlases = Calls(Operation::SystemAddFontAtlas);
    ASSERT_EQ(atlases.size(), 1u);
    // Value 1 and all 13 bytes, the embedded zero included, reach AddFontAtlas; FrameId carries
    // the byte count.
    EXPECT_EQ(atlases[0].Value, 1);
    EXPECT_EQ(std::string(atlases[0].Text, atlases[0].FrameId), std::string("\x89PNG\r\n\x1a\n\0data", 13));
    ASSERT_EQ(velmor::standin::FontAtlasCount(), 1u);
    const velmor::FontAtlasDescription& d = *velmor::standin::FontAtlasAt(0);
    EXPECT_EQ(d.Kind, velmor::FAK_Bitmap);
    EXPECT_STREQ(d.TypeName, "Bitmap");
    // Size 32.7 is truncated to 32, but metrics, offsets and advances are scaled by the unrounded
    // 32.7. A bitmap atlas keeps HalfDistanceRange at 0 whatever distanceRange says.
    EXPECT_EQ(d.Size, 32);
    EXPECT_EQ(d.HalfDistanceRange, 0u);
    EXPECT_FLOAT_EQ(d.LineHeight, static_cast<float>(1.25 * 32.7));
    EXPECT_FLOAT_EQ(d.Descender, static_cast<float>(-0.25 * 32.7));
    ASSERT_EQ(d.GlyphCount, 2u);
    const velmor::AtlasGlyph& a = d.Glyphs[0];
    EXPECT_EQ(a.CodePoint, 65);
    // Bounds become texture coordinates over width 256 and height 128: U = 10/256, Width =
    // (20-10)/256, Height = (100-90)/128, and V = 1 - 100/128 = 0.21875, measured from the top
    // edge.
    EXPECT_FLOAT_EQ(a.U, 0.0390625f);
    EXPECT_FLOAT_EQ(a.V, 0.21875f);
    EXPECT_FLOAT_EQ(a.Width, 0.0390625f);
    EXPECT_FLOAT_EQ(a.Height, 0.078125f);
    EXPECT_FLOAT_EQ(a.XOffset, static_cast<float>(0.125 * 32.7));
    EXPECT_FLOAT_EQ(a.YOffset, static_cast<float>(0.5 * 32.7));
    EXPECT_FLOAT_EQ(a.Advance, static_cast<float>(0.5 * 32.7));
    const velmor::AtlasGlyph& space = d.Glyphs[1];
    // A glyph without atlasBounds gets U 0, V 1 and zero size, keeping only its scaled advance.
    EXPECT_FLOAT_EQ(space.U, 0.0f);
    EXPECT_FLOAT_EQ(space.V, 1.0f);
    EXPECT_FLOAT_EQ(space.Width, 0.0f);
    EXPECT_FLOAT_EQ(space.Height, 0.0f);
    EXPECT_FLOAT_EQ(space.Advance, static_cast<float>(0.25 * 32.7));
    ASSERT_EQ(d.KerningPairCount, 1u);
    // Kerning keeps the second code point and scales its advance by 32.7 like the glyphs.
    EXPECT_EQ(d.KerningPairs[0].Second, 86);
    EXPECT_FLOAT_EQ(d.KerningPairs[0].Advance, static_cast<float>(-0.0625 * 32.7));
}

TEST_F(FontRegistrationTest, MsdfKeepsHalfTheDistanceRange)
{
    for (int range : {4, 5}) {
        ASSERT_TRUE(ReadAtlas(R"({"atlas": {"size": 16, "width": 64, "height": 64, "distanceRange": )" +
                                  std::to_string(range) +
                                  R"(}, "metrics": {"lineHeight": 1, "ascender": 1, "descender": 0}})",
                              true));
    }
    ASSERT_EQ(velmor::standin::FontAtlasCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(velmor::standin::FontAtlasAt(i)->Kind, velmor::FAK_Msdf);
        EXPECT_STREQ(velmor::standin::FontAtlasAt(i)->TypeName, "Msdf");
        // The halving is integer division: distance ranges 4 and 5 both give 2.
        EXPECT_EQ(velmor::standin::FontAtlasAt(i)->HalfDistanceRange, 2u);
        // Descriptions with no glyphs or kerning arrays still load, with counts of 0.
        EXPECT_EQ(velmor::standin::FontAtlasAt(i)->GlyphCount, 0u);
        EXPECT_EQ(velmor::standin::FontAtlasAt(i)->KerningPairCount, 0u);
    }
}

TEST_F(FontRegistrationTest, BrokenAtlasesAreSkippedWhole)
{
    const std::string metrics = R"("metrics": {"lineHeight": 1, "ascender": 1, "descender": 0})";
    // Each description is paired with the line it should log: invalid JSON, a missing atlas, a
    // width of 0, wrong value types, and missing glyph or bounds members. 1e300 is a number, but
    // not an integer.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"atlas\": ", "not valid JSON"},
        {"{" + metrics + "}", "\"atlas\" is missing"},
        {R"({"atlas": {"size": 16, "width": 0, "height": 64}, )" + metrics + "}", "\"atlas\".\"width\" is out of range"},
        {R"({"atlas": {"size": 16, "width": 64, "height": "64"}, )" + metrics + "}",
         "\"atlas\".\"height\" must be number, but is string"},
        {R"({"atlas": {"size": 16, "width": 64, "height": 64}, "metrics": {"lineHeight": 1, "ascender": 1}})",
         "\"metrics\".\"descender\" is missing"},
        {R"({"atlas": {"size": 16, "width": 64, "height": 64}, )" + metrics + R"(, "glyphs": [{"unicode": 65}]})",
         "\"glyphs\"[0].\"advance\" is missing"},
        {R"({"atlas": {"size": 16, "width": 64, "height": 64}, )" + metrics +
             R"(, "glyphs": [{"unicode": 65, "advance": 1, "atlasBounds": {"left": 1}}]})",
         "\"glyphs\"[0].\"atlasBounds\".\"right\" is missing"},
        {R"({"atlas": {"size": 16, "width": 64, "height": 64}, )" + metrics +
             R"(, "kerning": [{"unicode1": 65, "unicode2": 1e300, "advance": 1}]})",
         "\"kerning\"[0].\"unicode2\" must be integer, but is number"},
    };
    for (const auto& [text, line] : cases) {
        RecordingLogHandler log;
        EXPECT_FALSE(ReadAtlas(text)) << text;
        const std::string path = (m_Folder.Path() / "desc.json").string();
        // Only the invalid-JSON line ends with "; the atlas is skipped".
        EXPECT_TRUE(log.Contains(3, path + ": " + line + (line == "not valid JSON" ? "; the atlas is skipped" : "")))
            << text;
    }
    // None of the broken descriptions registers an atlas.
    EXPECT_EQ(velmor::standin::FontAtlasCount(), 0u);
    // Missing files are an ordinary outcome: no line.
    RecordingLogHandler log;
    EXPECT_FALSE(ReadBitmapFontAtlas("none.png", "none.json", &m_Reader, m_System, true));
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
