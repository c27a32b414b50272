// COLR glyphs drawn through the whole library: their layers and paint go
// into the atlas through the frame's internal layers, then the text samples
// them. Compared against FreeType's own rendering of the same glyphs.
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

class GLColorGlyphPixelTest : public testing::LibraryPixelTest,
                              public ::testing::WithParamInterface<ColorGlyphCase> {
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

    static_assert(Width == TargetWidth && Height == TargetHeight);
    static inline bool s_FontsMade = false;
    std::vector<char> m_Font;
};

TEST_P(GLColorGlyphPixelTest, ColourGlyphsMatchFreeTypeAtIntegerPens)
{
    const ColorGlyphCase& param = GetParam();
    ASSERT_TRUE(s_FontsMade) << "the colour fonts could not be made (python3-fonttools)";
    m_Font = ReadFile(FontFolder() / param.File);
    ASSERT_FALSE(m_Font.empty());
    FontManager& fonts = *m_Library->GetFontManager();
    const int32_t typeface =
        fonts.CreateTypeface(MemoryStreamReader::Create(m_Font.data(), uint32_t(m_Font.size())), {0, 0});
    ASSERT_GE(typeface, 0);

    // At 40 px a font unit is 0.04 px: the fixtures' outlines fall on whole
    // pixels, so FreeType and the tessellated fills differ only at slopes.
    constexpr float Size = 40.0f;
    const int32_t pens[][2] = {{10, 50}, {70, 90}};
    const auto recordGlyph = [&](char character) {
        return [&, character](CommandBuffer& buffer) {
            Paint paint;
            paint.PaintColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
            paint.TextSize = Size;
            paint.TextValue = typeface;
            for (const auto& pen : pens)
                buffer.DrawTextRun(&character, 1, Point3{float(pen[0]), float(pen[1]), 0}, nullptr, paint);
        };
    };
    const RgbaImage got = Render(recordGlyph(param.Character));
    // Later frames take the glyphs from the atlas as they are, and once the
    // context has been reused the synthetic commands' blocks are gone: a
    // steady frame allocates the same as the one before it.
    const RgbaImage again = Render(recordGlyph(param.Character));
    EXPECT_EQ(got.Bytes, again.Bytes);
    const auto frameAllocations = [&] {
        const uint64_t before = m_Allocator.TotalAllocations();
        Render(recordGlyph(param.Character));
        return m_Allocator.TotalAllocations() - before;
    };
    // One frame per geometry ring entry and constant slot fills the pools.
    for (int warm = 0; warm < 8; ++warm)
        frameAllocations();
    const uint64_t steady = frameAllocations();
    EXPECT_EQ(frameAllocations(), steady);

    FreeTypeReference freeType(m_Font);
    ASSERT_TRUE(freeType.Ok());
    RgbaImage want = freeType.Draw(param.FreeTypeColour ? param.Glyph : param.Outline, Size, pens[0][0], pens[0][1],
                                   param.FreeTypeColour, param.Color);
    const RgbaImage second = freeType.Draw(param.FreeTypeColour ? param.Glyph : param.Outline, Size, pens[1][0],
                                           pens[1][1], param.FreeTypeColour, param.Color);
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

} // namespace
} // namespace mirzel
