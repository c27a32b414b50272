/*
 * Builds the triangles for batches of stroked rectangles and stroked ellipses.
 * GenerateStrokedKinds checks that the requested run of items fits the matching instance list,
 * then one generator walks the run. For each instance it writes a fixed set of vertex rings
 * through a StandardWriter, appends the item's indices relative to its first vertex and closes the
 * item with its vertex count. The triangles cover only the band around the outline, never the
 * inside.
 */
#include "geometry/GeometryGenerators.h"

// Stroked rectangles (kind 4) and stroked ellipses (kind 12): rings of
// vertices around the shape, the coverage evaluated in the pixel stage.

namespace mirzel::geometry {
namespace {

// Sixteen triangles forming eight quads: outer ring (vertices 0-3) to corner ring (4-7), and
// corner ring to inner ring (8-11); no triangle fills the inner ring.
constexpr uint16_t StrokedRectIndices[48] = {0, 1,  4,  4, 1, 5,  4, 5, 8, 8, 5, 9,  5, 1, 2,  6,
                                             5, 2,  9,  5, 6, 10, 9, 6, 6, 2, 3, 7,  6, 3, 10, 6,
                                             7, 11, 10, 7, 0, 7,  3, 0, 4, 7, 4, 11, 7, 4, 8,  11};

// Eight triangles joining the outer ring (0-3) to the inner ring (4-7); the middle stays open.
constexpr uint16_t StrokedEllipseIndices[24] = {0, 1, 4, 4, 1, 5, 5, 1, 2, 6, 5, 2, 6, 2, 3, 7, 6, 3, 0, 7, 3, 0, 4, 7};

void StrokedRects(const GeneratorInput& input)
{
    StandardWriter out(input);
    // Kept above zero so a zero or negative scale still gives a positive pixel size for the
    // stroke.
    const float sx = std::max(input.Draw.ScaleX, 0.00001f);
    const float sy = std::max(input.Draw.ScaleY, 0.00001f);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const StrokedRectInstance& r = input.Lists.StrokedRects[input.Item + i];
        const float x = r.X, y = r.Y, w = r.Width, h = r.Height, cx = r.StrokeX, cy = r.StrokeY;
        const float px = cx * sx, py = cy * sy;
        float ax, ay, mode, t;
        // A stroke under one pixel on both axes is a hairline (mode 2): the band grows only by the
        // half-pixel margin and t holds the stroke width in pixels. Otherwise (mode 1) it grows by
        // half the stroke; StrokeX 4 at scale 1 gives ax 2 and t 2.5.
        if (px < 1.0f && py < 1.0f) {
            ax = hx;
            ay = hy;
            mode = 2.0f;
            t = px;
        } else {
            ax = cx / 2;
            ay = cy / 2;
            mode = 1.0f;
            t = (cx + 1) * sx / 2;
        }
        // Inward margin of the inner ring, clamped between 0 and the half-pixel margin: width 10
        // and stroke 4 give min(3, hx), and a stroke wider than the rectangle gives 0.
        const float nx = std::max(std::min((w - cx) / 2, hx), 0.0f);
        const float ny = std::max(std::min((h - cy) / 2, hy), 0.0f);
        const uint32_t c = r.CBIndices;
        out.Vertex(x - ax - hx, y - ay - hy, r.Z, c, 0, 0, 0, t);
        out.Vertex(x + w + ax + hx, y - ay - hy, r.Z, c, 1, 0, 0, t);
        out.Vertex(x + w + ax + hx, y + h + ay + hy, r.Z, c, 1, 1, 0, t);
        out.Vertex(x - ax - hx, y + h + ay + hy, r.Z, c, 0, 1, 0, t);
        // Corner-ring coordinates sit half a stroke in from 0 and 1 and carry the mode; the inner
        // ring's sit a full stroke in, with mode 0 like the outer ring.
        const float fx = cx / (2 * w), fy = cy / (2 * h);
        out.Vertex(x, y, r.Z, c, fx, fy, mode, t);
        out.Vertex(x + w, y, r.Z, c, 1 - fx, fy, mode, t);
        out.Vertex(x + w, y + h, r.Z, c, 1 - fx, 1 - fy, mode, t);
        out.Vertex(x, y + h, r.Z, c, fx, 1 - fy, mode, t);
        const float gx = cx / w, gy = cy / h;
        out.Vertex(x + ax + nx, y + ay + ny, r.Z, c, gx, gy, 0, t);
        out.Vertex(x + w - ax - nx, y + ay + ny, r.Z, c, 1 - gx, gy, 0, t);
        out.Vertex(x + w - ax - nx, y + h - ay - ny, r.Z, c, 1 - gx, 1 - gy, 0, t);
        out.Vertex(x + ax + nx, y + h - ay - ny, r.Z, c, gx, 1 - gy, 0, t);
        out.Relative(StrokedRectIndices, 48);
        // Twelve vertices, one past the largest index in StrokedRectIndices.
        out.EndItem(12);
    }
}

void StrokedEllipses(const GeneratorInput& input)
{
    StandardWriter out(input);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const StrokedEllipseInstance& r = input.Lists.StrokedEllipses[input.Item + i];
        const float x = r.X, y = r.Y, w = r.Width, h = r.Height;
        // Half of each thickness: the outer ring moves out by it plus the half-pixel margin, the
        // inner ring in by the same amount.
        const float a = r.ThicknessX / 2, c = r.ThicknessY / 2;
        const float xs[8] = {x - a - hx, x + w + a + hx, x + w + a + hx, x - a - hx,
                             x + a + hx, x + w - a - hx, x + w - a - hx, x + a + hx};
        const float ys[8] = {y - c - hy, y - c - hy, y + h + c + hy, y + h + c + hy,
                             y + c + hy, y + c + hy, y + h - c - hy, y + h - c - hy};
        // Every vertex carries the same center and radii instead of per-vertex values.
        for (int k = 0; k < 8; ++k)
            out.Vertex(xs[k], ys[k], r.Z, r.CBIndices, r.CenterX, r.CenterY, r.RadiusX, r.RadiusY);
        out.Relative(StrokedEllipseIndices, 24);
        out.EndItem(8);
    }
}

} // namespace

bool GenerateStrokedKinds(uint8_t kind, const GeneratorInput& input)
{
    // Any kind other than GK_StrokedRects is treated as stroked ellipses; a run that does not fit
    // its list returns false before anything is written.
    if (kind == GK_StrokedRects) {
        if (!ItemsInList(input.Item, input.Count, input.Lists.StrokedRects.Size()))
            return false;
        StrokedRects(input);
        return true;
    }
    if (!ItemsInList(input.Item, input.Count, input.Lists.StrokedEllipses.Size()))
        return false;
    StrokedEllipses(input);
    return true;
}

} // namespace mirzel::geometry
