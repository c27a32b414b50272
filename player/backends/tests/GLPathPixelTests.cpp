// Paths filled, stroked and used as clips through the whole library on
// llvmpipe, against Cairo's drawing of the same geometry. Each path is one
// list of commands fed to both.
#include "support/CairoReference.h"
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"

#include <mirzel/Path.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::RgbaImage;

struct Command {
    PathCommandType Type = PathCommandType::MoveTo;
    Vec2 Points[3]{};
};

using Commands = std::vector<Command>;

Command M(float x, float y)
{
    return {PathCommandType::MoveTo, {{x, y}}};
}
Command L(float x, float y)
{
    return {PathCommandType::LineTo, {{x, y}}};
}
Command C(Vec2 a, Vec2 b, Vec2 end)
{
    return {PathCommandType::CubicTo, {a, b, end}};
}
Command Z()
{
    return {PathCommandType::Close, {}};
}

// A five-pointed star drawn in one stroke: its centre is wound twice.
Commands Pentagram(float cx, float cy, float r)
{
    Commands out;
    for (int k = 0; k < 5; ++k) {
        const float a = -std::numbers::pi_v<float> / 2 + float(k) * 4.0f * std::numbers::pi_v<float> / 5.0f;
        const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        out.push_back(k == 0 ? M(x, y) : L(x, y));
    }
    out.push_back(Z());
    return out;
}

// A circle of four cubics, clockwise on screen or against it.
Commands Circle4(float cx, float cy, float r, bool clockwise)
{
    constexpr float K = 0.5522847f;
    const float s = clockwise ? 1.0f : -1.0f;
    const float k = K * r;
    return {
        M(cx + r, cy),
        C({cx + r, cy + s * k}, {cx + k, cy + s * r}, {cx, cy + s * r}),
        C({cx - k, cy + s * r}, {cx - r, cy + s * k}, {cx - r, cy}),
        C({cx - r, cy - s * k}, {cx - k, cy - s * r}, {cx, cy - s * r}),
        C({cx + k, cy - s * r}, {cx + r, cy - s * k}, {cx + r, cy}),
        Z(),
    };
}

Commands Joined(std::initializer_list<Commands> parts)
{
    Commands out;
    for (const Commands& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Path* MakePath(const Commands& commands)
{
    Path* path = Path::Create();
    for (const Command& c : commands) {
        switch (c.Type) {
        case PathCommandType::MoveTo:
            path->MoveTo(c.Points[0]);
            break;
        case PathCommandType::LineTo:
            path->LineTo(c.Points[0]);
            break;
        case PathCommandType::CubicTo:
            path->CubicTo(c.Points[0], c.Points[1], c.Points[2]);
            break;
        default:
            path->Close();
            break;
        }
    }
    return path;
}

void CairoPath(cairo_t* cr, const Commands& commands)
{
    cairo_new_path(cr);
    for (const Command& c : commands) {
        const Vec2* p = c.Points;
        switch (c.Type) {
        case PathCommandType::MoveTo:
            cairo_move_to(cr, double(p[0].X), double(p[0].Y));
            break;
        case PathCommandType::LineTo:
            cairo_line_to(cr, double(p[0].X), double(p[0].Y));
            break;
        case PathCommandType::CubicTo:
            cairo_curve_to(cr, double(p[0].X), double(p[0].Y), double(p[1].X), double(p[1].Y), double(p[2].X),
                           double(p[2].Y));
            break;
        default:
            cairo_close_path(cr);
            break;
        }
    }
}

struct PathDraw {
    const char* Name = "";
    Commands Geometry{};
    Color PaintColor{1.0f, 0.9f, 0.3f, 0.1f}; // alpha first
    bool Stroke = false;
    int32_t FillRule = 0; // 0 even-odd, 1 non-zero
    float Width = 1.0f;
    int32_t Join = 0; // 0 bevel, 1 miter, 2 round
    int32_t Cap = 0;  // 0 butt, 1 round, 2 square
    std::vector<float> Dashes{};
    float DashOffset = 0.0f;
};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

RgbaImage ToRgba(cairo_surface_t* surface, uint32_t width, uint32_t height)
{
    cairo_surface_flush(surface);
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t argb;
            std::memcpy(&argb, data + size_t(y) * stride + x * 4, 4);
            uint8_t* p = &image.Bytes[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(argb >> 16);
            p[1] = uint8_t(argb >> 8);
            p[2] = uint8_t(argb);
            p[3] = uint8_t(argb >> 24);
        }
    }
    return image;
}

void CairoDraw(cairo_t* cr, const PathDraw& draw, bool white)
{
    const Color& c = draw.PaintColor;
    if (white)
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
    else
        cairo_set_source_rgba(cr, double(c.Red), double(c.Green), double(c.Blue), double(c.Alpha));
    CairoPath(cr, draw.Geometry);
    if (!draw.Stroke) {
        cairo_set_fill_rule(cr, draw.FillRule == 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        return;
    }
    cairo_set_line_width(cr, double(draw.Width));
    cairo_set_line_join(cr, draw.Join == 0   ? CAIRO_LINE_JOIN_BEVEL
                            : draw.Join == 1 ? CAIRO_LINE_JOIN_MITER
                                             : CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, draw.Cap == 0   ? CAIRO_LINE_CAP_BUTT
                           : draw.Cap == 1 ? CAIRO_LINE_CAP_ROUND
                                           : CAIRO_LINE_CAP_SQUARE);
    cairo_set_miter_limit(cr, 10.0);
    if (!draw.Dashes.empty()) {
        const std::vector<double> dashes(draw.Dashes.begin(), draw.Dashes.end());
        cairo_set_dash(cr, dashes.data(), int(dashes.size()), double(draw.DashOffset));
    }
    cairo_stroke(cr);
}

// `white` gives the draw's coverage.
RgbaImage Reference(const PathDraw& draw, uint32_t width, uint32_t height, bool white = false)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)), cairo_surface_destroy);
    {
        Context cr(cairo_create(surface.get()), cairo_destroy);
        CairoDraw(cr.get(), draw, white);
    }
    return ToRgba(surface.get(), width, height);
}

void Record(CommandBuffer& buffer, const PathDraw& draw)
{
    Path* path = MakePath(draw.Geometry);
    Paint paint;
    paint.PaintColor = draw.PaintColor;
    paint.FillRule = draw.FillRule;
    paint.StrokeWidth = draw.Width;
    paint.LineJoin = draw.Join;
    paint.LineCap = draw.Cap;
    if (!draw.Stroke) {
        buffer.FillPath(path, paint);
    } else if (draw.Dashes.empty()) {
        buffer.StrokePath(path, paint, nullptr);
    } else {
        const DashDescription dash{draw.Dashes.data(), uint32_t(draw.Dashes.size()), draw.DashOffset};
        buffer.StrokePath(path, paint, &dash);
    }
    path->Release();
}

class GLPathPixelTest : public testing::LibraryPixelTest {
protected:
    // Compares, and on failure leaves both pictures in the working folder.
    void ExpectMatches(const PathDraw& draw, const testing::PixelTolerance& tolerance, double summedAlpha)
    {
        SCOPED_TRACE(draw.Name);
        m_Log.Clear();
        const RgbaImage got = Render([&](CommandBuffer& buffer) { Record(buffer, draw); });
        const RgbaImage want = Reference(draw, Width, Height);
        const std::vector<bool> edges = testing::FindEdgePixels({Reference(draw, Width, Height, true)});
        const testing::PixelComparison result = testing::ComparePixels(got, want, edges, tolerance);
        EXPECT_TRUE(result.Within(tolerance)) << result.Describe();
        EXPECT_LE(testing::SummedAlphaError(got, want), summedAlpha);
        if (!result.Within(tolerance) || testing::SummedAlphaError(got, want) > summedAlpha) {
            testing::WritePng(got, std::string(draw.Name) + "-drawn.png");
            testing::WritePng(want, std::string(draw.Name) + "-reference.png");
        }
        EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
    }
};

constexpr Color Opaque{1.0f, 0.15f, 0.45f, 0.85f};
constexpr Color Translucent{0.5f, 0.1f, 0.3f, 0.95f};

TEST_F(GLPathPixelTest, FillsMatchCairoUnderBothRules)
{
    // A blob of curves crossing itself, with a loop.
    const Commands curves{M(20, 80), C({10, 10}, {150, 0}, {110, 60}), C({90, 92}, {40, 20}, {140, 86}), L(60, 88),
                          Z()};
    const std::vector<PathDraw> cases{
        {.Name = "Pentagram", .Geometry = Pentagram(80.3f, 50.2f, 44.0f), .PaintColor = Opaque},
        {.Name = "RingSameDirection",
         .Geometry = Joined({Circle4(78.4f, 47.6f, 40.0f, true), Circle4(82.0f, 50.0f, 18.5f, true)}),
         .PaintColor = Opaque},
        {.Name = "RingOppositeDirection",
         .Geometry = Joined({Circle4(78.4f, 47.6f, 40.0f, true), Circle4(82.0f, 50.0f, 18.5f, false)}),
         .PaintColor = Opaque},
        {.Name = "Curves", .Geometry = curves, .PaintColor = Translucent},
        // Two overlapping rectangles: a translucent union is blended once.
        {.Name = "OverlappingContours",
         .Geometry = {M(10.5f, 10.25f), L(100, 10.25f), L(100, 70), L(10.5f, 70), Z(), M(60.5f, 30), L(150, 30),
                      L(150, 90.5f), L(60.5f, 90.5f), Z()},
         .PaintColor = Translucent},
    };
    // The tessellation snaps points to quarter pixels and cuts the fringe
    // of sharp tips short of Cairo's exact coverage: a pixel at a star's tip
    // or a curve's extreme may differ by up to 40 % coverage.
    testing::PixelTolerance tolerance;
    tolerance.Edge = 110;
    for (const PathDraw& row : cases) {
        for (int32_t rule : {0, 1}) {
            PathDraw draw = row;
            draw.FillRule = rule;
            const std::string name = std::string(row.Name) + (rule == 0 ? "EvenOdd" : "NonZero");
            draw.Name = name.c_str();
            ExpectMatches(draw, tolerance, 0.01);
        }
    }
}

// The same fills drawn from the path atlas: each shape rendered once into a
// multisampled page and drawn as a textured quad.
class GLPathAtlasPixelTest : public GLPathPixelTest {
protected:
    void ConfigureLibrary(RenderingLibraryParams& params) const override
    {
        params.UsePathAtlas = 1;
        params.PathAtlasSize = 256;
        params.PathAtlasCellSize = 256;
    }
};

TEST_F(GLPathAtlasPixelTest, AtlasFillsMatchCairoUnderBothRules)
{
    const Commands curves{M(20, 80), C({10, 10}, {150, 0}, {110, 60}), C({90, 92}, {40, 20}, {140, 86}), L(60, 88),
                          Z()};
    const std::vector<PathDraw> cases{
        {.Name = "AtlasPentagram", .Geometry = Pentagram(80.3f, 50.2f, 44.0f), .PaintColor = Opaque},
        {.Name = "AtlasRing",
         .Geometry = Joined({Circle4(78.4f, 47.6f, 40.0f, true), Circle4(82.0f, 50.0f, 18.5f, false)}),
         .PaintColor = Opaque},
        {.Name = "AtlasCurves", .Geometry = curves, .PaintColor = Translucent},
        // Taller than wide: placed rotated in its page.
        {.Name = "AtlasTallTriangle", .Geometry = {M(70, 4), L(100, 92), L(64, 80), Z()}, .PaintColor = Opaque},
    };
    // Four samples a pixel: an edge pixel's coverage is a multiple of a
    // quarter where the tessellation's is exact.
    testing::PixelTolerance tolerance;
    tolerance.Edge = 110;
    tolerance.EdgeMean = 40.0;
    for (const PathDraw& row : cases) {
        for (int32_t rule : {0, 1}) {
            PathDraw draw = row;
            draw.FillRule = rule;
            const std::string name = std::string(row.Name) + (rule == 0 ? "EvenOdd" : "NonZero");
            draw.Name = name.c_str();
            ExpectMatches(draw, tolerance, 0.02);
        }
    }
}

// One shape at two places shares its atlas item; both quads show it.
TEST_F(GLPathAtlasPixelTest, AShapeDrawnTwiceFillsBothPlaces)
{
    const Commands left = Pentagram(40.0f, 48.0f, 30.0f);
    const Commands right = Pentagram(120.0f, 48.0f, 30.0f);
    const RgbaImage got = Render([&](CommandBuffer& buffer) {
        Record(buffer, {.Geometry = left, .PaintColor = Opaque, .FillRule = 1});
        Record(buffer, {.Geometry = right, .PaintColor = Opaque, .FillRule = 1});
    });
    const RgbaImage want =
        Reference({.Geometry = Joined({left, right}), .PaintColor = Opaque, .FillRule = 1}, Width, Height);
    EXPECT_LE(testing::SummedAlphaError(got, want), 0.02);
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

// Frame after frame the page is drawn into the texture of the frame before:
// each frame shows its own shape, also one of the same bounds at the same
// place as the last frame's.
TEST_F(GLPathAtlasPixelTest, EachFrameShowsItsOwnShapesInTheReusedPage)
{
    const Commands square{M(40, 20), L(120, 20), L(120, 90), L(40, 90), Z()};
    const Commands notched{M(40, 20), L(120, 20), L(120, 90), L(80, 40), L(40, 90), Z()};
    const std::vector<PathDraw> frames{
        {.Name = "ReusedPageSquare", .Geometry = square, .PaintColor = Opaque, .FillRule = 1},
        {.Name = "ReusedPageNotched", .Geometry = notched, .PaintColor = Opaque, .FillRule = 1},
        {.Name = "ReusedPageSquareAgain", .Geometry = square, .PaintColor = Opaque, .FillRule = 1},
        {.Name = "ReusedPagePentagram", .Geometry = Pentagram(80.3f, 50.2f, 44.0f), .PaintColor = Opaque},
    };
    testing::PixelTolerance tolerance;
    tolerance.Edge = 110;
    tolerance.EdgeMean = 40.0;
    for (const PathDraw& draw : frames)
        ExpectMatches(draw, tolerance, 0.02);
}

// The same fills with the winding left to the GPU: non-zero fills are
// wound into the stencil, given their fringe and covered; even-odd fills
// keep the CPU tessellation.
class GLPathGpuFillPixelTest : public GLPathPixelTest {
protected:
    const char* Options() const override { return "--allowGPUHeavyFillPathAlgorithm"; }
};

TEST_F(GLPathGpuFillPixelTest, GpuWoundFillsMatchCairoUnderBothRules)
{
    const Commands curves{M(20, 80), C({10, 10}, {150, 0}, {110, 60}), C({90, 92}, {40, 20}, {140, 86}), L(60, 88),
                          Z()};
    const std::vector<PathDraw> cases{
        {.Name = "GpuPentagram", .Geometry = Pentagram(80.3f, 50.2f, 44.0f), .PaintColor = Opaque},
        {.Name = "GpuRingSameDirection",
         .Geometry = Joined({Circle4(78.4f, 47.6f, 40.0f, true), Circle4(82.0f, 50.0f, 18.5f, true)}),
         .PaintColor = Opaque},
        {.Name = "GpuRingOppositeDirection",
         .Geometry = Joined({Circle4(78.4f, 47.6f, 40.0f, true), Circle4(82.0f, 50.0f, 18.5f, false)}),
         .PaintColor = Opaque},
        {.Name = "GpuCurves", .Geometry = curves, .PaintColor = Translucent},
        // A translucent union is blended once, the edge too.
        {.Name = "GpuOverlappingContours",
         .Geometry = {M(10.5f, 10.25f), L(100, 10.25f), L(100, 70), L(10.5f, 70), Z(), M(60.5f, 30), L(150, 30),
                      L(150, 90.5f), L(60.5f, 90.5f), Z()},
         .PaintColor = Translucent},
        // Wound against the screen: negative windings are filled too.
        {.Name = "GpuCounterClockwiseCircle", .Geometry = Circle4(80.0f, 50.0f, 30.0f, false), .PaintColor = Opaque},
    };
    // The cover paints a pixel whose centre is wound in full: an edge pixel
    // just inside gets up to half a pixel's coverage more than Cairo gives.
    testing::PixelTolerance tolerance;
    tolerance.Edge = 150;
    for (const PathDraw& row : cases) {
        for (int32_t rule : {0, 1}) {
            PathDraw draw = row;
            draw.FillRule = rule;
            const std::string name = std::string(row.Name) + (rule == 0 ? "EvenOdd" : "NonZero");
            draw.Name = name.c_str();
            ExpectMatches(draw, tolerance, 0.02);
        }
    }
}

// A closed scribble of `points` lines running to and fro between the left
// and the right third of the target at random heights, from a SplitMix64
// sequence: nearly every line crosses half of the others.
Commands Scribble(uint64_t seed, int points)
{
    const auto next = [&seed] {
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const auto unit = [&] { return float(next() >> 40) * (1.0f / 16777216.0f); };
    Commands out;
    for (int i = 0; i < points; ++i) {
        const float x = (i % 2 == 0 ? 3.0f : 107.0f) + 50.0f * unit();
        const float y = 3.0f + 90.0f * unit();
        out.push_back(i == 0 ? M(x, y) : L(x, y));
    }
    out.push_back(Z());
    return out;
}

// A scribble whose crossings are too many for the CPU mesh is not dropped:
// it is wound in the stencil and covered, under either rule, also where
// the GPU-wound fills are not switched on.
TEST_F(GLPathPixelTest, ScribblesTooCrossedToMeshAreStillFilled)
{
    const PathDraw scribble{.Name = "Scribble", .Geometry = Scribble(6, 520), .PaintColor = Translucent};
    // Whole pixels are covered: a pixel the fill covers only partly may
    // fall either way, but no more than that, and the coverage adds up.
    testing::PixelTolerance tolerance;
    tolerance.Edge = 255;
    tolerance.EdgeMean = 128.0;
    for (int32_t rule : {0, 1}) {
        PathDraw draw = scribble;
        draw.FillRule = rule;
        const std::string name = std::string("Scribble") + (rule == 0 ? "EvenOdd" : "NonZero");
        draw.Name = name.c_str();
        m_Log.Clear();
        const RgbaImage got = Render([&](CommandBuffer& buffer) { Record(buffer, draw); });
        const RgbaImage want = Reference(draw, Width, Height);
        const std::vector<bool> edges = testing::FindEdgePixels({Reference(draw, Width, Height, true)});
        const testing::PixelComparison result = testing::ComparePixels(got, want, edges, tolerance);
        EXPECT_TRUE(result.Within(tolerance)) << name << ": " << result.Describe();
        EXPECT_LE(testing::SummedAlphaError(got, want), 0.05) << name;
        // The mesh gave up, and said so; nothing else went wrong.
        const std::vector<std::string> problems = Problems();
        ASSERT_EQ(problems.size(), 1u) << name;
        EXPECT_NE(problems[0].find("Mesh simplification produced too many edges. Interrupting."), std::string::npos);
        if (!result.Within(tolerance)) {
            testing::WritePng(got, name + "-drawn.png");
            testing::WritePng(want, name + "-reference.png");
        }
    }
}

// An open zigzag with a sharp and a wide corner, under every join and cap.
// Translucent: the stroke's own overlaps at the joins are blended once.
TEST_F(GLPathPixelTest, StrokesMatchCairosStroker)
{
    const Commands zigzag{M(24.5f, 70.0f), L(56.0f, 22.5f), L(80.25f, 74.0f), L(132.0f, 30.0f)};
    testing::PixelTolerance tolerance;
    tolerance.EdgeMean = 12.0;
    for (float width : {1.5f, 4.0f, 20.0f}) {
        for (int32_t join : {0, 1, 2}) {
            for (int32_t cap : {0, 1, 2}) {
                const std::string name = "Stroke" + std::to_string(int(width * 10)) + "Join" + std::to_string(join) +
                                         "Cap" + std::to_string(cap);
                const PathDraw draw{.Name = name.c_str(),
                                    .Geometry = zigzag,
                                    .PaintColor = Translucent,
                                    .Stroke = true,
                                    .Width = width,
                                    .Join = join,
                                    .Cap = cap};
                ExpectMatches(draw, tolerance, width < 2.0f ? 0.04 : 0.015);
            }
        }
    }
}

TEST_F(GLPathPixelTest, SelfOverlappingStrokesBlendOnce)
{
    // A closed figure eight of lines: its two halves cross in the middle.
    const PathDraw crossing{.Name = "CrossingLines",
                            .Geometry = {M(20, 20), L(140, 80), L(140, 20), L(20, 80), Z()},
                            .PaintColor = Translucent,
                            .Stroke = true,
                            .Width = 12.0f,
                            .Join = 2};
    testing::PixelTolerance tolerance;
    tolerance.EdgeMean = 12.0;
    ExpectMatches(crossing, tolerance, 0.015);
}

// Hairlines and thin strokes: a pixel wide or less, drawn at once. They
// have no join geometry: Cairo's bevel join is the closest.
TEST_F(GLPathPixelTest, HairlinesMatchCairosStroker)
{
    const Commands curve{M(12.5f, 80.0f), C({40, 0}, {110, 120}, {148, 12.5f})};
    const Commands lines{M(10.0f, 20.5f), L(150.0f, 20.5f), L(80.0f, 88.0f), L(10.0f, 40.0f)};
    // Coverage of a line a pixel wide spreads differently across its two
    // rows; the summed coverage agrees closely.
    testing::PixelTolerance tolerance;
    tolerance.Edge = 160;
    tolerance.EdgeMean = 40.0;
    for (float width : {1.0f, 0.5f}) {
        for (const Commands* geometry : {&curve, &lines}) {
            const std::string name =
                std::string(geometry == &curve ? "HairlineCurve" : "HairlineLines") + std::to_string(int(width * 10));
            ExpectMatches({.Name = name.c_str(),
                           .Geometry = *geometry,
                           .PaintColor = Opaque,
                           .Stroke = true,
                           .Width = width,
                           .Join = 0},
                          tolerance, 0.08);
        }
    }
}

TEST_F(GLPathPixelTest, DashesMatchCairosDashes)
{
    const Commands curve{M(12.5f, 80.0f), C({40, 0}, {110, 120}, {148, 12.5f})};
    const Commands line{M(10.5f, 40.5f), L(150.5f, 60.0f)};
    // Dash ends on curves are measured along the flattened curve.
    testing::PixelTolerance tolerance;
    tolerance.Edge = 128;
    tolerance.EdgeMean = 14.0;
    const std::vector<PathDraw> cases{
        {.Name = "DashedCurve",
         .Geometry = curve,
         .PaintColor = Opaque,
         .Stroke = true,
         .Width = 4.0f,
         .Dashes = {12.0f, 6.0f}},
        {.Name = "DashedLineWithPhase",
         .Geometry = line,
         .PaintColor = Translucent,
         .Stroke = true,
         .Width = 6.0f,
         .Join = 1,
         .Dashes = {20.0f, 7.0f, 3.0f, 7.0f},
         .DashOffset = 5.0f},
        {.Name = "DashedRoundCaps",
         .Geometry = curve,
         .PaintColor = Opaque,
         .Stroke = true,
         .Width = 5.0f,
         .Join = 2,
         .Cap = 1,
         .Dashes = {9.0f, 8.0f}},
    };
    // Round caps are polygons a little inside Cairo's circles: small dots
    // lose a few percent of their coverage.
    for (const PathDraw& draw : cases)
        ExpectMatches(draw, tolerance, 0.05);
}

// Closed figures: a dash running over a corner or the closing point joins
// there, as Cairo's does, and the loop's last dash meets its first.
TEST_F(GLPathPixelTest, ClosedDashedPathsMatchCairo)
{
    const Commands square{M(30.5f, 20.5f), L(110.5f, 20.5f), L(110.5f, 80.5f), L(30.5f, 80.5f), Z()};
    testing::PixelTolerance tolerance;
    tolerance.Edge = 128;
    tolerance.EdgeMean = 14.0;
    const std::vector<PathDraw> cases{
        {.Name = "DashedSquareRoundJoins",
         .Geometry = square,
         .PaintColor = Opaque,
         .Stroke = true,
         .Width = 6.0f,
         .Join = 2,
         .Dashes = {30.0f, 10.0f}},
        {.Name = "DashedSquareOverTheClose",
         .Geometry = square,
         .PaintColor = Translucent,
         .Stroke = true,
         .Width = 4.0f,
         .Join = 1,
         .Dashes = {25.0f, 5.0f},
         .DashOffset = 12.0f},
    };
    for (const PathDraw& draw : cases)
        ExpectMatches(draw, tolerance, 0.05);
}

// A stroke wider than the curve's own loop is tight: the loop fills in.
TEST_F(GLPathPixelTest, TightCurveLoopsMatchCairo)
{
    const Commands loop{M(80, 48), C({150, -20}, {150, 110}, {80, 48}), C({10, -20}, {10, 110}, {80, 48}), Z()};
    testing::PixelTolerance tolerance;
    tolerance.Edge = 128;
    tolerance.EdgeMean = 14.0;
    ExpectMatches({.Name = "TightLoopWidth9",
                   .Geometry = loop,
                   .PaintColor = Translucent,
                   .Stroke = true,
                   .Width = 9.0f,
                   .Join = 2},
                  tolerance, 0.05);
}

// A path clip through which a colour is painted: a pentagram (under the
// non-zero rule, without its centre hole) and a ring with a hole.
constexpr Color ClipFill{1.0f, 0.2f, 0.6f, 0.9f};

Commands StarAndRing()
{
    return Joined(
        {Pentagram(50.0f, 48.0f, 40.0f), Circle4(118.0f, 48.0f, 30.0f, true), Circle4(118.0f, 48.0f, 14.0f, false)});
}

RgbaImage ClipReference(const Commands& clip, uint32_t width, uint32_t height, bool antialias)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)), cairo_surface_destroy);
    {
        Context cr(cairo_create(surface.get()), cairo_destroy);
        cairo_set_antialias(cr.get(), antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        CairoPath(cr.get(), clip);
        cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr.get());
        cairo_set_source_rgba(cr.get(), double(ClipFill.Red), double(ClipFill.Green), double(ClipFill.Blue),
                              double(ClipFill.Alpha));
        cairo_paint(cr.get());
    }
    return ToRgba(surface.get(), width, height);
}

using GLPathClipPixelTest = GLPathPixelTest;

TEST_F(GLPathClipPixelTest, StencilClipMatchesCairosAliasedClip)
{
    const RgbaImage got = Render([&](CommandBuffer& buffer) {
        Path* path = MakePath(StarAndRing());
        buffer.ClipPath(path, 0, 1); // non-zero
        path->Release();
        Paint paint;
        paint.PaintColor = ClipFill;
        buffer.FillRect(Rect{0, 0, 0, float(Width), float(Height)}, paint);
    });
    const RgbaImage want = ClipReference(StarAndRing(), Width, Height, false);
    // Pixels the region covers only partly may fall either way.
    const std::vector<bool> edges = testing::FindEdgePixels({ClipReference(StarAndRing(), Width, Height, true)});
    testing::PixelTolerance tolerance;
    tolerance.Edge = 255;
    tolerance.EdgeMean = 128.0;
    const testing::PixelComparison result = testing::ComparePixels(got, want, edges, tolerance);
    EXPECT_TRUE(result.Within(tolerance)) << result.Describe();
    EXPECT_LT(testing::SummedAlphaError(got, want), 0.05);
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

class GLPathClipMaskPixelTest : public GLPathPixelTest {
protected:
    const char* Options() const override { return "--enableAAClipping"; }
};

TEST_F(GLPathClipMaskPixelTest, ClipMaskMatchesCairosAntialiasedClip)
{
    const RgbaImage got = Render([&](CommandBuffer& buffer) {
        Path* path = MakePath(StarAndRing());
        buffer.ClipPath(path, 0, 1); // non-zero
        path->Release();
        Paint paint;
        paint.PaintColor = ClipFill;
        buffer.FillRect(Rect{0, 0, 0, float(Width), float(Height)}, paint);
    });
    const RgbaImage want = ClipReference(StarAndRing(), Width, Height, true);
    testing::PixelTolerance tolerance;
    tolerance.Edge = 80;
    tolerance.EdgeMean = 12.0;
    const testing::PixelComparison result =
        testing::ComparePixels(got, want, testing::FindEdgePixels({want}), tolerance);
    EXPECT_TRUE(result.Within(tolerance)) << result.Describe();
    EXPECT_LT(testing::SummedAlphaError(got, want), 0.01);
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

// A fill wound on the GPU inside a path clip: the winding shares the
// stencil with the clip, which must still hold for the draw after it.
TEST_F(GLPathGpuFillPixelTest, GpuWoundFillKeepsToAStencilClip)
{
    const Commands disc = Circle4(84.0f, 48.0f, 46.0f, false);
    constexpr Color Wash{0.3f, 0.1f, 0.8f, 0.2f};
    const RgbaImage got = Render([&](CommandBuffer& buffer) {
        Path* clip = MakePath(StarAndRing());
        buffer.ClipPath(clip, 0, 1); // non-zero
        clip->Release();
        Record(buffer, {.Geometry = disc, .PaintColor = ClipFill, .FillRule = 1});
        Paint paint;
        paint.PaintColor = Wash;
        buffer.FillRect(Rect{0, 0, 0, float(Width), float(Height)}, paint);
    });
    const auto reference = [&](bool antialiasClip) {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(Width), int(Height)),
                        cairo_surface_destroy);
        {
            Context cr(cairo_create(surface.get()), cairo_destroy);
            cairo_set_antialias(cr.get(), antialiasClip ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
            CairoPath(cr.get(), StarAndRing());
            cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
            cairo_clip(cr.get());
            cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
            CairoDraw(cr.get(), {.Geometry = disc, .PaintColor = ClipFill, .FillRule = 1}, false);
            cairo_set_source_rgba(cr.get(), double(Wash.Red), double(Wash.Green), double(Wash.Blue),
                                  double(Wash.Alpha));
            cairo_paint(cr.get());
        }
        return ToRgba(surface.get(), Width, Height);
    };
    const RgbaImage want = reference(false);
    // The clip's partly covered pixels may fall either way; the disc's edge
    // is drawn as the fills above draw it.
    const std::vector<bool> edges =
        testing::FindEdgePixels({reference(true), Reference({.Geometry = disc, .FillRule = 1}, Width, Height, true)});
    testing::PixelTolerance tolerance;
    tolerance.Edge = 255;
    tolerance.EdgeMean = 128.0;
    const testing::PixelComparison result = testing::ComparePixels(got, want, edges, tolerance);
    EXPECT_TRUE(result.Within(tolerance)) << result.Describe();
    EXPECT_LT(testing::SummedAlphaError(got, want), 0.05);
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

} // namespace
} // namespace mirzel
