#include "ScratchTestSupport.h"

#include "memory/ThreadScratchScope.h"
#include "text/ColrPaint.h"
#include "text/ColrPainter.h"

#include <mirzel/Path.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace mirzel {
namespace {

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

std::string Describe(const ChannelColor& c)
{
    return Format("(%.3g %.3g %.3g %.3g)", double(c.Channels[0]), double(c.Channels[1]), double(c.Channels[2]),
                  double(c.Channels[3]));
}

std::string Describe(Path* path)
{
    const Rect r = path->GetBounds();
    return Format("[%.4g %.4g %.4g %.4g]", double(r.X), double(r.Y), double(r.Width), double(r.Height));
}

std::string Describe(Vec2 p) { return Format("(%.4g %.4g)", double(p.X), double(p.Y)); }

std::string DescribeStops(const ChannelColor* colors, const float* offsets, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += Format(" %.3g:", double(offsets[i])) + Describe(colors[i]);
    return text;
}

bool IsIdentity(const Matrix4& m)
{
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i)
        if (m.M[i] != identity.M[i])
            return false;
    return true;
}

// Records every call as a line of text and releases the paths it receives.
struct RecordingSink {
    std::vector<std::string> Calls;
    bool NonIdentityMatrix = false;

    static RecordingSink& Of(void* context) { return *static_cast<RecordingSink*>(context); }
    void Check(const Matrix4& m) { NonIdentityMatrix |= !IsIdentity(m); }

    static const ColorPaintSink Table;
};

const ColorPaintSink RecordingSink::Table = {
    [](void* c, Path* path, const Matrix4& m, const ChannelColor& color) {
        Of(c).Check(m);
        Of(c).Calls.push_back("FillPath " + Describe(path) + " " + Describe(color));
        path->Release();
    },
    [](void* c, const Matrix4& m, const ChannelColor& color) {
        Of(c).Check(m);
        Of(c).Calls.push_back("FillClip " + Describe(color));
    },
    [](void* c, Path* path, const Matrix4& m) {
        Of(c).Check(m);
        Of(c).Calls.push_back("PushClip " + Describe(path));
        path->Release();
    },
    [](void* c) { Of(c).Calls.push_back("ResetClips"); },
    [](void* c, const Vec2* points, const ChannelColor* colors, const float* offsets, uint32_t count, uint32_t extend,
       const Matrix4& m) {
        Of(c).Check(m);
        Of(c).Calls.push_back("Linear " + Describe(points[0]) + " " + Describe(points[1]) +
                              Format(" extend %u", extend) + DescribeStops(colors, offsets, count));
    },
    [](void* c, Vec2 center, float a0, float a1, const ChannelColor* colors, const float* offsets, uint32_t count,
       uint32_t extend, const Matrix4& m) {
        Of(c).Check(m);
        Of(c).Calls.push_back("Sweep " + Describe(center) + Format(" %.4g %.4g extend %u", double(a0), double(a1), extend) +
                              DescribeStops(colors, offsets, count));
    },
    [](void* c, Vec2 endCenter, Vec2 startCenter, float endRadius, float startRadius, const ChannelColor* colors,
       const float* offsets, uint32_t count, uint32_t extend, const Matrix4& m) {
        Of(c).Check(m);
        Of(c).Calls.push_back("Radial " + Describe(endCenter) + " " + Describe(startCenter) +
                              Format(" %.4g %.4g extend %u", double(endRadius), double(startRadius), extend) +
                              DescribeStops(colors, offsets, count));
    },
    [](void* c) { Of(c).Calls.push_back("PushLayer"); },
    [](void* c, uint32_t op) { Of(c).Calls.push_back(Format("PopLayerComposite %u", op)); },
    [](void* c, uint32_t mode) { Of(c).Calls.push_back(Format("PopLayerBlend %u", mode)); },
};

// Fonts made once per run by the fixture script, at 100 px per em (0.1 px
// per font unit).
class ColrPainterTest : public testing::ScratchMemoryTest {
protected:
    static void SetUpTestSuite()
    {
        // A folder of their own: the working folder of a test run is anyone's.
        std::error_code error;
        std::filesystem::create_directories(FontFolder(), error);
        const std::string command =
            std::string("/usr/bin/python3 ") + MIRZEL_COLR_FONT_SCRIPT + " " + FontFolder().string();
        s_FontsMade = !error && std::system(command.c_str()) == 0;
    }

    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        ASSERT_TRUE(s_FontsMade) << "the colour fonts could not be made (python3-fonttools)";
        ASSERT_EQ(FT_Init_FreeType(&m_Library), 0);
    }
    void TearDown() override
    {
        delete m_Painter;
        if (m_Face)
            FT_Done_Face(m_Face);
        FT_Done_FreeType(m_Library);
        ScratchMemoryTest::TearDown();
    }

    static std::filesystem::path FontFolder()
    {
        return std::filesystem::temp_directory_path() / ("mirzel-colr-fonts-" + std::to_string(::getpid()));
    }

    ColrPainter& Open(const char* file)
    {
        EXPECT_EQ(FT_New_Face(m_Library, (FontFolder() / file).c_str(), 0, &m_Face), 0);
        EXPECT_EQ(FT_Set_Pixel_Sizes(m_Face, 0, 100), 0);
        m_Painter = new ColrPainter(m_Face);
        return *m_Painter;
    }

    uint32_t Glyph(const char* name)
    {
        return FT_Get_Name_Index(m_Face, name);
    }

    // The drawing walk of a glyph as the typeface starts it.
    std::vector<std::string> Draw(const char* name, bool* result = nullptr)
    {
        RecordingSink sink;
        ThreadScratchScope scope;
        ColrVisitSet set;
        const bool drawn = m_Painter->DrawColrGlyph(Glyph(name), {5, 7}, 1, set, RecordingSink::Table, &sink);
        if (result)
            *result = drawn;
        EXPECT_FALSE(sink.NonIdentityMatrix) << name;
        EXPECT_EQ(m_Painter->ClipDepth(), 0u) << name;
        EXPECT_EQ(m_Painter->SavedStateCount(), 0u) << name;
        return sink.Calls;
    }

    static inline bool s_FontsMade = false;
    FT_Library m_Library = nullptr;
    FT_Face m_Face = nullptr;
    ColrPainter* m_Painter = nullptr;
};

TEST_F(ColrPainterTest, PaletteColours)
{
    ColrPainter& painter = Open("colr1.ttf");
    // Palette 0 entry 1 is (0, 0, 1, 0.5) RGBA: alpha first, then blue, green, red.
    const ChannelColor blue = painter.LoadPaletteColor(1);
    EXPECT_NEAR(blue.Channels[0], 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(blue.Channels[1], 1.0f);
    EXPECT_EQ(blue.Channels[3], 0.0f);
    EXPECT_EQ(Describe(painter.LoadPaletteColor(0xFFFF)), "(1 0 0 0)");
    EXPECT_FALSE(Logged("Couldn't load palette color"));
    EXPECT_EQ(Describe(painter.LoadPaletteColor(3)), "(0 0 0 0)");
    EXPECT_TRUE(Logged("Couldn't load palette color"));
    EXPECT_EQ(Describe(ApplyColrAlpha(painter.LoadPaletteColor(0), 8192)), "(0.5 0 0 1)");
}

TEST_F(ColrPainterTest, VersionZeroLayersAndBounds)
{
    ColrPainter& painter = Open("colr0.ttf");
    Rect bounds;
    ColorLayerList* layers = painter.LoadColorLayers(Glyph("layered"), bounds);
    ASSERT_NE(layers, nullptr);
    // FreeType ends the layers at the third, whose colour lies past the palette.
    ASSERT_EQ(layers->Items.Size(), 2u);
    EXPECT_EQ(Describe(layers->Items[0].LayerColor), "(1 0 0 1)");
    EXPECT_EQ(Describe(layers->Items[1].LayerColor), "(1 0 0 0)") << "the text colour";
    // At 100 px per em the square spans (10, 0)-(60, 50), y down, and the triangle the em.
    EXPECT_EQ(Describe(layers->Items[0].LayerPath), "[10 -50 50 50]");
    EXPECT_EQ(Describe(layers->Items[1].LayerPath), "[0 -100 100 100]");
    EXPECT_EQ(Format("%g %g %g %g", double(bounds.X), double(bounds.Y), double(bounds.Width), double(bounds.Height)),
              "0 -100 100 100");
    FreeColorLayerList(layers);

    const Rect withMargin = painter.GetColorLayersBounds(Glyph("layered"));
    EXPECT_EQ(Format("%g %g %g %g", double(withMargin.X), double(withMargin.Y), double(withMargin.Width),
                     double(withMargin.Height)),
              "-1 -101 102 102");
    const Rect none = painter.GetColorLayersBounds(Glyph("plain"));
    EXPECT_EQ(none.Width, 0.0f);
}

// Each version-1 fixture glyph's exact call log, drawn at origin (5, 7).
TEST_F(ColrPainterTest, PaintGraphsReachTheSinkAsRecorded)
{
    Open("colr1.ttf");
    struct Case {
        const char* glyph;
        bool result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // A glyph whose child is a solid colour: one fill, no clip; palette alpha x paint alpha.
        {"solidGlyph", true, {"FillPath [15 -43 50 50] (0.251 1 0 0)"}},
        // Stops at 0.25 and 0.75: the end points move there and the stops become 0 and 1.
        {"linear", true,
         {"ResetClips", "PushClip [15 -43 50 50]", "Linear (30 7) (80 7) extend 0 0:(1 0 0 1) 1:(1 0 1 0)"}},
        {"collinear", true, {"ResetClips", "PushClip [15 -43 50 50]", "FillClip (1 0 1 0)"}},
        // r0 = -10 after the stop rule, pad: starts where the radius is zero,
        // with the colour interpolated there; stops reversed for the sink.
        {"radial", true,
         {"ResetClips", "PushClip [15 -43 50 50]",
          "Radial (25 7) (5 7) 1 0 extend 0 0:(1 0 1 0) 1:(1 0 0.5 0.5)"}},
        // 0 to 90 degrees: angles exchanged, stops reversed.
        {"sweep", true,
         {"ResetClips", "PushClip [15 -43 50 50]", "Sweep (35 -13) 4.712 6.283 extend 0 0:(1 0 1 0) 1:(1 0 0 1)"}},
        // Equal offsets with repeat draw nothing and succeed.
        {"sameStops", true, {"ResetClips", "PushClip [15 -43 50 50]"}},
        // Translate x scale about a centre x rotate x skew x affine.
        {"transforms", true, {"ResetClips", "FillPath [-68 -27.5 75 50] (1 0 0 1)"}},
        {"composite", true,
         {"PushLayer", "ResetClips", "FillPath [15 -43 50 50] (1 0 0 1)", "PushLayer", "ResetClips",
          "FillPath [15 -43 50 50] (1 0 1 0)", "PopLayerBlend 1", "PopLayerComposite 3"}},
        {"xorComposite", true,
         {"PushLayer", "ResetClips", "FillClip (1 0 0 1)", "PushLayer", "ResetClips", "FillClip (1 0 1 0)",
          "PopLayerComposite 12", "PopLayerComposite 3"}},
        // The backdrop names a glyph without paint: the opened layer still ends.
        {"badBackdrop", false, {"PushLayer", "PopLayerComposite 3"}},
        // The clip box at the current size, then the glyph clip.
        {"clipped", true,
         {"ResetClips", "PushClip [5 -63 80 70]", "PushClip [5 -93.01 100 100]",
          "Linear (5 7) (5 -93.01) extend 2 0:(1 0 0 1) 1:(1 0 1 0)"}},
        // Refers to itself through a colour-glyph paint: drawn once, terminates.
        {"cycle", true, {"ResetClips", "FillPath [15 -43 50 50] (1 0 0 1)"}},
        // 100 nested translations: past the nesting cap the walk fails.
        {"deep", false, {"ResetClips", "PushClip [15 -43 50 50]"}},
    };
    for (const Case& c : cases) {
        bool result = !c.result;
        EXPECT_EQ(Draw(c.glyph, &result), c.calls) << c.glyph;
        EXPECT_EQ(result, c.result) << c.glyph;
    }
    EXPECT_TRUE(Logged("Couldn't load opaque paint"));
    EXPECT_TRUE(Logged("Couldn't load colr paint"));
}

TEST_F(ColrPainterTest, BoundsAndPreloadWalks)
{
    ColrPainter& painter = Open("colr1.ttf");
    ThreadScratchScope scope;
    // The square at 0.1 px per unit with the 1-pixel margin.
    // The root transform rounds 0.1 px per unit to 16.16: within 0.01.
    auto expectRect = [](const Rect& r, float x, float y, float w, float h, const char* name) {
        EXPECT_NEAR(r.X, x, 0.01f) << name;
        EXPECT_NEAR(r.Y, y, 0.01f) << name;
        EXPECT_NEAR(r.Width, w, 0.01f) << name;
        EXPECT_NEAR(r.Height, h, 0.01f) << name;
    };
    expectRect(painter.GetColorPaintBounds(Glyph("solidGlyph")), 9, -51, 52, 52, "solidGlyph");
    expectRect(painter.GetColorPaintBounds(Glyph("transforms")), -74, -35.5f, 77, 52, "transforms");
    expectRect(painter.GetColorPaintBounds(Glyph("cycle")), 9, -51, 52, 52, "cycle");
    // The glyph paint's child is not measured: the deep chain below it adds nothing.
    expectRect(painter.GetColorPaintBounds(Glyph("deep")), 9, -51, 52, 52, "deep");
    expectRect(painter.GetColorPaintBounds(Glyph("plain")), 0, 0, 0, 0, "no paint");

    for (const char* name : {"solidGlyph", "linear", "radial", "sweep", "transforms", "composite", "clipped", "cycle"}) {
        ColrVisitSet set;
        EXPECT_TRUE(painter.VisitColorGlyphPaint(Glyph(name), set)) << name;
    }
    ColrVisitSet set;
    EXPECT_FALSE(painter.VisitColorGlyphPaint(Glyph("deep"), set));
    EXPECT_FALSE(painter.VisitColorGlyphPaint(Glyph("badBackdrop"), set));
}

TEST_F(ColrPainterTest, PathsHandedToTheSinkAreItsOwn)
{
    // The sink releases every path it receives: repeated walks, failing ones
    // included, hold nothing more than the first (the logger's buffers and
    // the scratch arena stay between them); the fixture checks the end.
    Open("colr1.ttf");
    size_t baseline = 0;
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"solidGlyph", "linear", "clipped", "composite", "deep", "badBackdrop"})
            Draw(name);
        if (round == 0)
            baseline = m_Allocator.Outstanding();
    }
    EXPECT_EQ(m_Allocator.Outstanding(), baseline);
}

TEST(ColrPaintTables, OperatorsBlendModesAndVisitSet)
{
    const uint32_t composite[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 8}, {8, 9},
                                     {9, 10}, {10, 11}, {11, 12}, {12, 7}, {13, 2}, {99, 2}};
    for (const auto& pair : composite)
        EXPECT_EQ(MapColrCompositeOperator(pair[0]), pair[1]) << pair[0];
    const uint32_t blend[][2] = {{23, 1}, {13, 2}, {14, 3}, {15, 4}, {16, 5}, {17, 6}, {18, 7}, {19, 8}, {20, 9},
                                 {21, 10}, {22, 11}, {24, 12}, {25, 13}, {26, 14}, {27, 15}, {3, 17}, {28, 17}};
    for (const auto& pair : blend)
        EXPECT_EQ(MapColrBlendMode(pair[0]), pair[1]) << pair[0];

    // FNV-1a of eight zero bytes and of one zero byte.
    EXPECT_EQ(ColrVisitSet::Hash(nullptr, 0), 0xa8c7f832281a39c5ull ^ 0xaf63bd4c8601b7dfull);

    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    {
        ThreadScratchScope scope;
        ColrVisitSet set;
        int a = 0;
        EXPECT_TRUE(set.Insert(&a, 1));
        EXPECT_TRUE(set.Contains(&a, 1));
        EXPECT_FALSE(set.Contains(&a, 0)) << "the root flag is part of the key";
        set.Erase(&a, 1);
        EXPECT_FALSE(set.Contains(&a, 1));
    }
    ThreadScratchScope::DestroyFreeArenas();
    SetLibraryAllocator(nullptr);
}

} // namespace
} // namespace mirzel
