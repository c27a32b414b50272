/*
 * Support for the tessellation tests. Shape records path commands once so they can be built into
 * SharedPathData for the tessellator and replayed into Cairo as a reference. Cairo draws into an
 * A8 surface that is read back as per-pixel coverage in 0..1. Rasterize turns tessellated
 * triangles into the same kind of coverage grid by point sampling, so the two can be compared
 * pixel by pixel. TriangleArea and ExpectWellFormedTriangles check the raw triangle list.
 */
#include "TessellationTestSupport.h"

#include <cairo.h>

namespace mirzel::tessellationtests {

// Op codes: 0 is move, 1 is line, 2 is cubic, and any other code is close; Replay uses the same
// mapping. If Create fails, the null pointer is returned before any op is appended.
DataPtr Shape::Build(bool lineSegmentsHint) const
{
    DataPtr data(SharedPathData::Create(lineSegmentsHint ? 1 : 0));
    if (!data)
        return data;
    for (const Op& op : m_Ops) {
        // Space is reserved before every op, and a failed reservation marks the test as failed.
        EXPECT_TRUE(data->Reserve(32));
        const float* v = op.Values.data();
        switch (op.Code) {
        case 0:
            data->AppendMoveTo(Vec2{v[0], v[1]});
            break;
        case 1:
            data->AppendLineTo(Vec2{v[0], v[1]});
            break;
        case 2:
            data->AppendCubicTo(Vec2{v[0], v[1]}, Vec2{v[2], v[3]}, Vec2{v[4], v[5]});
            break;
        default:
            data->AppendClose();
            break;
        }
    }
    return data;
}

// Every coordinate is multiplied by scale in double before it reaches Cairo.
void Shape::Replay(cairo_t* cr, float scale) const
{
    const double s = double(scale);
    for (const Op& op : m_Ops) {
        const float* v = op.Values.data();
        switch (op.Code) {
        case 0:
            cairo_move_to(cr, s * double(v[0]), s * double(v[1]));
            break;
        case 1:
            cairo_line_to(cr, s * double(v[0]), s * double(v[1]));
            break;
        case 2:
            cairo_curve_to(cr, s * double(v[0]), s * double(v[1]), s * double(v[2]), s * double(v[3]), s * double(v[4]),
                           s * double(v[5]));
            break;
        default:
            cairo_close_path(cr);
            break;
        }
    }
}

namespace {

template <class Draw> Coverage CairoCoverage(int width, int height, Draw draw)
{
    // A8 holds one coverage byte per pixel, and gray antialiasing makes that byte fractional at
    // edges.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    draw(cr);
    // The context is destroyed and the surface flushed before its bytes are read, so all drawing
    // has landed.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Coverage coverage{width, height, std::vector<float>(size_t(width) * size_t(height))};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            coverage.Values[size_t(y) * size_t(width) + size_t(x)] = float(data[y * stride + x]) / 255.0f;
    }
    cairo_surface_destroy(surface);
    return coverage;
}

} // namespace

Coverage CairoFill(const Shape& shape, int fillRule, int width, int height, float scale)
{
    return CairoCoverage(width, height, [&](cairo_t* cr) {
        shape.Replay(cr, scale);
        // fillRule 0 selects even-odd; any other value selects nonzero winding.
        cairo_set_fill_rule(cr, fillRule == 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

Coverage CairoStroke(const Shape& shape, float lineWidth, int join, int cap, float miterLimit, int width, int height,
                     const std::vector<double>& dashes, double dashOffset)
{
    return CairoCoverage(width, height, [&](cairo_t* cr) {
        shape.Replay(cr, 1.0f);
        cairo_set_line_width(cr, double(lineWidth));
        // Join 0 is bevel, 1 is miter, anything else round. Cap 0 is butt, 1 is round, anything
        // else square.
        cairo_set_line_join(cr, join == 0   ? CAIRO_LINE_JOIN_BEVEL
                                : join == 1 ? CAIRO_LINE_JOIN_MITER
                                            : CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, cap == 0   ? CAIRO_LINE_CAP_BUTT
                               : cap == 1 ? CAIRO_LINE_CAP_ROUND
                                          : CAIRO_LINE_CAP_SQUARE);
        cairo_set_miter_limit(cr, double(miterLimit));
        // The dash pattern is set only when one is given, so an empty vector strokes solid.
        if (!dashes.empty())
            cairo_set_dash(cr, dashes.data(), int(dashes.size()), dashOffset);
        cairo_stroke(cr);
    });
}

// Each pixel gets a 4 x 4 grid of samples. A sample inside a triangle adds that triangle's Fourth
// attribute, interpolated from its three vertices with barycentric weights. hits counts the
// triangles covering each sample, and MaxOverlap reports the largest count. With clampSum, each
// sample is capped at 1 before the 16 samples of a pixel are averaged.
Raster Rasterize(const TessellationOutput& output, int width, int height, bool clampSum)
{
    constexpr int Grid = 4;
    // Off-centre sample positions keep samples off axis-aligned edges.
    constexpr double Jitter = 0.0123457;
    std::vector<float> sums(size_t(width) * size_t(height) * Grid * Grid, 0.0f);
    std::vector<int> hits(sums.size(), 0);
    const PathVertex* v = output.Vertices.Data();
    for (uint32_t t = 0; t + 2 < output.Indices.Size(); t += 3) {
        const PathVertex a = v[output.Indices[t]], b = v[output.Indices[t + 1]], c = v[output.Indices[t + 2]];
        const double area = (double(b.X) - double(a.X)) * (double(c.Y) - double(a.Y)) -
                            (double(b.Y) - double(a.Y)) * (double(c.X) - double(a.X));
        // Zero or non-finite signed area would make the division by area meaningless, so such
        // triangles are skipped.
        if (area == 0.0 || !std::isfinite(area))
            continue;
        const double minX = std::min({double(a.X), double(b.X), double(c.X)});
        const double maxX = std::max({double(a.X), double(b.X), double(c.X)});
        const double minY = std::min({double(a.Y), double(b.Y), double(c.Y)});
        const double maxY = std::max({double(a.Y), double(b.Y), double(c.Y)});
        // The bounding box is clipped to the grid. The upper bound truncates, because a sample at
        // column sx sits at (sx + 0.52) / 4 and so column int(maxX * 4) is the last that can be
        // inside.
        const int x0 = std::max(0, int(std::floor(minX * Grid))), x1 = std::min(width * Grid - 1, int(maxX * Grid));
        const int y0 = std::max(0, int(std::floor(minY * Grid))), y1 = std::min(height * Grid - 1, int(maxY * Grid));
        for (int sy = y0; sy <= y1; ++sy) {
            const double py = (sy + 0.5 + Jitter) / Grid;
            for (int sx = x0; sx <= x1; ++sx) {
                const double px = (sx + 0.5 + Jitter * 1.7) / Grid;
                // Each weight divides by the signed area, so inside points give three non-negative
                // weights for either winding.
                const double wa =
                    ((double(b.X) - px) * (double(c.Y) - py) - (double(b.Y) - py) * (double(c.X) - px)) / area;
                const double wb =
                    ((double(c.X) - px) * (double(a.Y) - py) - (double(c.Y) - py) * (double(a.X) - px)) / area;
                const double wc = 1.0 - wa - wb;
                if (wa < 0 || wb < 0 || wc < 0)
                    continue;
                const size_t index = size_t(sy) * size_t(width * Grid) + size_t(sx);
                sums[index] += float(wa * double(a.Fourth) + wb * double(b.Fourth) + wc * double(c.Fourth));
                ++hits[index];
            }
        }
    }
    Raster raster;
    raster.Grid = Coverage{width, height, std::vector<float>(size_t(width) * size_t(height), 0.0f)};
    for (int y = 0; y < height * Grid; ++y) {
        for (int x = 0; x < width * Grid; ++x) {
            const size_t index = size_t(y) * size_t(width * Grid) + size_t(x);
            raster.MaxOverlap = std::max(raster.MaxOverlap, hits[index]);
            const float value = clampSum ? std::min(1.0f, sums[index]) : sums[index];
            raster.Grid.Values[size_t(y / Grid) * size_t(width) + size_t(x / Grid)] += value / float(Grid * Grid);
        }
    }
    return raster;
}

double TriangleArea(const TessellationOutput& output)
{
    // Absolute areas are summed, so overlapping triangles count twice.
    double total = 0;
    const PathVertex* v = output.Vertices.Data();
    for (uint32_t t = 0; t + 2 < output.Indices.Size(); t += 3) {
        const PathVertex a = v[output.Indices[t]], b = v[output.Indices[t + 1]], c = v[output.Indices[t + 2]];
        total += 0.5 * std::fabs((double(b.X) - double(a.X)) * (double(c.Y) - double(a.Y)) -
                                 (double(b.Y) - double(a.Y)) * (double(c.X) - double(a.X)));
    }
    return total;
}

void ExpectWellFormedTriangles(const TessellationOutput& output)
{
    ASSERT_EQ(output.Indices.Size() % 3, 0u);
    for (uint32_t index : output.Indices)
        ASSERT_LT(index, output.Vertices.Size());
    const PathVertex* v = output.Vertices.Data();
    for (uint32_t t = 0; t < output.Indices.Size(); t += 3) {
        const PathVertex a = v[output.Indices[t]], b = v[output.Indices[t + 1]], c = v[output.Indices[t + 2]];
        const double area = (double(b.X) - double(a.X)) * (double(c.Y) - double(a.Y)) -
                            (double(b.Y) - double(a.Y)) * (double(c.X) - double(a.X));
        // Every triangle must have positive signed area, which means the same winding throughout
        // and no degenerate triangles.
        ASSERT_GT(area, 0.0) << "triangle " << t / 3 << " is empty or inverted";
    }
}

} // namespace mirzel::tessellationtests
