/*
 * Draws the scene's shapes with cairo onto an ARGB32 surface as a reference image and returns it
 * as premultiplied RGBA bytes. DrawShape saves the cairo state for each shape, sets its transform
 * and colour, and builds a path for its kind. Images are first copied into premultiplied ARGB32
 * surfaces and painted through a pattern that maps destination to source rectangle. WritePng packs
 * RGBA bytes back into ARGB32 words and asks cairo to save them.
 */
#include "support/CairoReference.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace mirzel::testing {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using Pattern = std::unique_ptr<cairo_pattern_t, decltype(&cairo_pattern_destroy)>;

constexpr double Pi = std::numbers::pi;

// x' = M0 x + M1 y + M3, y' = M4 x + M5 y + M7.
void SetTransform(cairo_t* cr, const Matrix4& m)
{
    cairo_matrix_t matrix;
    // Cairo takes xx, yx, xy, yy, x0, y0, so M4 comes before M1. Only these six entries are used.
    cairo_matrix_init(&matrix, double(m.M[0]), double(m.M[4]), double(m.M[1]), double(m.M[5]), double(m.M[3]),
                      double(m.M[7]));
    cairo_set_matrix(cr, &matrix);
}

void RoundedRectPath(cairo_t* cr, const Rect& r, const CornerRadii& radii)
{
    const double x = double(r.X), y = double(r.Y), w = double(r.Width), h = double(r.Height);
    const double tl = double(radii.TopLeft), tr = double(radii.TopRight), br = double(radii.BottomRight),
                 bl = double(radii.BottomLeft);
    // Starts a fresh sub-path so the first arc is not joined by a line from the current point.
    cairo_new_sub_path(cr);
    // Angles grow clockwise on screen, so the arcs run top-right, bottom-right, bottom-left,
    // top-left.
    cairo_arc(cr, x + w - tr, y + tr, tr, -Pi / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, Pi / 2);
    cairo_arc(cr, x + bl, y + h - bl, bl, Pi / 2, Pi);
    cairo_arc(cr, x + tl, y + tl, tl, Pi, 3 * Pi / 2);
    cairo_close_path(cr);
}

// The library strokes rounded rectangles inside their bounds: the outer edge
// is the rectangle, the inner one is inset by the stroke width with each
// radius reduced by it.
void StrokeInsidePath(cairo_t* cr, const Rect& r, const CornerRadii& radii, float stroke)
{
    RoundedRectPath(cr, r, radii);
    // For a 20 x 10 rectangle with stroke 3, the inner rectangle is 14 x 4 at an offset of (3, 3).
    const Rect inner{r.X + stroke, r.Y + stroke, r.Z, r.Width - 2 * stroke, r.Height - 2 * stroke};
    // When the stroke reaches half the width or height, only the outer path exists and the whole
    // shape is filled.
    if (inner.Width <= 0 || inner.Height <= 0)
        return;
    // Radius 2 with stroke 3 gives a square inner corner.
    const auto less = [stroke](float radius) { return std::max(radius - stroke, 0.0f); };
    RoundedRectPath(
        cr, inner,
        CornerRadii{less(radii.TopLeft), less(radii.TopRight), less(radii.BottomRight), less(radii.BottomLeft)});
}

void EllipsePath(cairo_t* cr, const Rect& bounds)
{
    // Cairo keeps a path in device space, so restoring the state drops the scale without changing
    // the path already added.
    cairo_save(cr);
    cairo_translate(cr, double(bounds.X + bounds.Width / 2), double(bounds.Y + bounds.Height / 2));
    cairo_scale(cr, double(bounds.Width / 2), double(bounds.Height / 2));
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * Pi);
    cairo_restore(cr);
}

Surface ImageSurface(const SceneImage& image)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.Width), int(image.Height)),
                    cairo_surface_destroy);
    // The surface must be flushed before its data is written directly, and marked dirty
    // afterwards.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (uint32_t y = 0; y < image.Height; ++y) {
        for (uint32_t x = 0; x < image.Width; ++x) {
            const uint8_t* t = &image.Texels[(size_t(y) * image.Width + x) * 4];
            const auto channel = [&](int c) {
                // Premultiplies with rounding: a channel of 255 at alpha 128 gives (32640 + 127) /
                // 255 = 128.
                return image.Premultiplied ? uint32_t(t[c]) : (uint32_t(t[c]) * t[3] + 127) / 255;
            };
            // ARGB32 is one native-endian word per pixel, and memcpy keeps the host byte order.
            // Rows advance by the stride, which can exceed width * 4.
            const uint32_t pixel = uint32_t(t[3]) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
            std::memcpy(data + size_t(y) * stride + x * 4, &pixel, 4);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

void DrawImage(cairo_t* cr, const SceneShape& shape, const SceneImage& image)
{
    const Surface surface = ImageSurface(image);
    Pattern pattern(cairo_pattern_create_for_surface(surface.get()), cairo_pattern_destroy);
    const Rect& d = shape.Bounds;
    const Rect& s = shape.Source;
    const double sx = double(s.Width) / double(d.Width), sy = double(s.Height) / double(d.Height);
    cairo_matrix_t toSource;
    // The pattern matrix maps user space to source space: u = s.X + (x - d.X) * sx. With d.X = 10,
    // width 20 and source width 4, sx = 0.2 and x = 20 maps to s.X + 2.
    cairo_matrix_init(&toSource, sx, 0, 0, sy, double(s.X) - double(d.X) * sx, double(s.Y) - double(d.Y) * sy);
    cairo_pattern_set_matrix(pattern.get(), &toSource);
    cairo_pattern_set_filter(pattern.get(), shape.Smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    // Edge texels extend past the source, and the clip below limits them to the destination
    // rectangle.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_rectangle(cr, double(d.X), double(d.Y), double(d.Width), double(d.Height));
    cairo_clip(cr);
    cairo_set_source(cr, pattern.get());
    // Only the colour's alpha applies to images. Its RGB stays the cairo source until the pattern
    // replaces it.
    cairo_paint_with_alpha(cr, double(shape.Color.Alpha));
    cairo_restore(cr);
}

void DrawShape(cairo_t* cr, const SceneShape& shape, const std::vector<SceneImage>& images)
{
    cairo_save(cr);
    SetTransform(cr, shape.Transform);
    const SceneColor& c = shape.Color;
    cairo_set_source_rgba(cr, double(c.Red), double(c.Green), double(c.Blue), double(c.Alpha));
    const Rect& b = shape.Bounds;
    switch (shape.Kind) {
    case SceneShapeKind::Rect:
        cairo_rectangle(cr, double(b.X), double(b.Y), double(b.Width), double(b.Height));
        cairo_fill(cr);
        break;
    case SceneShapeKind::RoundedRect:
        RoundedRectPath(cr, b, shape.Radii);
        cairo_fill(cr);
        break;
    case SceneShapeKind::StrokedRoundedRect:
        StrokeInsidePath(cr, b, shape.Radii, shape.StrokeWidth);
        // Even-odd makes the inner sub-path a hole, leaving only the band between the two paths.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
        break;
    case SceneShapeKind::Circle:
        cairo_new_sub_path(cr);
        // For circles, Bounds.X and Bounds.Y are the centre and Bounds.Width is the radius.
        cairo_arc(cr, double(b.X), double(b.Y), double(b.Width), 0, 2 * Pi);
        cairo_fill(cr);
        break;
    case SceneShapeKind::Ellipse:
        EllipsePath(cr, b);
        cairo_fill(cr);
        break;
    case SceneShapeKind::Quad:
        cairo_move_to(cr, double(shape.Corners[0].X), double(shape.Corners[0].Y));
        for (int k = 1; k < 4; ++k)
            cairo_line_to(cr, double(shape.Corners[k].X), double(shape.Corners[k].Y));
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case SceneShapeKind::Image:
        // An index past the image list draws nothing for that shape.
        if (shape.ImageIndex < images.size())
            DrawImage(cr, shape, images[shape.ImageIndex]);
        break;
    }
    cairo_restore(cr);
}

} // namespace

RgbaImage DrawWithCairo(const std::vector<SceneShape>& shapes, const std::vector<SceneImage>& images, uint32_t width,
                        uint32_t height)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)), cairo_surface_destroy);
    {
        // The context is destroyed before the surface is read.
        Context cr(cairo_create(surface.get()), cairo_destroy);
        for (const SceneShape& shape : shapes)
            DrawShape(cr.get(), shape, images);
    }
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    RgbaImage out{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, data + size_t(y) * stride + x * 4, 4);
            uint8_t* o = &out.Bytes[(size_t(y) * width + x) * 4];
            // Reorders the native ARGB word into R, G, B, A bytes; the values stay premultiplied.
            o[0] = uint8_t(pixel >> 16);
            o[1] = uint8_t(pixel >> 8);
            o[2] = uint8_t(pixel);
            o[3] = uint8_t(pixel >> 24);
        }
    }
    return out;
}

bool WritePng(const RgbaImage& image, const std::string& path)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.Width), int(image.Height)),
                    cairo_surface_destroy);
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (uint32_t y = 0; y < image.Height; ++y) {
        for (uint32_t x = 0; x < image.Width; ++x) {
            const uint8_t* p = image.At(x, y);
            // The bytes are written as ARGB32 without premultiplying, so they are expected to be
            // premultiplied already. The result is true only when cairo reports success.
            const uint32_t pixel = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            std::memcpy(data + size_t(y) * stride + x * 4, &pixel, 4);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace mirzel::testing
