// COLR glyphs drawn through the whole library: their layers and paint go
// into the atlas through the frame's internal layers, then the text samples
// them. Compared against FreeType's own rendering of the same glyphs, and
// paint graphs FreeType does not render (gradients, clips, composited
// groups) against their formulas.
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"

#include "core/LibraryImpl.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace mirzel {
namespace {

using testing::RgbaImage;

// The harness's target size.
constexpr uint32_t TargetWidth = 160;
constexpr uint32_t TargetHeight = 96;

// At 40 px a font unit is 0.04 px: the fixtures' outlines fall on whole
// pixels, so FreeType and the tessellated fills differ only at slopes.
constexpr float Size = 40.0f;
constexpr int32_t Pens[2][2] = {{10, 50}, {70, 90}};

std::filesystem::path FontFolder()
{
    return std::filesystem::temp_directory_path() / ("mirzel-colr-pixel-fonts-" + std::to_string(::getpid()));
}

std::vector<char> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

uint8_t ToByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// What FreeType draws of a glyph at a pen, premultiplied RGBA over
// transparent: its COLR rendering for a version-0 glyph (BGRA), or the
// coverage of a plain outline in a colour for a version-1 glyph, whose
// paint graph FreeType does not render.
class FreeTypeReference {
public:
    explicit FreeTypeReference(const std::vector<char>& bytes)
    {
        m_Ok = FT_Init_FreeType(&m_Library) == 0 &&
               FT_New_Memory_Face(m_Library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                                  0, &m_Face) == 0;
    }
    ~FreeTypeReference()
    {
        if (m_Face)
            FT_Done_Face(m_Face);
        if (m_Library)
            FT_Done_FreeType(m_Library);
    }
    FreeTypeReference(const FreeTypeReference&) = delete;
    FreeTypeReference& operator=(const FreeTypeReference&) = delete;

    bool Ok() const { return m_Ok; }

    // `color` RGBA, not premultiplied; ignored for a colour rendering.
    RgbaImage Draw(const char* glyphName, float size, int32_t penX, int32_t penY, bool colour, const float color[4])
    {
        RgbaImage image{TargetWidth, TargetHeight, std::vector<uint8_t>(size_t(TargetWidth) * TargetHeight * 4)};
        FT_Set_Pixel_Sizes(m_Face, 0, FT_UInt(size));
        const FT_UInt glyph = FT_Get_Name_Index(m_Face, glyphName);
        const FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER | (colour ? FT_LOAD_COLOR : 0);
        if (glyph == 0 || FT_Load_Glyph(m_Face, glyph, flags) != 0) {
            ADD_FAILURE() << "FreeType cannot render " << glyphName;
            return image;
        }
        const FT_Bitmap& bitmap = m_Face->glyph->bitmap;
        EXPECT_EQ(bitmap.pixel_mode, colour ? FT_PIXEL_MODE_BGRA : FT_PIXEL_MODE_GRAY) << glyphName;
        const int32_t left = penX + m_Face->glyph->bitmap_left;
        const int32_t top = penY - m_Face->glyph->bitmap_top;
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
            for (uint32_t column = 0; column < bitmap.width; ++column) {
                const int32_t x = left + int32_t(column), y = top + int32_t(row);
                if (x < 0 || y < 0 || x >= int32_t(image.Width) || y >= int32_t(image.Height))
                    continue;
                uint8_t* out = &image.Bytes[(size_t(y) * image.Width + size_t(x)) * 4];
                const uint8_t* in = bitmap.buffer + size_t(row) * size_t(std::abs(bitmap.pitch));
                if (colour) {
                    const uint8_t* bgra = in + column * 4;
                    out[0] = bgra[2];
                    out[1] = bgra[1];
                    out[2] = bgra[0];
                    out[3] = bgra[3];
                } else {
                    const float a = float(in[column]) / 255.0f * color[3];
                    out[0] = ToByte(color[0] * a);
                    out[1] = ToByte(color[1] * a);
                    out[2] = ToByte(color[2] * a);
                    out[3] = ToByte(a);
                }
            }
        }
        return image;
    }

private:
    FT_Library m_Library = nullptr;
    FT_Face m_Face = nullptr;
    bool m_Ok = false;
};

struct ColorGlyphCase {
    const char* Name;
    const char* File;
    char Character;
    const char* Glyph;  // the glyph drawn as the text
    bool FreeTypeColour; // FreeType renders the glyph itself; else `Outline` in `Color`
    const char* Outline;
    float Color[4];
};

std::ostream& operator<<(std::ostream& out, const ColorGlyphCase& c) { return out << c.Name; }

class ColorGlyphFixture : public testing::LibraryPixelTest {
protected:
    static void SetUpTestSuite()
    {
        LibraryPixelTest::SetUpTestSuite();
        std::error_code error;
        std::filesystem::create_directories(FontFolder(), error);
        const std::string command =
            std::string("/usr/bin/python3 ") + MIRZEL_COLR_FONT_SCRIPT + " " + FontFolder().string();
        s_FontsMade = !error && std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        std::error_code error;
        std::filesystem::remove_all(FontFolder(), error);
    }

    void TearDown() override
    {
        LibraryPixelTest::TearDown();
        m_Font.clear(); // read by the typeface until the library is gone
    }

    // `text` drawn at both pens; a second frame draws the same, and steady
    // frames allocate the same.
    RgbaImage RenderTwice(const char* file, const std::string& text)
    {
        EXPECT_TRUE(s_FontsMade) << "the colour fonts could not be made (python3-fonttools)";
        m_Font = ReadFile(FontFolder() / file);
        EXPECT_FALSE(m_Font.empty());
        if (m_Font.empty())
            return {};
        FontManager& fonts = *m_Library->GetFontManager();
        const int32_t typeface =
            fonts.CreateTypeface(MemoryStreamReader::Create(m_Font.data(), uint32_t(m_Font.size())), {0, 0});
        EXPECT_GE(typeface, 0);
        const auto record = [&](CommandBuffer& buffer) {
            Paint paint;
            paint.PaintColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
            paint.TextSize = Size;
            paint.TextValue = typeface;
            for (const auto& pen : Pens)
                buffer.DrawTextRun(text.data(), uint32_t(text.size()), Point3{float(pen[0]), float(pen[1]), 0},
                                   nullptr, paint);
        };
        const RgbaImage got = Render(record);
        // Later frames take the glyphs from the atlas as they are, and once
        // the context has been reused the synthetic commands' blocks are
        // gone: a steady frame allocates the same as the one before it.
        const RgbaImage again = Render(record);
        EXPECT_EQ(got.Bytes, again.Bytes);
        const auto frameAllocations = [&] {
            const uint64_t before = m_Allocator.TotalAllocations();
            Render(record);
            return m_Allocator.TotalAllocations() - before;
        };
        // One frame per geometry ring entry and constant slot fills the pools.
        for (int warm = 0; warm < 8; ++warm)
            frameAllocations();
        const uint64_t steady = frameAllocations();
        EXPECT_EQ(frameAllocations(), steady);
        return got;
    }

    static_assert(Width == TargetWidth && Height == TargetHeight);
    static inline bool s_FontsMade = false;
    std::vector<char> m_Font;
};

class GLColorGlyphPixelTest : public ColorGlyphFixture, public ::testing::WithParamInterface<ColorGlyphCase> {};

TEST_P(GLColorGlyphPixelTest, ColourGlyphsMatchFreeTypeAtIntegerPens)
{
    const ColorGlyphCase& param = GetParam();
    const RgbaImage got = RenderTwice(param.File, std::string(1, param.Character));
    ASSERT_EQ(got.Bytes.size(), size_t(TargetWidth) * TargetHeight * 4);

    FreeTypeReference freeType(m_Font);
    ASSERT_TRUE(freeType.Ok());
    RgbaImage want = freeType.Draw(param.FreeTypeColour ? param.Glyph : param.Outline, Size, Pens[0][0], Pens[0][1],
                                   param.FreeTypeColour, param.Color);
    const RgbaImage second = freeType.Draw(param.FreeTypeColour ? param.Glyph : param.Outline, Size, Pens[1][0],
                                           Pens[1][1], param.FreeTypeColour, param.Color);
    for (size_t i = 0; i < want.Bytes.size(); ++i)
        want.Bytes[i] = uint8_t(std::max(want.Bytes[i], second.Bytes[i]));
    ASSERT_GT(testing::SummedAlpha(want), 0u);
    const testing::PixelTolerance tolerance;
    // Edges between the layers count as edges too: each channel as a mask.
    std::vector<RgbaImage> masks(4, RgbaImage{TargetWidth, TargetHeight, std::vector<uint8_t>(want.Bytes.size())});
    for (size_t i = 0; i < want.Bytes.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            masks[c].Bytes[i + 3] = want.Bytes[i + c];
    const testing::PixelComparison comparison =
        testing::ComparePixels(got, want, testing::FindEdgePixels(masks), tolerance);
    EXPECT_TRUE(comparison.Within(tolerance)) << comparison.Describe();
    EXPECT_LE(testing::SummedAlphaError(got, want), tolerance.SummedAlpha);
}

INSTANTIATE_TEST_SUITE_P(
    Colr, GLColorGlyphPixelTest,
    ::testing::Values(
        // Version 0: a red square under a triangle in the text colour (black).
        ColorGlyphCase{"Layers", "colr0.ttf", 'C', "layered", true, nullptr, {}},
        // Version 1: the square's outline filled with palette blue at half
        // its half alpha.
        ColorGlyphCase{"PaintSolid", "colr1.ttf", 'D', "solidGlyph", false, "sq", {0.0f, 0.0f, 1.0f, 0.25f}}),
    [](const ::testing::TestParamInfo<ColorGlyphCase>& row) { return std::string(row.param.Name); });

// Paint graphs FreeType does not render, against their formulas: colours
// premultiplied, in font units (y up from the baseline).
struct Premultiplied {
    float R = 0.0f, G = 0.0f, B = 0.0f, A = 0.0f;
};

constexpr Premultiplied Red{1.0f, 0.0f, 0.0f, 1.0f};
constexpr Premultiplied Green{0.0f, 1.0f, 0.0f, 1.0f};

Premultiplied Lerp(const Premultiplied& a, const Premultiplied& b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A + (b.A - a.A) * t};
}

bool InSquare(float x, float y) { return x >= 100.0f && x <= 600.0f && y >= 0.0f && y <= 500.0f; }
bool InTriangle(float x, float y) { return y >= 0.0f && y <= 2.0f * x && y <= 2.0f * (1000.0f - x); }

// Porter-Duff of the green triangle (source) onto the red square (backdrop)
// at a point wholly inside or outside each.
Premultiplied Composite(float x, float y, float sourceFactor(bool backdrop), float backdropFactor(bool source))
{
    const bool s = InTriangle(x, y), b = InSquare(x, y);
    const float fs = s ? sourceFactor(b) : 0.0f;
    const float fb = b ? backdropFactor(s) : 0.0f;
    return {Red.R * fb, Green.G * fs, 0.0f, fs + fb};
}

// Red to green across the square.
Premultiplied LinearSquare(float x, float y)
{
    return InSquare(x, y) ? Lerp(Red, Green, (x - 100.0f) / 500.0f) : Premultiplied{};
}

// The triangle clips a vertical gradient, the glyph's clip box clips both.
Premultiplied ClippedTriangle(float x, float y)
{
    const bool inBox = x >= 0.0f && x <= 800.0f && y >= 0.0f && y <= 700.0f;
    return inBox && InTriangle(x, y) ? Lerp(Red, Green, y / 1000.0f) : Premultiplied{};
}

struct PaintedGlyphCase {
    const char* Name;
    const char* Text;
    Premultiplied (*Expected)(float x, float y);
};

std::ostream& operator<<(std::ostream& out, const PaintedGlyphCase& c) { return out << c.Name; }

const PaintedGlyphCase PaintedGlyphs[] = {
    {"LinearGradient", "C", LinearSquare},
    {"RadialGradient", "D",
     [](float x, float y) {
         return InSquare(x, y) ? Lerp(Red, Green, std::hypot(x - 350.0f, y - 250.0f) / 250.0f) : Premultiplied{};
     }},
    {"ClippedGradient", "E", ClippedTriangle},
    // A clipped glyph leaves the atlas layer unclipped for the next one.
    {"ClippedThenLinear", "EC",
     [](float x, float y) { return x < 1000.0f ? ClippedTriangle(x, y) : LinearSquare(x - 1000.0f, y); }},
    {"SourceOver", "F",
     [](float x, float y) {
         return Composite(x, y, [](bool) { return 1.0f; }, [](bool s) { return s ? 0.0f : 1.0f; });
     }},
    {"SourceIn", "G",
     [](float x, float y) {
         return Composite(x, y, [](bool b) { return b ? 1.0f : 0.0f; }, [](bool) { return 0.0f; });
     }},
    {"DestinationOut", "H",
     [](float x, float y) {
         return Composite(x, y, [](bool) { return 0.0f; }, [](bool s) { return s ? 0.0f : 1.0f; });
     }},
    {"Xor", "I",
     [](float x, float y) {
         return Composite(x, y, [](bool b) { return b ? 0.0f : 1.0f; }, [](bool s) { return s ? 0.0f : 1.0f; });
     }},
    // Green times red is black where both are opaque.
    {"Multiply", "J",
     [](float x, float y) {
         const bool s = InTriangle(x, y), b = InSquare(x, y);
         return s && b ? Premultiplied{0.0f, 0.0f, 0.0f, 1.0f} : s ? Green : b ? Red : Premultiplied{};
     }},
    // Counter-clockwise from the x axis (y up) over half a turn, then the
    // last colour.
    {"SweepGradient", "K",
     [](float x, float y) {
         constexpr float Pi = 3.14159265f;
         float angle = std::atan2(y - 250.0f, x - 350.0f);
         if (angle < 0.0f)
             angle += 2.0f * Pi;
         return InSquare(x, y) ? Lerp(Red, Green, angle / Pi) : Premultiplied{};
     }},
};

class GLColorGlyphPaintTest : public ColorGlyphFixture, public ::testing::WithParamInterface<PaintedGlyphCase> {};

// Clips through masks instead of the stencil.
class GLColorGlyphMaskClipTest : public GLColorGlyphPaintTest {
protected:
    const char* Options() const override { return "--enableAAClipping"; }
};

// Pixels whose 4 x 4 samples all see the same shapes are held to the
// formula at their centre; the others are edges (a stencil clip's whole
// pixels against coverage) and are skipped.
void ExpectFormulaPixels(const RgbaImage& got, const PaintedGlyphCase& param);

TEST_P(GLColorGlyphPaintTest, PaintGraphsMatchTheirFormulas)
{
    const RgbaImage got = RenderTwice("colrdraw.ttf", GetParam().Text);
    ExpectFormulaPixels(got, GetParam());
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

TEST_P(GLColorGlyphMaskClipTest, ClippedPaintGraphsMatchTheirFormulas)
{
    const RgbaImage got = RenderTwice("colrdraw.ttf", GetParam().Text);
    ExpectFormulaPixels(got, GetParam());
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

void ExpectFormulaPixels(const RgbaImage& got, const PaintedGlyphCase& param)
{
    ASSERT_EQ(got.Bytes.size(), size_t(TargetWidth) * TargetHeight * 4);
    constexpr float UnitsPerPixel = 1000.0f / Size;
    constexpr int32_t Tolerance = 4;
    int32_t worst = 0;
    uint32_t interior = 0, covered = 0;
    std::string first;
    for (uint32_t y = 0; y < TargetHeight; ++y) {
        for (uint32_t x = 0; x < TargetWidth; ++x) {
            // The first pen's glyphs end at its baseline, the second's begin there.
            const int32_t* pen = int32_t(y) < Pens[0][1] ? Pens[0] : Pens[1];
            const auto at = [&](float px, float py) {
                return param.Expected((px - float(pen[0])) * UnitsPerPixel, (float(pen[1]) - py) * UnitsPerPixel);
            };
            const Premultiplied centre = at(float(x) + 0.5f, float(y) + 0.5f);
            bool uniform = true;
            for (int sy = 0; sy < 4 && uniform; ++sy) {
                for (int sx = 0; sx < 4 && uniform; ++sx) {
                    const Premultiplied sample = at(float(x) + (float(sx) + 0.5f) / 4.0f,
                                                    float(y) + (float(sy) + 0.5f) / 4.0f);
                    // Gradients change by a few hundredths across a pixel,
                    // shapes by whole colours.
                    uniform = std::fabs(sample.R - centre.R) < 0.1f && std::fabs(sample.G - centre.G) < 0.1f &&
                              std::fabs(sample.B - centre.B) < 0.1f && std::fabs(sample.A - centre.A) < 0.1f;
                }
            }
            const uint8_t* pixel = &got.Bytes[(size_t(y) * TargetWidth + x) * 4];
            covered += pixel[3] != 0 ? 1 : 0;
            if (!uniform)
                continue;
            ++interior;
            const float want[4] = {centre.R, centre.G, centre.B, centre.A};
            for (int c = 0; c < 4; ++c) {
                const int32_t error = std::abs(int32_t(pixel[c]) - int32_t(ToByte(want[c])));
                if (error > Tolerance && first.empty())
                    first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                            std::to_string(c) + ": " + std::to_string(pixel[c]) + " for " +
                            std::to_string(ToByte(want[c]));
                worst = std::max(worst, error);
            }
        }
    }
    EXPECT_LE(worst, Tolerance) << first;
    EXPECT_GT(covered, 0u);
    EXPECT_GT(interior, TargetWidth * TargetHeight / 2);
}

INSTANTIATE_TEST_SUITE_P(Colr, GLColorGlyphPaintTest, ::testing::ValuesIn(PaintedGlyphs),
                         [](const ::testing::TestParamInfo<PaintedGlyphCase>& row) {
                             return std::string(row.param.Name);
                         });
INSTANTIATE_TEST_SUITE_P(Colr, GLColorGlyphMaskClipTest, ::testing::Values(PaintedGlyphs[2], PaintedGlyphs[3]),
                         [](const ::testing::TestParamInfo<PaintedGlyphCase>& row) {
                             return std::string(row.param.Name);
                         });

} // namespace
} // namespace mirzel
