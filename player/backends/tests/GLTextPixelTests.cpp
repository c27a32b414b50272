// DejaVu Sans drawn through the whole library (recording, glyph atlases,
// scene processing, OpenGL execution) against FreeType's own rendering of the
// same glyphs at the same integer pens, shaded with the back end's glyph
// colour formula.
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"

#include "base/LibrarySettings.h"
#include "core/LibraryImpl.h"
#include "shading/ShadingReference.h"
#include "memory/ThreadScratchScope.h"
#include "text/DistanceField.h"
#include "text/FontManager.h"
#include "text/GlyphRecord.h"
#include "text/MemoryStreamReader.h"
#include "text/TextAtlasManager.h"
#include "text/Typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::RgbaImage;

// The tests need the font at this path; if it is missing, ReadFont returns nothing and SetUp fails
// its assertion.
constexpr const char* DejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The harness's target size.
constexpr uint32_t TargetWidth = 160;
constexpr uint32_t TargetHeight = 96;

// Reads the whole file into memory. A missing or unreadable file gives an empty vector rather than
// an error.
std::vector<char> ReadFont()
{
    std::ifstream file(DejaVuSansPath, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

// Where one glyph of a row goes: its character, its cell and its pen.
struct GlyphCell {
    char Character;
    // Cell bounds in target pixels; Right and Bottom are exclusive, as CellAlpha's loops use them.
    uint32_t Left, Top, Right, Bottom;
    // Integer baseline origin of the glyph in target pixels, y growing downward.
    int32_t PenX, PenY;
};

// Cells in rows over the target, far enough apart that no glyph reaches into
// its neighbour's cell.
std::vector<GlyphCell> LayOut(const std::string& text, float size)
{
    // Worked example at 16 px: advance is ceil(20) + 2 = 22, and line height is ceil(23.2) + 2 =
    // 26. Seven cells fit in 160 pixels (154); an eighth would reach 176 and wraps.
    const auto advance = uint32_t(std::ceil(size * 1.25f)) + 2;
    const auto lineHeight = uint32_t(std::ceil(size * 1.45f)) + 2;
    std::vector<GlyphCell> cells;
    uint32_t x = 0, y = 0;
    for (char c : text) {
        // Wraps when the next cell would pass the right edge; x restarts at 0 on the next line.
        if (x + advance > TargetWidth) {
            x = 0;
            y += lineHeight;
        }
        // Bottom is clamped to the target height so that CellAlpha stays inside the image on the
        // last line. The pen sits 2 px in from the cell's left edge and ceil(size * 1.1) below its
        // top, for example 18 px at 16 px.
        cells.push_back({c, x, y, x + advance, std::min(y + lineHeight, TargetHeight),
                         int32_t(x) + 2, int32_t(y) + int32_t(std::ceil(size * 1.1f))});
        x += advance;
    }
    return cells;
}

// FreeType's coverage of the glyphs (loaded as the library loads them, no
// hinting), one alpha mask per image, the union of the glyphs.
class FreeTypeReference {
public:
    // Ok only when both the library and the face were created. FreeType reads a memory face from
    // the caller's bytes in place, so `bytes` must outlive this object.
    explicit FreeTypeReference(const std::vector<char>& bytes)
    {
        m_Ok = FT_Init_FreeType(&m_Library) == 0 &&
               FT_New_Memory_Face(m_Library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                                  0, &m_Face) == 0;
    }
    // Each handle is released only if it was created, the face before the library that owns it.
    ~FreeTypeReference()
    {
        if (m_Face)
            FT_Done_Face(m_Face);
        if (m_Library)
            FT_Done_FreeType(m_Library);
    }
    // Copying is deleted because two copies would free the same FreeType handles.
    FreeTypeReference(const FreeTypeReference&) = delete;
    FreeTypeReference& operator=(const FreeTypeReference&) = delete;

    bool Ok() const { return m_Ok; }

    // The char goes through uint8_t, so bytes above 127 map to code points 128 to 255 rather than
    // to sign-extended values.
    uint32_t GlyphOf(char c) const { return FT_Get_Char_Index(m_Face, FT_ULong(uint8_t(c))); }

    // The CPU distance field of a glyph's coverage at `size` pixels, with the
    // bitmap's left and top bearings.
    struct Field {
        std::vector<uint8_t> Values;
        int Width = 0, Height = 0, Stride = 0;
        int Left = 0, Top = 0;
    };
    // Renders the glyph unhinted to 8-bit coverage at `size`, then builds a field 8 texels wider
    // and taller than the bitmap. Stride is that width rounded up to a multiple of 4: a 13-wide
    // bitmap gives Width 21 and Stride (13 + 11) & ~3 = 24, so 3 bytes of row padding go to
    // Generate. If loading or rendering fails, the field comes back with no values and zero sizes.
    Field CpuField(uint32_t glyph, uint32_t size)
    {
        Field field;
        // The pixel size is set on the shared face each time, so every method sets its own size
        // before loading.
        FT_Set_Pixel_Sizes(m_Face, 0, size);
        if (FT_Load_Glyph(m_Face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            FT_Render_Glyph(m_Face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return field;
        const FT_Bitmap& bitmap = m_Face->glyph->bitmap;
        field.Width = int(bitmap.width) + 8;
        field.Height = int(bitmap.rows) + 8;
        field.Stride = (int(bitmap.width) + 11) & ~3;
        field.Left = m_Face->glyph->bitmap_left;
        field.Top = m_Face->glyph->bitmap_top;
        field.Values.resize(size_t(field.Stride) * size_t(field.Height));
        // The scope is held across the call to DistanceField::Generate.
        ThreadScratchScope scope;
        if (!DistanceField::Generate(field.Values.data(), bitmap.buffer, int32_t(bitmap.width), int32_t(bitmap.rows),
                                     uint64_t(bitmap.pitch), field.Stride - field.Width))
            field.Values.clear();
        return field;
    }

    // Coverage in 0..1, Width x Height, row major.
    std::vector<float> Coverage(const std::vector<GlyphCell>& cells, float size)
    {
        std::vector<float> coverage(size_t(TargetWidth) * TargetHeight);
        // The size is truncated to whole pixels; every case here uses whole sizes.
        FT_Set_Pixel_Sizes(m_Face, 0, FT_UInt(size));
        for (const GlyphCell& cell : cells) {
            const FT_UInt glyph = FT_Get_Char_Index(m_Face, FT_ULong(uint8_t(cell.Character)));
            if (FT_Load_Glyph(m_Face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                FT_Render_Glyph(m_Face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
                // A glyph that cannot be rendered fails the test but leaves its cell empty, and
                // the loop goes on with the others.
                ADD_FAILURE() << "FreeType cannot render '" << cell.Character << "'";
                continue;
            }
            const FT_Bitmap& bitmap = m_Face->glyph->bitmap;
            // The bitmap's top-left lies bitmap_left to the right of the pen and bitmap_top above
            // it; subtracting bitmap_top works because target y grows downward.
            const int32_t left = cell.PenX + m_Face->glyph->bitmap_left;
            const int32_t top = cell.PenY - m_Face->glyph->bitmap_top;
            for (uint32_t row = 0; row < bitmap.rows; ++row) {
                for (uint32_t column = 0; column < bitmap.width; ++column) {
                    const int32_t x = left + int32_t(column);
                    const int32_t y = top + int32_t(row);
                    // Pixels falling off the target are dropped rather than wrapped.
                    if (x < 0 || y < 0 || x >= int32_t(TargetWidth) ||
                        y >= int32_t(TargetHeight))
                        continue;
                    // Rows are stepped by the absolute pitch, at one byte per pixel, the grey
                    // format that FT_RENDER_MODE_NORMAL produces.
                    const float a = float(bitmap.buffer[row * uint32_t(std::abs(bitmap.pitch)) + column]) / 255.0f;
                    float& at = coverage[size_t(y) * TargetWidth + size_t(x)];
                    // Unions overlapping glyphs like alpha compositing, so values never exceed 1:
                    // 0.5 then 0.5 gives 0.75.
                    at = at + a * (1.0f - at);
                }
            }
        }
        return coverage;
    }

    // The glyph's outline at `size` pixels, unhinted, flattened finely into
    // closed polygons (y up, pixels).
    struct Outline {
        std::vector<std::vector<std::pair<double, double>>> Contours;

        // Exact distance to the outline, positive inside (non-zero winding).
        double SignedDistance(double x, double y) const
        {
            double nearest = std::numeric_limits<double>::infinity();
            int winding = 0;
            for (const auto& contour : Contours) {
                for (size_t i = 0; i < contour.size(); ++i) {
                    const auto [ax, ay] = contour[i];
                    // The modulo joins the last point back to the first, so every contour is
                    // closed without a repeated point.
                    const auto [bx, by] = contour[(i + 1) % contour.size()];
                    const double dx = bx - ax, dy = by - ay;
                    const double length = dx * dx + dy * dy;
                    const double t =
                        length > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length, 0.0, 1.0) : 0.0;
                    nearest = std::min(nearest, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
                    // True only when the edge straddles the horizontal line through y, with one
                    // end at or below it and the other above. A shared vertex is therefore counted
                    // once, and horizontal edges never pass, so dy is never zero in the division.
                    if ((ay <= y) != (by <= y)) {
                        const double crossX = ax + (y - ay) / dy * dx;
                        if (crossX > x)
                            winding += by > ay ? 1 : -1;
                    }
                }
            }
            return winding != 0 ? nearest : -nearest;
        }
    };
    // Decomposes the unhinted outline through the callbacks, turning FreeType's 26.6 fixed point
    // into pixels by dividing by 64. Each conic or cubic piece is flattened into 64 straight
    // segments. A load failure gives an outline with no contours.
    Outline OutlineOf(uint32_t glyph, uint32_t size)
    {
        Outline outline;
        FT_Set_Pixel_Sizes(m_Face, 0, size);
        if (FT_Load_Glyph(m_Face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return outline;
        // Keeps the current point, because the conic and cubic callbacks receive only their
        // control and end points.
        struct Walk {
            Outline* Out;
            double X = 0, Y = 0;
            static Walk& Of(void* user) { return *static_cast<Walk*>(user); }
            void Add(double x, double y)
            {
                Out->Contours.back().emplace_back(x, y);
                X = x;
                Y = y;
            }
        } walk{&outline};
        constexpr int Pieces = 64;
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            Walk& w = Walk::Of(user);
            // A move starts a new contour; the point-adding callbacks append to the last contour,
            // so a move must come first.
            w.Out->Contours.emplace_back();
            w.Add(double(to->x) / 64.0, double(to->y) / 64.0);
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            Walk::Of(user).Add(double(to->x) / 64.0, double(to->y) / 64.0);
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
            Walk& w = Walk::Of(user);
            const double x0 = w.X, y0 = w.Y, cx = double(c->x) / 64.0, cy = double(c->y) / 64.0;
            const double x1 = double(to->x) / 64.0, y1 = double(to->y) / 64.0;
            // k starts at 1 because the start point is already in the contour; k = 64 adds exactly
            // the end point.
            for (int k = 1; k <= Pieces; ++k) {
                const double t = double(k) / Pieces, u = 1.0 - t;
                w.Add(u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1);
            }
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            Walk& w = Walk::Of(user);
            const double x0 = w.X, y0 = w.Y;
            const double ax = double(c1->x) / 64.0, ay = double(c1->y) / 64.0;
            const double bx = double(c2->x) / 64.0, by = double(c2->y) / 64.0;
            const double x1 = double(to->x) / 64.0, y1 = double(to->y) / 64.0;
            for (int k = 1; k <= Pieces; ++k) {
                const double t = double(k) / Pieces, u = 1.0 - t;
                w.Add(u * u * u * x0 + 3 * u * u * t * ax + 3 * u * t * t * bx + t * t * t * x1,
                      u * u * u * y0 + 3 * u * u * t * ay + 3 * u * t * t * by + t * t * t * y1);
            }
            return 0;
        };
        // A decomposition error discards any partial contours, which the caller's non-empty
        // assertion catches.
        if (FT_Outline_Decompose(&m_Face->glyph->outline, &funcs, &walk) != 0)
            outline.Contours.clear();
        return outline;
    }

private:
    FT_Library m_Library = nullptr;
    FT_Face m_Face = nullptr;
    bool m_Ok = false;
};

uint8_t ToByte(float v)
{
    // Clamps and then rounds half away from zero: 0.5 becomes lround(127.5) = 128.
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The coverage through the glyph colour formula, premultiplied like the
// target.
RgbaImage Shade(const std::vector<float>& coverage, const shading::Float4& color)
{
    RgbaImage image{TargetWidth, TargetHeight,
                    std::vector<uint8_t>(coverage.size() * 4)};
    for (size_t i = 0; i < coverage.size(); ++i) {
        // Runs each pixel's coverage through the shading reference's glyph formula, with the same
        // colour the library draws in.
        const shading::Float4 c = shading::GlyphColor(color, coverage[i], false);
        image.Bytes[i * 4 + 0] = ToByte(c.x);
        image.Bytes[i * 4 + 1] = ToByte(c.y);
        image.Bytes[i * 4 + 2] = ToByte(c.z);
        image.Bytes[i * 4 + 3] = ToByte(c.w);
    }
    return image;
}

// Alpha-only image with black colour channels, so the edge finder sees FreeType's coverage as one
// shape.
RgbaImage AsMask(const std::vector<float>& coverage)
{
    RgbaImage image{TargetWidth, TargetHeight,
                    std::vector<uint8_t>(coverage.size() * 4)};
    for (size_t i = 0; i < coverage.size(); ++i)
        image.Bytes[i * 4 + 3] = ToByte(coverage[i]);
    return image;
}

// Sums the alpha channel over the cell's half-open bounds.
uint64_t CellAlpha(const RgbaImage& image, const GlyphCell& cell)
{
    uint64_t sum = 0;
    for (uint32_t y = cell.Top; y < cell.Bottom; ++y)
        for (uint32_t x = cell.Left; x < cell.Right; ++x)
            sum += image.At(x, y)[3];
    return sum;
}

struct TextPixelCase {
    const char* Name;
    float Size;
    const char* Options; // the library's start-up options
    // Checked against the loaded typeface's GetSdfAlgorithm, so a case whose start-up options did
    // not take effect fails early.
    uint32_t FieldMethod; // the typeface's: 1 on the CPU, 2 on the GPU
    testing::PixelTolerance Tolerance;
    // Per-cell bound on |drawn - wanted| / wanted of the summed alpha: 0.03 allows 3 %.
    double GlyphAlpha; // relative difference of a glyph's summed alpha
};

// Lets googletest print a case by its name alone.
std::ostream& operator<<(std::ostream& out, const TextPixelCase& c)
{
    return out << c.Name;
}

class GLTextPixelTest : public testing::LibraryPixelTest {
protected:
    // Resets the setting before the base SetUp starts the library, so a case without the option is
    // not left with CPU fields from an earlier case.
    void SetUp() override
    {
        // Library-wide: a library started again keeps what the last start
        // set, and only the cases that ask for it take CPU fields.
        GetLibrarySettings().DisableSDFonGPU = false;
        LibraryPixelTest::SetUp();
        // Nothing further is set up once the base has skipped or failed fatally.
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
            return;
        m_Font = ReadFont();
        ASSERT_FALSE(m_Font.empty()) << DejaVuSansPath;
        // Distance fields from the size threshold on; bitmaps below.
        m_Typeface = LoadTypeface(2);
        ASSERT_GE(m_Typeface, 0);
    }

    void TearDown() override
    {
        LibraryPixelTest::TearDown();
        m_Font.clear(); // read by the typefaces until the library is gone
        // Reset again so that later suites start with GPU fields enabled.
        GetLibrarySettings().DisableSDFonGPU = false;
    }

    // Returns -1 when the library has no font manager. The typeface reads m_Font through the
    // stream in place, so the buffer must not change while the library lives.
    int32_t LoadTypeface(uint32_t sdfMode)
    {
        FontManager* fonts = m_Library->GetFontManager();
        if (!fonts)
            return -1;
        return fonts->CreateTypeface(MemoryStreamReader::Create(m_Font.data(), uint32_t(m_Font.size())), {sdfMode, 0});
    }

    // Every row of cells as one run whose glyphs sit at the cells' pens,
    // outlined when `outlineWidth` is above 0.
    static void RecordCells(CommandBuffer& buffer, const std::vector<GlyphCell>& cells, int32_t typeface, float size,
                            const Color& color, const Color& outline = {}, float outlineWidth = 0.0f)
    {
        // Groups consecutive cells that share a baseline into one run. LayOut emits cells line by
        // line, so each line becomes exactly one run.
        for (size_t first = 0; first < cells.size();) {
            size_t end = first;
            std::string text;
            std::vector<Vec2> pens;
            while (end < cells.size() && cells[end].PenY == cells[first].PenY) {
                text += cells[end].Character;
                // Pens are relative to the run's first pen: pens at x 2, 24 and 46 give offsets 0,
                // 22 and 44.
                pens.push_back({float(cells[end].PenX - cells[first].PenX), 0.0f});
                ++end;
            }
            Paint paint;
            paint.PaintColor = color;
            paint.TextSize = size;
            paint.TextValue = typeface;
            const GlyphData glyphs{pens.data(), uint32_t(pens.size())};
            const Point3 pen{float(cells[first].PenX), float(cells[first].PenY), 0};
            // With a positive width, the outlined call is used, taking the outline colour and the
            // stroke width; otherwise a plain run is drawn.
            if (outlineWidth > 0.0f) {
                paint.StrokeWidth = outlineWidth;
                buffer.DrawText(text.data(), uint32_t(text.size()), pen, &glyphs, outline, paint);
            } else {
                buffer.DrawTextRun(text.data(), uint32_t(text.size()), pen, &glyphs, paint);
            }
            first = end;
        }
    }

    RgbaImage DrawCells(const std::vector<GlyphCell>& cells, float size, const Color& color)
    {
        return Render([&](CommandBuffer& buffer) { RecordCells(buffer, cells, m_Typeface, size, color); });
    }

    // Ties the layout constants to the harness target, so the reference and the drawing have the
    // same size.
    static_assert(Width == TargetWidth && Height == TargetHeight);
    std::vector<char> m_Font;
    int32_t m_Typeface = -1;
};

class GLTextPixelCaseTest : public GLTextPixelTest, public ::testing::WithParamInterface<TextPixelCase> {
protected:
    // Passes the case's start-up options to the library the harness creates.
    const char* Options() const override { return GetParam().Options; }
};

TEST_P(GLTextPixelCaseTest, GlyphsMatchFreeTypeAtIntegerPens)
{
    const TextPixelCase& param = GetParam();
    ASSERT_EQ(m_Library->GetFontManager()->FindTypeface(uint32_t(m_Typeface))->GetSdfAlgorithm(), param.FieldMethod);
    // At 9 px, the advance is ceil(11.25) + 2 = 14, so 11 cells fit per line and 19 characters
    // take two lines. At 32 px, the advance is 42, so 3 cells fit per line and 6 characters also
    // take two.
    const std::string text = param.Size < 20 ? "Hamburgefonstiv&@WQ" : "Hag&@W";
    const std::vector<GlyphCell> cells = LayOut(text, param.Size);
    const Color color{1.0f, 0.1f, 0.2f, 0.6f};
    const shading::Float4 shade{color.Red, color.Green, color.Blue, color.Alpha};

    const RgbaImage got = DrawCells(cells, param.Size, color);
    // Problems logged by the library while drawing fail the case but do not stop the pixel checks.
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());

    FreeTypeReference freeType(m_Font);
    ASSERT_TRUE(freeType.Ok());
    const std::vector<float> coverage = freeType.Coverage(cells, param.Size);
    const RgbaImage want = Shade(coverage, shade);
    const testing::PixelComparison comparison =
        testing::ComparePixels(got, want, testing::FindEdgePixels({AsMask(coverage)}), param.Tolerance);
    EXPECT_TRUE(comparison.Within(param.Tolerance)) << comparison.Describe();

    for (const GlyphCell& cell : cells) {
        const double wanted = double(CellAlpha(want, cell));
        const double drawn = double(CellAlpha(got, cell));
        // Every character of the text must leave ink in its cell; a blank character in the text
        // would fail this assertion.
        ASSERT_GT(wanted, 0.0) << cell.Character;
        EXPECT_LE(std::fabs(drawn - wanted) / wanted, param.GlyphAlpha)
            << "'" << cell.Character << "': " << drawn << " drawn, " << wanted << " wanted";
    }
}

INSTANTIATE_TEST_SUITE_P(
    DejaVuSans, GLTextPixelCaseTest,
    ::testing::Values(
        // Below the distance-field threshold: the atlas holds FreeType's own
        // coverage, drawn texel for pixel.
        TextPixelCase{"Bitmap9px", 9.0f, nullptr, 2, {.Interior = 2, .Edge = 2, .EdgeMean = 2.0, .SummedAlpha = 0.01},
                      0.01},
        // At 16 px the fields' smoothing leaves thin stems ('f', 'i', 'n',
        // 'u') up to 6 % (CPU) and 8 % (GPU) of ink from FreeType's.
        TextPixelCase{"CpuField16px", 16.0f, "--disableSDFonGPU", 1, {}, 0.07},
        TextPixelCase{"CpuField32px", 32.0f, "--disableSDFonGPU", 1, {}, 0.03},
        TextPixelCase{"GpuField16px", 16.0f, nullptr, 2, {.Edge = 80}, 0.09},
        TextPixelCase{"GpuField32px", 32.0f, nullptr, 2, {}, 0.03}),
    [](const ::testing::TestParamInfo<TextPixelCase>& row) { return std::string(row.param.Name); });

// Outlined text in red around blue: just outside FreeType's glyph edges the
// outline colour shows, well inside the fill colour does.
class GLOutlinedTextPixelTest : public GLTextPixelTest, public ::testing::WithParamInterface<TextPixelCase> {
protected:
    const char* Options() const override { return GetParam().Options; }
};

TEST_P(GLOutlinedTextPixelTest, TheOutlineColourRingsTheFill)
{
    const TextPixelCase& param = GetParam();
    ASSERT_EQ(m_Library->GetFontManager()->FindTypeface(uint32_t(m_Typeface))->GetSdfAlgorithm(), param.FieldMethod);
    // At 48 px, the advance is ceil(60) + 2 = 62, so only two cells fit per line; "Ha" stays on
    // one line with a 72 px line height.
    const std::vector<GlyphCell> cells = LayOut(param.Size < 40 ? "Hag&@W" : "Ha", param.Size);
    // The checks below expect this fill to come out blue and the outline colour to come out red.
    const Color fill{1.0f, 0.0f, 0.0f, 1.0f};
    const Color outline{1.0f, 1.0f, 0.0f, 0.0f};
    const RgbaImage got = Render(
        [&](CommandBuffer& buffer) { RecordCells(buffer, cells, m_Typeface, param.Size, fill, outline, 2.0f); });
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());

    FreeTypeReference freeType(m_Font);
    ASSERT_TRUE(freeType.Ok());
    const std::vector<float> coverage = freeType.Coverage(cells, param.Size);
    // Reads as zero outside the target, so border pixels have neighbours to test.
    const auto coverageAt = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= int(TargetWidth) || y >= int(TargetHeight))
            return 0.0f;
        return coverage[size_t(y) * TargetWidth + size_t(x)];
    };
    // Ring: uncovered pixels next to a mostly covered one. Core: covered
    // pixels whose four nearest neighbours are covered too.
    uint64_t ringRed = 0, ringBlue = 0, ringAlpha = 0, coreRed = 0, coreBlue = 0;
    uint32_t ring = 0, core = 0;
    for (int y = 0; y < int(TargetHeight); ++y) {
        for (int x = 0; x < int(TargetWidth); ++x) {
            // The cross (dx or dy zero, centre included) feeds `least`; all nine pixels feed
            // `most`.
            float least = 1.0f, most = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 || dy == 0)
                        least = std::min(least, coverageAt(x + dx, y + dy));
                    most = std::max(most, coverageAt(x + dx, y + dy));
                }
            }
            const uint8_t* pixel = got.At(uint32_t(x), uint32_t(y));
            // Ring: the pixel has no coverage but some neighbour is over half covered. Core: the
            // pixel and its four edge neighbours are at least 0.99 covered. The else keeps a pixel
            // out of both counts at once.
            if (coverageAt(x, y) == 0.0f && most > 0.5f) {
                ++ring;
                ringRed += pixel[0];
                ringBlue += pixel[2];
                ringAlpha += pixel[3];
            } else if (least >= 0.99f) {
                ++core;
                coreRed += pixel[0];
                coreBlue += pixel[2];
            }
        }
    }
    // Measured: the ring's mean alpha 45 to 136, red 1.7 to all of it.
    ASSERT_GT(ring, 100u);
    ASSERT_GT(core, 10u);
    // The ring's red must exceed 1.5 times its blue.
    EXPECT_GT(ringRed, ringBlue + ringBlue / 2) << "the ring is not outline-coloured";
    // The mean ring alpha must pass 30.6 out of 255.
    EXPECT_GT(double(ringAlpha) / ring, 0.12 * 255) << "the ring is barely inked";
    // Core blue must be over 20 times core red, with a mean blue above about 242.
    EXPECT_GT(coreBlue, 20 * coreRed) << "the fill is not fill-coloured";
    EXPECT_GT(double(coreBlue) / core, 0.95 * 255);
}

INSTANTIATE_TEST_SUITE_P(
    DejaVuSans, GLOutlinedTextPixelTest,
    ::testing::Values(TextPixelCase{"CpuField32px", 32.0f, "--disableSDFonGPU", 1, {}, 0},
                      TextPixelCase{"CpuField48px", 48.0f, "--disableSDFonGPU", 1, {}, 0},
                      TextPixelCase{"GpuField32px", 32.0f, nullptr, 2, {}, 0},
                      TextPixelCase{"GpuField48px", 48.0f, nullptr, 2, {}, 0}),
    [](const ::testing::TestParamInfo<TextPixelCase>& row) { return std::string(row.param.Name); });

// The atlas texture of a typeface's bitmap glyphs (its first quadrant's).
uint32_t AtlasTextureOf(FontManager& fonts, int32_t typeface)
{
    // Gives InvalidBackendId when the typeface is unknown or has no quadrants yet.
    Typeface* font = fonts.FindTypeface(uint32_t(typeface));
    if (!font)
        return InvalidBackendId;
    pyq::dyn_array_vector<AtlasQuadrantRef, LibraryMemory> quadrants;
    font->GetUsedQuadrants(quadrants);
    return quadrants.Empty() ? InvalidBackendId : quadrants[0].Target.ColorId;
}

// Five typefaces fill one atlas texture and start a second; unloading two of
// the first's moves the last typeface's glyphs into it. Its text draws the
// same from the texture it moved to.
TEST_F(GLTextPixelTest, TextIsUnchangedAfterAnUnloadMergesAtlases)
{
    // Five typefaces loaded from the same bytes, all drawn at 9 px.
    std::vector<int32_t> typefaces{m_Typeface};
    for (int k = 0; k < 4; ++k)
        typefaces.push_back(LoadTypeface(2));
    const std::vector<GlyphCell> cells = LayOut("Merged atlas text", 9.0f);
    const Color color{1.0f, 0.7f, 0.2f, 0.1f};
    const auto drawAll = [&](CommandBuffer& buffer) {
        for (int32_t typeface : typefaces)
            RecordCells(buffer, cells, typeface, 9.0f, color);
    };
    // The first render only places every typeface's glyphs in the atlases; its image is not used.
    Render(drawAll);
    FontManager& fonts = *m_Library->GetFontManager();
    const int32_t last = typefaces.back();
    const uint32_t before = AtlasTextureOf(fonts, last);
    // Precondition: the last typeface must sit in a different texture from the first before
    // anything is unloaded.
    ASSERT_NE(before, AtlasTextureOf(fonts, typefaces[0])) << "the fifth typeface shares the first texture";
    const auto drawLast = [&](CommandBuffer& buffer) { RecordCells(buffer, cells, last, 9.0f, color); };
    const RgbaImage drawn = Render(drawLast);

    const uint32_t gone[] = {uint32_t(typefaces[0]), uint32_t(typefaces[1])};
    // Unloads the first two typefaces; afterwards, the last one's quadrant must share the third
    // typeface's texture.
    m_Library->UnloadTypefaces(gone, 2);
    ASSERT_EQ(AtlasTextureOf(fonts, last), AtlasTextureOf(fonts, typefaces[2])) << "nothing was merged";
    const RgbaImage again = Render(drawLast);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
    EXPECT_GT(testing::SummedAlpha(drawn), 0u);
    // The text must draw byte for byte the same from its new texture.
    EXPECT_EQ(drawn.Bytes, again.Bytes);
}

// The distance fields the GPU made in their atlas, read back, against the
// CPU's field of the same glyph from FreeType's coverage at the generation
// size and against the exact distance to the glyph's outline, all as signed
// distances in generation pixels, where they are within the +-4 px ramp.
TEST_F(GLTextPixelTest, GpuFieldsMatchTheCpuFieldOfTheGlyph)
{
    const int32_t typeface = LoadTypeface(1);
    ASSERT_GE(typeface, 0);
    const std::string text = "Rag&8@";
    const std::vector<GlyphCell> cells = LayOut(text, 32.0f);
    Render([&](CommandBuffer& buffer) { RecordCells(buffer, cells, typeface, 32.0f, Color{}); });
    ASSERT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());

    Typeface& font = *m_Library->GetFontManager()->FindTypeface(uint32_t(typeface));
    const TextAtlasManager& atlases = *m_Library->GetFontManager()->Atlases();
    const uint32_t atlasWidth = atlases.Width(), atlasHeight = atlases.Height();
    // Distances from both fields are in generation-size pixels, and the GPU field's ramp spans
    // plus or minus `spread`.
    const auto generation = float(font.GetGenerationSize());
    const auto spread = float(font.GetSpread());
    FreeTypeReference freeType(m_Font);
    ASSERT_TRUE(freeType.Ok());
    for (char c : text) {
        SCOPED_TRACE(std::string("glyph '") + c + "'");
        uint32_t glyph = freeType.GlyphOf(c);
        GlyphRecord record = DefaultGlyphRecord();
        font.LoadGlyphs(&glyph, 1, 32.0f, true, &record, sizeof(record), 0, 1);
        ASSERT_NE(record.Target.ColorId, InvalidBackendId);
        const PixelFormat format = record.Target.Texture.Format;
        // Only one-channel atlases are read: a 16-bit format gives 2-byte texels, and R8 gives
        // 1-byte texels.
        ASSERT_TRUE(format == PixelFormat::R16 || format == PixelFormat::R8);
        const size_t texel = format == PixelFormat::R16 ? 2 : 1;
        std::vector<uint8_t> atlas(size_t(atlasWidth) * atlasHeight * texel);
        ASSERT_TRUE(m_Backend->ReadTexture(record.Target.ColorId, TextureRegion{0, 0, atlasWidth, atlasHeight},
                                           atlas.data()));
        const auto gpuDistance = [&](uint32_t x, uint32_t y) {
            const size_t at = size_t(y) * atlasWidth + x;
            float v = 0;
            if (texel == 2) {
                uint16_t word = 0;
                std::memcpy(&word, &atlas[at * 2], 2);
                v = float(word) / 65535.0f;
            } else {
                v = float(atlas[at]) / 255.0f;
            }
            // The shader's decoding spans the spread in 3.984375 units.
            return (v * 7.96875f - 3.984375f) * spread / 3.984375f;
        };

        const FreeTypeReference::Field cpu = freeType.CpuField(glyph, uint32_t(generation));
        ASSERT_FALSE(cpu.Values.empty());
        // Bilinear sample of the CPU field, where a byte b decodes to (b - 128) / 32: 128 is the
        // edge, 0 is -4 and 255 is about +3.97. `inside` is false when any of the four texels
        // would fall outside the field.
        const auto cpuDistance = [&](float a, float b, bool& inside) {
            const int x0 = int(std::floor(a)), y0 = int(std::floor(b));
            const float fx = a - float(x0), fy = b - float(y0);
            inside = x0 >= 0 && y0 >= 0 && x0 + 1 < cpu.Width && y0 + 1 < cpu.Height;
            if (!inside)
                return 0.0f;
            const auto at = [&](int x, int y) { return (float(cpu.Values[size_t(y) * cpu.Stride + size_t(x)]) - 128.0f) / 32.0f; };
            return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                   (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
        };

        // The glyph's rectangle in the atlas, in texels, from its normalised coordinates.
        const auto left = uint32_t(std::lround(record.U * float(atlasWidth)));
        const auto top = uint32_t(std::lround(record.V * float(atlasHeight)));
        const auto width = uint32_t(std::lround(record.Width * float(atlasWidth)));
        const auto height = uint32_t(std::lround(record.Height * float(atlasHeight)));
        ASSERT_GT(width, 0u);
        float worst = 0, total = 0;
        uint32_t compared = 0;
        std::string mismatches;
        for (uint32_t j = 0; j < height; ++j) {
            for (uint32_t i = 0; i < width; ++i) {
                // The pixel's centre in glyph space (y up), then in the CPU field.
                const float x = record.BearingX + float(i) + 0.5f;
                const float y = record.BearingY - float(j) - 0.5f;
                // Moves a glyph-space centre into CPU-field texel coordinates: the field starts a
                // margin left of the bitmap and a margin above its top, field rows run downward,
                // and the 0.5 aligns the sample with texel centres.
                const float a = x - float(cpu.Left - DistanceField::Margin) - 0.5f;
                const float b = float(cpu.Top + DistanceField::Margin) - y - 0.5f;
                bool inside = false;
                const float want = cpuDistance(a, b, inside);
                // Only pixels within 3.75 px of the edge are compared, inside the ramp where
                // neither field is clamped.
                if (!inside || std::fabs(want) > 3.75f)
                    continue;
                ++compared;
                const float got = gpuDistance(left + i, top + j);
                // Mismatches over 1 px are listed for the failure message, up to roughly 400
                // characters.
                if (std::fabs(got - want) > 1.0f && mismatches.size() < 400)
                    mismatches += " (" + std::to_string(i) + "," + std::to_string(j) + ": " + std::to_string(got) +
                                  " vs " + std::to_string(want) + ")";
                worst = std::max(worst, std::fabs(got - want));
                total += std::fabs(got - want);
            }
        }
        EXPECT_GT(compared, 50u);
        // The exact distance to the outline: the GPU's field is that within
        // hundredths of a pixel (measured: 0.006 px on average, 0.06 at worst),
        // so what it differs from the CPU field by (below) is the CPU field's
        // own error, largest above curved tops.
        const FreeTypeReference::Outline exact = freeType.OutlineOf(glyph, uint32_t(generation));
        ASSERT_FALSE(exact.Contours.empty());
        double exactWorst = 0, exactTotal = 0;
        uint32_t exactCompared = 0;
        for (uint32_t j = 0; j < height; ++j) {
            for (uint32_t i = 0; i < width; ++i) {
                // The same pixel centres, in glyph space, against the exact outline distance.
                const double want =
                    exact.SignedDistance(double(record.BearingX + float(i) + 0.5f), double(record.BearingY - float(j) - 0.5f));
                if (std::fabs(want) > 3.75)
                    continue;
                ++exactCompared;
                const double off = std::fabs(double(gpuDistance(left + i, top + j)) - want);
                exactWorst = std::max(exactWorst, off);
                exactTotal += off;
            }
        }
        ASSERT_GT(exactCompared, 50u);
        // Against the exact outline, the mean error must stay within 0.02 px and the worst within
        // 0.1 px.
        EXPECT_LE(exactTotal / exactCompared, 0.02);
        EXPECT_LE(exactWorst, 0.1);
        // Measured against the CPU field: 0.16 to 0.24 px on average, up to
        // 0.9 px above the glyphs' tops (the CPU field's error against the exact
        // distance is the same to a hundredth).
        EXPECT_LE(total / float(compared), 0.25f);
        EXPECT_LE(worst, 1.0f) << compared << " pixels compared, " << width << " x " << height << " at " << left
                                << "," << top << ", bearing " << record.BearingX << "," << record.BearingY
                                << ", CPU field " << cpu.Width << " x " << cpu.Height << " from " << cpu.Left << ","
                                << cpu.Top << ":" << mismatches;
    }
}

} // namespace
} // namespace mirzel
