// Gradient fills drawn through the whole library on llvmpipe against Cairo's
// patterns of the same geometry, stops and extend mode, filling the whole
// target.
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"

#include "scene/SceneImpl.h"

#include <mirzel/ShaderManager.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace mirzel {
namespace {

using testing::RgbaImage;

// Both Reference and Create switch on this, so each case is drawn by Cairo and by the library from
// the same fields.
enum class GradientKind { Linear, Radial, TwoPoint };

// A stop has no alpha: Create writes 1.0f and Reference uses Cairo's RGB stop, so every stop is
// opaque on both sides.
struct Stop {
    float Offset;
    float R, G, B;
};

// Fields mean different things per kind: Linear reads First and Second as the end points with both
// radii 0; Radial reads First as the centre, FirstRadius as the radius and SecondRadius as a y
// scale, and ignores Second; TwoPoint reads both circles.
struct GradientCase {
    const char* Name;
    GradientKind Kind;
    Vec2 First;
    float FirstRadius;
    Vec2 Second;
    float SecondRadius; // radial: the vertical ratio
    std::vector<Stop> Stops;
    // Passed unchanged to the library as RenderFlagMode and mapped to Cairo's extend in Reference,
    // so both sides read the same value.
    uint32_t Mode; // 1 repeat, 2 mirror, else pad
};

// Cairo's ARGB32 pixel is read as one native 32-bit word with alpha in the top byte, so the shifts
// give R, G, B and A whatever the byte order; the bytes stay premultiplied, as Cairo stores them.
RgbaImage Convert(cairo_surface_t* surface, uint32_t width, uint32_t height)
{
    // Cairo needs a flush before its pixel data is read directly, so that the paint has reached
    // memory.
    cairo_surface_flush(surface);
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t argb;
            // Rows are addressed by Cairo's stride, which may be wider than width * 4, while the
            // output is packed tightly.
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

RgbaImage Reference(const GradientCase& c, uint32_t width, uint32_t height)
{
    cairo_pattern_t* pattern = nullptr;
    switch (c.Kind) {
    case GradientKind::Linear:
        pattern = cairo_pattern_create_linear(double(c.First.X), double(c.First.Y), double(c.Second.X),
                                              double(c.Second.Y));
        break;
    // Cairo's pattern matrix maps user space to pattern space; translate is applied before the
    // scale, so a point becomes (x - cx, (y - cy) * ratio). For RadialElliptic (centre 80,48,
    // ratio 0.5) a pixel 20 below the centre lands 10 from the pattern's centre.
    case GradientKind::Radial: {
        // A circle squeezed vertically: pattern space is the circle's.
        pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, double(c.FirstRadius));
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, 1.0, double(c.SecondRadius));
        cairo_matrix_translate(&matrix, -double(c.First.X), -double(c.First.Y));
        cairo_pattern_set_matrix(pattern, &matrix);
        break;
    }
    case GradientKind::TwoPoint:
        pattern = cairo_pattern_create_radial(double(c.First.X), double(c.First.Y), double(c.FirstRadius),
                                              double(c.Second.X), double(c.Second.Y), double(c.SecondRadius));
        break;
    }
    for (const Stop& stop : c.Stops)
        cairo_pattern_add_color_stop_rgb(pattern, double(stop.Offset), double(stop.R), double(stop.G), double(stop.B));
    // Only 1 and 2 pick repeat and reflect; any other value pads, matching the library's default.
    cairo_pattern_set_extend(pattern, c.Mode == 1   ? CAIRO_EXTEND_REPEAT
                                      : c.Mode == 2 ? CAIRO_EXTEND_REFLECT
                                                    : CAIRO_EXTEND_PAD);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    // The context and pattern are freed once painted, and the surface is kept until Convert has
    // copied it.
    cairo_destroy(cr);
    cairo_pattern_destroy(pattern);
    RgbaImage image = Convert(surface, width, height);
    cairo_surface_destroy(surface);
    return image;
}

// Packs four floats per stop (1, B, G, R) and one offset per stop; desc points into these local
// vectors, which live until the factory returns.
Shader* Create(ShaderManager& manager, const GradientCase& c)
{
    std::vector<float> colors;
    std::vector<float> offsets;
    for (const Stop& stop : c.Stops) {
        colors.insert(colors.end(), {1.0f, stop.B, stop.G, stop.R}); // a, b, g, r
        offsets.push_back(stop.Offset);
    }
    GradientDescription desc;
    desc.Colors = colors.data();
    desc.Offsets = offsets.data();
    desc.StopCount = int32_t(c.Stops.size());
    desc.RenderFlagMode = c.Mode;
    switch (c.Kind) {
    case GradientKind::Linear: {
        const Vec2 points[2] = {c.First, c.Second};
        return manager.CreateLinearGradient(points, desc);
    }
    case GradientKind::Radial:
        return manager.CreateRadialGradient(c.First, c.FirstRadius, c.SecondRadius, desc);
    case GradientKind::TwoPoint:
        return manager.CreateTwoPointGradient(c.First, c.FirstRadius, c.Second, c.SecondRadius, desc);
    }
    // Only reached if Kind holds none of the three values; the test's ASSERT_NE then stops the
    // run.
    return nullptr;
}

std::vector<GradientCase> Cases()
{
    const std::vector<Stop> two{{0.0f, 1.0f, 0.1f, 0.1f}, {1.0f, 0.1f, 0.2f, 0.9f}};
    const std::vector<Stop> three{{0.0f, 0.9f, 0.1f, 0.1f}, {0.5f, 0.1f, 0.8f, 0.2f}, {1.0f, 0.1f, 0.2f, 0.9f}};
    const std::vector<Stop> ramp{{0.0f, 0.9f, 0.1f, 0.1f},
                                 {0.2f, 0.9f, 0.8f, 0.1f},
                                 {0.45f, 0.1f, 0.8f, 0.2f},
                                 {0.7f, 0.1f, 0.7f, 0.9f},
                                 {1.0f, 0.5f, 0.1f, 0.6f}};
    // The repeat and mirror cases span only 40 pixels (30 to 70), so the ramp wraps several times
    // across the target; the radial cases leave Second empty because it is ignored there.
    return {
        {"Linear2", GradientKind::Linear, {20, 10}, 0, {140, 80}, 0, two, 0},
        {"Linear3", GradientKind::Linear, {20, 10}, 0, {140, 80}, 0, three, 0},
        {"LinearRamp", GradientKind::Linear, {10, 0}, 0, {150, 0}, 0, ramp, 0},
        {"LinearRepeat", GradientKind::Linear, {30, 0}, 0, {70, 0}, 0, ramp, 1},
        {"LinearMirror", GradientKind::Linear, {30, 0}, 0, {70, 0}, 0, ramp, 2},
        {"Radial2", GradientKind::Radial, {80, 48}, 60, {}, 1.0f, two, 0},
        {"RadialElliptic", GradientKind::Radial, {80, 48}, 70, {}, 0.5f, ramp, 0},
        {"RadialRepeat", GradientKind::Radial, {80, 48}, 25, {}, 1.0f, three, 1},
        // Equal radii: a band between the circles' tangents, transparent
        // beyond them, every radius along it positive.
        {"TwoPoint", GradientKind::TwoPoint, {50, 48.25f}, 20, {110, 48.25f}, 20, ramp, 0},
        {"TwoPointMirror", GradientKind::TwoPoint, {60, 48.25f}, 20, {80, 48.25f}, 20, three, 2},
    };
}

using GLGradientPixelTest = testing::LibraryPixelTest;

// Each case fills the whole target through a command buffer and is compared with Cairo's paint of
// the same pattern; interior pixels may differ by 4 per channel, and pixels FindEdgePixels marks
// in the reference use the default edge tolerance.
TEST_F(GLGradientPixelTest, GradientsMatchCairosPatterns)
{
    ShaderManager* manager = GetSceneShaderManager(m_Scene);
    ASSERT_NE(manager, nullptr);
    for (const GradientCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        Shader* shader = Create(*manager, c);
        ASSERT_NE(shader, nullptr);
        const RgbaImage got = Render([&](CommandBuffer& buffer) {
            Paint paint;
            buffer.FillRect(Rect{0, 0, 0, float(Width), float(Height)}, paint, shader);
        });
        // Released only after Render, so the shader outlives the executed buffer.
        shader->Release();
        const RgbaImage want = Reference(c, Width, Height);
        // Ramp interiors within 4/255; a two-point band's edges are edges.
        testing::PixelTolerance tolerance;
        tolerance.Interior = 4;
        const testing::PixelComparison result =
            testing::ComparePixels(got, want, testing::FindEdgePixels({want}), tolerance);
        EXPECT_TRUE(result.Within(tolerance)) << result.Describe();
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

// A full-turn conic gradient of two stops against its formula: the angle
// around the centre, turned by the rotation, from pi at the start.
TEST_F(GLGradientPixelTest, ConicGradientsFollowTheirAngle)
{
    ShaderManager* manager = GetSceneShaderManager(m_Scene);
    ASSERT_NE(manager, nullptr);
    const Vec2 centre{80.0f, 48.0f};
    const float rotation = 0.5f;
    const float colors[8] = {1.0f, 0.2f, 0.1f, 0.9f, 1.0f, 0.9f, 0.3f, 0.1f}; // a, b, g, r
    const float offsets[2] = {0.0f, 1.0f};
    GradientDescription desc;
    desc.Colors = colors;
    desc.Offsets = offsets;
    desc.StopCount = 2;
    Shader* shader = manager->CreateConicGradientFullTurn(centre, rotation, desc);
    ASSERT_NE(shader, nullptr);
    const RgbaImage got = Render([&](CommandBuffer& buffer) {
        Paint paint;
        buffer.FillRect(Rect{0, 0, 0, float(Width), float(Height)}, paint, shader);
    });
    shader->Release();
    constexpr double Pi = 3.14159265358979323846;
    int worst = 0;
    for (uint32_t y = 0; y < Height; ++y) {
        for (uint32_t x = 0; x < Width; ++x) {
            // Sampled at pixel centres, so x = 80, y = 48 gives dx = dy = 0.5.
            const double dx = x + 0.5 - double(centre.X), dy = y + 0.5 - double(centre.Y);
            const double c = std::cos(double(rotation)), n = std::sin(double(rotation));
            const double px = c * dx - n * dy;
            const double py = n * dx + c * dy;
            // atan2 lies in [-pi, pi], so t lies in [0, 1]. For example, a point where the turned
            // offset has px = -1 and py = 0 gives atan2(0, 1) = 0, so t = 0.5.
            const double t = (Pi + std::atan2(-py, -px)) / (2.0 * Pi);
            // The seam (t near 0 and 1) and the centre go either way.
            if (t < 0.02 || t > 0.98 || dx * dx + dy * dy < 4.0)
                continue;
            for (int k = 0; k < 4; ++k) {
                // Output channel k (R, G, B, A) reads stop slot 3 - k. For red, colors[3] = 0.9
                // and colors[7] = 0.1; at t = 0.5 the expected value is 0.5 * 255 = 127.5, which
                // lround makes 128.
                const int from = 3 - k; // RGBA from a, b, g, r stops
                const double want = (double(colors[from]) + double(colors[4 + from] - colors[from]) * t) * 255.0;
                const int seen = got.Bytes[(size_t(y) * Width + x) * 4 + size_t(k)];
                worst = std::max(worst, std::abs(seen - int(std::lround(want))));
            }
        }
    }
    // Any channel of any pixel checked may be off by at most 3 levels.
    EXPECT_LE(worst, 3);
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

} // namespace
} // namespace mirzel
