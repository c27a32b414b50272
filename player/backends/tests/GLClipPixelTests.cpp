// Clips drawn through the whole library on llvmpipe against Cairo's clip of
// the same shapes: the clip region is an A8 mask built with SOURCE (value 0),
// DEST_OUT (1), DEST_IN (2) and OVER (3), through which a colour is painted.
// Stencil clips compare with the aliased region, clip masks with the
// anti-aliased one.
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"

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

enum class ClipShapeKind { Rect, RoundedRect, Circle, Quad };

// One clip command: a shape, and a Value from 0 to 3 that picks how it combines with the region so
// far, following the Cairo operators listed above.
struct ClipStep {
    ClipShapeKind Kind = ClipShapeKind::Rect;
    int32_t Value = 0;
    Rect Bounds{}; // a circle: centre X, Y and radius Width
    float Radius = 0.0f;
    // Read only for Quad steps, in path order.
    Vec2 Corners[4]{};
};

constexpr Color Fill{1.0f, 0.2f, 0.6f, 0.9f}; // alpha first

// Builds the Cairo path for one step. Each sub-path starts fresh so that cairo_arc draws no line
// from a previous current point, and the rounded rectangle runs clockwise through four quarter
// arcs, starting at its top-right corner.
void ShapePath(cairo_t* cr, const ClipStep& step)
{
    const double x = double(step.Bounds.X), y = double(step.Bounds.Y), w = double(step.Bounds.Width),
                 h = double(step.Bounds.Height);
    constexpr double Pi = std::numbers::pi;
    switch (step.Kind) {
    case ClipShapeKind::Rect:
        cairo_rectangle(cr, x, y, w, h);
        break;
    case ClipShapeKind::RoundedRect: {
        const double q = double(step.Radius);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - q, y + q, q, -Pi / 2, 0);
        cairo_arc(cr, x + w - q, y + h - q, q, 0, Pi / 2);
        cairo_arc(cr, x + q, y + h - q, q, Pi / 2, Pi);
        cairo_arc(cr, x + q, y + q, q, Pi, 3 * Pi / 2);
        cairo_close_path(cr);
        break;
    }
    case ClipShapeKind::Circle:
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, w, 0, 2 * Pi);
        cairo_close_path(cr);
        break;
    case ClipShapeKind::Quad:
        cairo_move_to(cr, double(step.Corners[0].X), double(step.Corners[0].Y));
        for (int i = 1; i < 4; ++i)
            cairo_line_to(cr, double(step.Corners[i].X), double(step.Corners[i].Y));
        cairo_close_path(cr);
        break;
    }
}

// The colour painted through the clip region; `antialias` gives the region's
// partial pixels (where the aliased clip may fall either way).
RgbaImage Reference(const std::vector<ClipStep>& steps, uint32_t width, uint32_t height, bool antialias)
{
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
    // The A8 mask holds the clip region as alpha. It is painted fully opaque first, so an empty
    // step list clips nothing.
    Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, int(width), int(height)), cairo_surface_destroy);
    {
        Context cr(cairo_create(mask.get()), cairo_destroy);
        cairo_set_antialias(cr.get(), antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
        cairo_paint(cr.get()); // no clip yet: everything visible
        for (const ClipStep& step : steps) {
            // Indexed by step.Value, so Value must lie in 0..3.
            static constexpr cairo_operator_t Operators[] = {CAIRO_OPERATOR_SOURCE, CAIRO_OPERATOR_DEST_OUT,
                                                             CAIRO_OPERATOR_DEST_IN, CAIRO_OPERATOR_OVER};
            if (step.Value == 0) {
                // SOURCE is bounded: the old region goes first.
                cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
                cairo_paint(cr.get());
            }
            // DEST_IN is unbounded: it also clears outside the shape.
            cairo_set_operator(cr.get(), Operators[step.Value]);
            ShapePath(cr.get(), step);
            // Filling also clears the path, so the next step builds its shape from scratch.
            cairo_fill(cr.get());
        }
    }
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)), cairo_surface_destroy);
    {
        Context cr(cairo_create(out.get()), cairo_destroy);
        // Cairo takes the channels by name, so the alpha-first layout of Color does not matter
        // here.
        cairo_set_source_rgba(cr.get(), double(Fill.Red), double(Fill.Green), double(Fill.Blue), double(Fill.Alpha));
        // The fill colour is painted through the mask's alpha: uncovered pixels stay transparent
        // and partly covered ones take partial alpha.
        cairo_mask_surface(cr.get(), mask.get(), 0, 0);
    }
    // Flushed so that pending drawing reaches the pixel data before it is read directly.
    cairo_surface_flush(out.get());
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    const uint8_t* data = cairo_image_surface_get_data(out.get());
    const int stride = cairo_image_surface_get_stride(out.get());
    // Cairo's ARGB32 pixel is a native-endian 32-bit word with alpha in the top byte,
    // premultiplied. Reading the word with memcpy and shifting gives RGBA bytes on any byte order,
    // so a fully covered pixel comes out with R 51 and A 255.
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

// Replays a step through the library's own clip calls with the same Value, so both renderers apply
// the same combination. A circle passes its centre and radius at Z 0.
void Record(CommandBuffer& buffer, const ClipStep& step)
{
    const Rect& r = step.Bounds;
    switch (step.Kind) {
    case ClipShapeKind::Rect:
        buffer.ClipRect(r, step.Value, 0);
        break;
    case ClipShapeKind::RoundedRect:
        buffer.ClipRoundedRect(r, CornerRadii{step.Radius, step.Radius, step.Radius, step.Radius}, step.Value);
        break;
    case ClipShapeKind::Circle:
        buffer.ClipCircle(Circle{r.X, r.Y, 0.0f, r.Width}, step.Value);
        break;
    case ClipShapeKind::Quad: {
        Quad quad;
        for (int i = 0; i < 4; ++i)
            quad.Points[i] = Point3{step.Corners[i].X, step.Corners[i].Y, 0.0f};
        buffer.ClipQuad(quad, step.Value, 0);
        break;
    }
    }
}

struct ClipCase {
    const char* Name;
    std::vector<ClipStep> Steps;
};

// The plain rectangle has fractional edges (x 20.5, y 10.25, height 50.5), so its boundaries cross
// pixels.
std::vector<ClipCase> Cases()
{
    const ClipStep rect{.Kind = ClipShapeKind::Rect, .Value = 0, .Bounds = {20.5f, 10.25f, 0, 70.0f, 50.5f}};
    const ClipStep rounded{
        .Kind = ClipShapeKind::RoundedRect, .Value = 0, .Bounds = {30.0f, 12.0f, 0, 90.0f, 64.0f}, .Radius = 18.0f};
    const ClipStep circle{.Kind = ClipShapeKind::Circle, .Value = 0, .Bounds = {80.0f, 48.0f, 0, 30.5f, 0}};
    ClipStep quad{.Kind = ClipShapeKind::Quad, .Value = 0};
    quad.Corners[0] = {40.0f, 20.0f};
    quad.Corners[1] = {120.0f, 8.0f};
    quad.Corners[2] = {130.0f, 80.0f};
    quad.Corners[3] = {30.0f, 70.0f};
    // Copies a template step, replacing only its Value and Bounds.
    const auto with = [](ClipStep step, int32_t value, Rect bounds) {
        step.Value = value;
        step.Bounds = bounds;
        return step;
    };
    // NestedValues starts with the rounded rectangle (SOURCE) and intersects it with a circle
    // (DEST_IN). It then cuts a square hole (DEST_OUT), adds a small circle (OVER) and finally
    // intersects everything with a 150x90 rectangle.
    return {
        {"Rect", {rect}},
        {"RoundedRect", {rounded}},
        {"Circle", {circle}},
        {"Quad", {quad}},
        {"NestedValues",
         {rounded, with(circle, 2, {70.0f, 44.0f, 0, 36.0f, 0}), with(rect, 1, {60.0f, 30.0f, 0, 20.0f, 20.0f}),
          with(circle, 3, {130.0f, 80.0f, 0, 12.0f, 0}), with(rect, 2, {0.0f, 0.0f, 0, 150.0f, 90.0f})}},
    };
}

using GLClipPixelTest = testing::LibraryPixelTest;

TEST_F(GLClipPixelTest, StencilClipsMatchCairosAliasedClip)
{
    for (const ClipCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Each case records its clip steps, then fills the whole target, so the image shows
        // exactly the clip region.
        const RgbaImage got = Render([&](CommandBuffer& buffer) {
            for (const ClipStep& step : c.Steps)
                Record(buffer, step);
            Paint paint;
            paint.PaintColor = Fill;
            buffer.FillRect(Rect{0, 0, 0, float(Width), float(Height)}, paint);
        });
        const RgbaImage want = Reference(c.Steps, Width, Height, false);
        // Pixels the region covers only partly may fall either way.
        const std::vector<bool> edges = testing::FindEdgePixels({Reference(c.Steps, Width, Height, true)});
        testing::PixelTolerance tolerance;
        // Edge pixels may differ completely, though only half a byte on average, while interior
        // pixels are held to the default tolerance.
        tolerance.Edge = 255;
        tolerance.EdgeMean = 128.0;
        tolerance.SummedAlpha = 0.05;
        const testing::PixelComparison result = testing::ComparePixels(got, want, edges, tolerance);
        EXPECT_TRUE(result.Within(tolerance)) << result.Describe();
        // The stencil keeps every pixel a shape touches at all (coverage of
        // 1/256 and up), Cairo's aliased clip the pixels whose centres it
        // holds: a circle's region is larger by about its half-pixel rim.
        EXPECT_LT(testing::SummedAlphaError(got, want), 0.05);
    }
    // The harness must report no problems over all the cases.
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

class GLClipMaskPixelTest : public testing::LibraryPixelTest {
protected:
    // Turns on antialiased clipping, so shaped clips go through masks rather than the stencil.
    const char* Options() const override { return "--enableAAClipping"; }
};

TEST_F(GLClipMaskPixelTest, ClipMasksMatchCairosAntialiasedClip)
{
    // The loop takes each case by value so the Rect case's bounds can be changed below.
    for (ClipCase c : Cases()) {
        SCOPED_TRACE(c.Name);
        // A lone rectangle clip becomes the scissor, whole pixels only.
        if (std::string(c.Name) == "Rect")
            c.Steps[0].Bounds = Rect{20.0f, 10.0f, 0, 70.0f, 51.0f};
        const RgbaImage got = Render([&](CommandBuffer& buffer) {
            for (const ClipStep& step : c.Steps)
                Record(buffer, step);
            Paint paint;
            paint.PaintColor = Fill;
            buffer.FillRect(Rect{0, 0, 0, float(Width), float(Height)}, paint);
        });
        const RgbaImage want = Reference(c.Steps, Width, Height, true);
        // Edges come from the antialiased reference itself, which marks the partly covered pixels.
        const std::vector<bool> edges = testing::FindEdgePixels({want});
        // Edge coverage of the masks' shapes against Cairo's sixteen-sample
        // rasteriser.
        testing::PixelTolerance tolerance;
        // The tolerances are far tighter than the stencil test's, since mask coverage should
        // follow Cairo's partial coverage closely.
        tolerance.Edge = 80;
        tolerance.EdgeMean = 12.0;
        tolerance.SummedAlpha = 0.01;
        const testing::PixelComparison result = testing::ComparePixels(got, want, edges, tolerance);
        EXPECT_TRUE(result.Within(tolerance)) << result.Describe();
        EXPECT_LT(testing::SummedAlphaError(got, want), 0.01);
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

} // namespace
} // namespace mirzel
