/*
 * Builds rounded rectangles from fixed vertex layouts. Each filled or image item is 34 vertices
 * with the 66 indices of RoundedIndices; each stroked item is 48 vertices with the 96 indices of
 * StrokedRoundedIndices. The order of the emit and vertex calls is the vertex numbering those
 * tables use, so moving a call changes the shape. GenerateRoundedKinds picks the image or filled
 * form of RoundedRects, and GenerateStrokedRoundedRects writes four corner fans and then the band
 * vertices.
 */
#include "geometry/GeometryGenerators.h"

#include <initializer_list>

// Rounded rectangles: filled (kind 13), image (kind 9) and stroked (kind 14).
// Every vertex carries the centre and radius of the circle whose distance
// gives its coverage: a corner's circle in the corners, a circle of radius
// min(w, h)/2 along the straight bands.

namespace mirzel::geometry {
namespace {

// Vertices 0-15 are the four corner quads, each split as 0, 1, 3 and 0, 3, 2 of its own four. 16
// and 17 are the centres and 18-33 the bands; the inner triangles fan from 16 and 17.
constexpr uint16_t RoundedIndices[66] = {0,  1,  3,  0,  3,  2,  4,  5,  7,  4,  7,  6,  8,  9,  11, 8,  11,
                                         10, 12, 13, 15, 12, 15, 14, 16, 19, 18, 16, 18, 20, 16, 20, 21, 16,
                                         21, 17, 17, 24, 25, 17, 25, 23, 17, 23, 22, 17, 22, 16, 16, 26, 27,
                                         16, 30, 26, 16, 31, 30, 17, 28, 29, 17, 29, 33, 17, 33, 32};

// Indices 0-23 cover the six-vertex corner fans and 24-47 the band vertices, written as top, left,
// right, bottom; the largest index is 47.
constexpr uint16_t StrokedRoundedIndices[96] = {
    0,  1,  3,  0,  3,  2,  0,  2,  5,  0,  5,  4,  7,  8,  6,  7,  9,  8,  7,  10, 9,  7,  11, 10,
    16, 12, 13, 16, 13, 14, 16, 14, 15, 16, 15, 17, 23, 22, 20, 23, 20, 21, 23, 21, 18, 23, 18, 19,
    24, 25, 26, 26, 25, 28, 26, 28, 27, 27, 28, 29, 30, 31, 33, 31, 34, 33, 31, 32, 34, 32, 35, 34,
    38, 36, 41, 36, 39, 41, 36, 37, 39, 37, 40, 39, 46, 47, 42, 42, 47, 44, 42, 44, 43, 43, 44, 45};

// Indexes Radii; note that the corner quads are emitted in a different order: top-left, top-right,
// bottom-left, bottom-right.
enum Corner { TopLeft = 0, TopRight = 1, BottomRight = 2, BottomLeft = 3 };

// Kinds 9 and 13 share positions and circles; kind 9 moves the radius into z
// and puts texture coordinates in e2/e3.
template <bool Image> void RoundedRects(const GeneratorInput& input)
{
    StandardWriter out(input);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const RoundedRectInstance& q = input.Lists.RoundedRects[input.Item + i];
        const float x = q.X, y = q.Y, w = q.Width, h = q.Height;
        const float m = std::min(w, h) / 2;
        // The image form takes texture coordinates from the position clamped into the rectangle,
        // so half-pixel outer vertices reuse edge texels: x = 0, w = 100 and px = -0.5 clamp to 0
        // and give u = U. min/max keep the clamp valid for negative sizes.
        const auto emit = [&](float px, float py, float e0, float e1, float radius) {
            if constexpr (Image) {
                const float cx = std::clamp(px, std::min(x, x + w), std::max(x, x + w));
                const float cy = std::clamp(py, std::min(y, y + h), std::max(y, y + h));
                const float u = q.U + q.TexWidth * (cx - x) / w;
                const float v = q.V + q.TexHeight * (cy - y) / h;
                out.Vertex(px, py, radius, q.CBIndices, e0, e1, u, FlipV(input, v));
            } else {
                out.Vertex(px, py, q.Z, q.CBIndices, e0, e1, radius, 0.0f);
            }
        };
        // Each corner quad spans from the half-pixel outer edge to its circle's centre. Example: x
        // = y = 0, tl = 8 and hx = hy = 0.5 give (-0.5, -0.5), (8, -0.5), (-0.5, 8) and (8, 8),
        // all with centre (8, 8) and radius 8.
        const float tl = q.Radii[TopLeft], tr = q.Radii[TopRight], br = q.Radii[BottomRight], bl = q.Radii[BottomLeft];
        // Corner quads: top-left, top-right, bottom-left, bottom-right.
        emit(x - hx, y - hy, x + tl, y + tl, tl);
        emit(x + tl, y - hy, x + tl, y + tl, tl);
        emit(x - hx, y + tl, x + tl, y + tl, tl);
        emit(x + tl, y + tl, x + tl, y + tl, tl);
        emit(x + w - tr, y - hy, x + w - tr, y + tr, tr);
        emit(x + w + hx, y - hy, x + w - tr, y + tr, tr);
        emit(x + w - tr, y + tr, x + w - tr, y + tr, tr);
        emit(x + w + hx, y + tr, x + w - tr, y + tr, tr);
        emit(x - hx, y + h - bl, x + bl, y + h - bl, bl);
        emit(x + bl, y + h - bl, x + bl, y + h - bl, bl);
        emit(x - hx, y + h + hy, x + bl, y + h - bl, bl);
        emit(x + bl, y + h + hy, x + bl, y + h - bl, bl);
        emit(x + w - br, y + h - br, x + w - br, y + h - br, br);
        emit(x + w + hx, y + h - br, x + w - br, y + h - br, br);
        emit(x + w - br, y + h + hy, x + w - br, y + h - br, br);
        emit(x + w + hx, y + h + hy, x + w - br, y + h - br, br);
        // Centre vertices.
        emit(x + m, y + m, x + m, y + m, m);
        // With m half the shorter side, these are the ends of the centre line: w 100 and h 20 give
        // (10, 10) and (90, 10); a square gives one point twice.
        emit(x + w - m, y + h - m, x + w - m, y + h - m, m);
        // Bands: top, bottom, then left and right interleaved as numbered.
        const auto top = [&](float px, float py) { emit(px, py, px, y + m, m); };
        const auto bottom = [&](float px, float py) { emit(px, py, px, y + h - m, m); };
        const auto left = [&](float px, float py) { emit(px, py, x + m, py, m); };
        const auto right = [&](float px, float py) { emit(px, py, x + w - m, py, m); };
        top(x + tl, y - hy);
        top(x + tl, y + tl);
        top(x + w - tr, y - hy);
        top(x + w - tr, y + tr);
        bottom(x + bl, y + h - bl);
        bottom(x + bl, y + h + hy);
        bottom(x + w - br, y + h - br);
        bottom(x + w - br, y + h + hy);
        left(x - hx, y + tl);
        left(x + tl, y + tl);
        right(x + w - tr, y + tr);
        right(x + w + hx, y + tr);
        left(x - hx, y + h - bl);
        left(x + bl, y + h - bl);
        right(x + w - br, y + h - br);
        right(x + w + hx, y + h - br);
        out.Relative(RoundedIndices, 66);
        out.EndItem(34);
    }
}

} // namespace

bool GenerateRoundedKinds(uint8_t kind, const GeneratorInput& input)
{
    if (!ItemsInList(input.Item, input.Count, input.Lists.RoundedRects.Size()))
        return false;
    // Every kind other than GK_RoundedImageRects gets the filled form.
    if (kind == GK_RoundedImageRects)
        RoundedRects<true>(input);
    else
        RoundedRects<false>(input);
    return true;
}

bool GenerateStrokedRoundedRects(const GeneratorInput& input)
{
    if (!ItemsInList(input.Item, input.Count, input.Lists.StrokedRoundedRects.Size()))
        return false;
    StandardWriter out(input);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const StrokeRoundedRectItem& q = input.Lists.StrokedRoundedRects[input.Item + i];
        const float x = q.X, y = q.Y, w = q.Width, h = q.Height, s = q.StrokeWidth;
        const float m = std::min(w, h) / 2;
        const float r[4] = {q.Radii[TopLeft], q.Radii[TopRight], q.Radii[BottomRight], q.Radii[BottomLeft]};
        // The inner diagonal point sits half a pixel inside the inner circle
        // (radius r - s), not on it: the pixel stage still gives partial
        // coverage there, and a hull touching the circle would cut that
        // fringe off along the diagonal. At or below half a pixel of inner
        // radius it falls back to the corner centre.
        const float fringe = std::max(hx, hy);
        // Example: r = 10, s = 2 and fringe 0.5 give 7.5 / 1.4142 = 5.30 and k = 4.70. The point
        // (x + 4.70, y + 4.70) is then 7.5 from the centre (x + 10, y + 10), half a unit inside
        // the inner radius 8.
        float k[4];
        for (int c = 0; c < 4; ++c)
            k[c] = r[c] - std::max(r[c] - s - fringe, 0.0f) / 1.4142135f;
        // Direction towards the inside of the rectangle at each corner.
        constexpr float inX[4] = {1, -1, -1, 1};
        constexpr float inY[4] = {1, 1, -1, -1};
        const float cornerX[4] = {x, x + w, x + w, x};
        const float cornerY[4] = {y, y, y + h, y + h};
        // The half-pixel-inward point of a band end at corner c.
        const auto inward = [&](int c, float px, float py, float out2[2]) {
            // With an inner circle the band end moves half a pixel diagonally inward. Without one,
            // it goes to the stroke width plus half a pixel from the corner on both axes: top-left
            // at 0 with s 3 and hx = hy = 0.5 gives (3.5, 3.5).
            if (r[c] - s > 0) {
                out2[0] = px + inX[c] * hx;
                out2[1] = py + inY[c] * hy;
            } else {
                out2[0] = cornerX[c] + inX[c] * (s + hx);
                out2[1] = cornerY[c] + inY[c] * (s + hy);
            }
        };
        // Every vertex carries q.Z as depth and the stroke width in e3.
        const auto vertex = [&](float px, float py, float e0, float e1, float e2) {
            out.Vertex(px, py, q.Z, q.CBIndices, e0, e1, e2, s);
        };
        // Expects twelve floats, six x/y points, each given the corner's circle: its centre lies r
        // in from both sides of that corner, its radius is r. The points fill the slots the first
        // 24 table indices refer to.
        const auto fan = [&](int c, std::initializer_list<float> points) {
            const float cx = x + (inX[c] > 0 ? r[c] : w - r[c]);
            const float cy = y + (inY[c] > 0 ? r[c] : h - r[c]);
            const float* p = points.begin();
            for (int v = 0; v < 6; ++v)
                vertex(p[2 * v], p[2 * v + 1], cx, cy, r[c]);
        };
        const float rtl = r[TopLeft], rtr = r[TopRight], rbr = r[BottomRight], rbl = r[BottomLeft];
        const float ktl = k[TopLeft], ktr = k[TopRight], kbr = k[BottomRight], kbl = k[BottomLeft];
        // Top-left's six points are the outer corner, the outer band end (x + r, y - hy), the
        // diagonal point (x + k, y + k) and the inner band end (x + r, y + k), then the matching
        // pair on the left edge.
        fan(TopLeft,
            {x - hx, y - hy, x + rtl, y - hy, x + ktl, y + ktl, x + rtl, y + ktl, x - hx, y + rtl, x + ktl, y + rtl});
        fan(TopRight, {x + w - rtr, y - hy, x + w + hx, y - hy, x + w - rtr, y + ktr, x + w - ktr, y + ktr, x + w - ktr,
                       y + rtr, x + w + hx, y + rtr});
        fan(BottomLeft, {x - hx, y + h - rbl, x + kbl, y + h - rbl, x + kbl, y + h - kbl, x + rbl, y + h - kbl, x - hx,
                         y + h + hy, x + rbl, y + h + hy});
        fan(BottomRight, {x + w - kbr, y + h - rbr, x + w + hx, y + h - rbr, x + w - rbr, y + h - kbr, x + w - kbr,
                          y + h - kbr, x + w - rbr, y + h + hy, x + w + hx, y + h + hy});
        const auto top = [&](float px, float py) { vertex(px, py, px, y + m, m); };
        const auto bottom = [&](float px, float py) { vertex(px, py, px, y + h - m, m); };
        const auto left = [&](float px, float py) { vertex(px, py, x + m, py, m); };
        const auto right = [&](float px, float py) { vertex(px, py, x + w - m, py, m); };
        // p is reused for each inward point; the band vertices follow as sixes for top, left,
        // right and bottom, numbered 24 to 47.
        float p[2];
        top(x + rtl, y - hy);
        top(x + w - rtr, y - hy);
        top(x + rtl, y + ktl);
        inward(TopLeft, x + rtl, y + ktl, p);
        top(p[0], p[1]);
        top(x + w - rtr, y + ktr);
        inward(TopRight, x + w - rtr, y + ktr, p);
        top(p[0], p[1]);
        left(x - hx, y + rtl);
        left(x + ktl, y + rtl);
        inward(TopLeft, x + ktl, y + rtl, p);
        left(p[0], p[1]);
        left(x - hx, y + h - rbl);
        left(x + kbl, y + h - rbl);
        inward(BottomLeft, x + kbl, y + h - rbl, p);
        left(p[0], p[1]);
        right(x + w - ktr, y + rtr);
        inward(TopRight, x + w - ktr, y + rtr, p);
        right(p[0], p[1]);
        right(x + w + hx, y + rtr);
        right(x + w - kbr, y + h - rbr);
        inward(BottomRight, x + w - kbr, y + h - rbr, p);
        right(p[0], p[1]);
        right(x + w + hx, y + h - rbr);
        bottom(x + rbl, y + h - kbl);
        inward(BottomLeft, x + rbl, y + h - kbl, p);
        bottom(p[0], p[1]);
        bottom(x + w - rbr, y + h - kbr);
        inward(BottomRight, x + w - rbr, y + h - kbr, p);
        bottom(p[0], p[1]);
        bottom(x + rbl, y + h + hy);
        bottom(x + w - rbr, y + h + hy);
        out.Relative(StrokedRoundedIndices, 96);
        out.EndItem(48);
    }
    return true;
}

} // namespace mirzel::geometry
