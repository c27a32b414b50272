/*
 * Turns rectangle-like items into vertices and indices. GenerateRectKinds first checks that the
 * records a kind reads lie inside their lists, then calls one generator. The per-item generators
 * walk input.Count records from input.Item and write each item's corners through a StandardWriter.
 * They then add quad indices with Relative and close the item with EndItem and its vertex count;
 * some also read a second list at input.Second. CornerValueRects runs Rects first and then patches
 * the vertices that call wrote.
 */
#include "geometry/AntialiasedRects.h"
#include "geometry/GeometryGenerators.h"

#include "logging/LibraryLogger.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// Generators of the rectangle kinds: every item is an axis-aligned rectangle
// (TexturedQuad), or a fixed shape that needs no item.

namespace mirzel::geometry {
namespace {

using Logging::LibraryLogger;

// Corners go top-left, bottom-left, bottom-right, top-right, the same order Rects and Ellipses
// pair with QuadQ.
void InstancedQuads(const GeneratorInput& input)
{
    StandardWriter out(input);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const TexturedQuad& q = input.Lists.Rects[input.Item + i];
        out.Vertex(q.X, q.Y, q.Z, q.CBIndices, 0, 0, 1, 1);
        out.Vertex(q.X, q.Y + q.Height, q.Z, q.CBIndices, 0, 0, 1, 1);
        out.Vertex(q.X + q.Width, q.Y + q.Height, q.Z, q.CBIndices, 0, 0, 1, 1);
        out.Vertex(q.X + q.Width, q.Y, q.Z, q.CBIndices, 0, 0, 1, 1);
        out.Relative(QuadQ, 6);
        out.EndItem(4);
    }
}

// Kind 5: a rectangle thinner than a pixel becomes a one-pixel band whose
// coverage the pixel stage takes from the distance to its centre line.
void FilledRects(const GeneratorInput& input)
{
    StandardWriter out(input);
    // Clamped to a small positive scale so the divisions by sx and sy below stay finite.
    const float sx = std::max(input.Draw.ScaleX, 0.00001f);
    const float sy = std::max(input.Draw.ScaleY, 0.00001f);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const TexturedQuad& q = input.Lists.Rects[input.Item + i];
        float x = q.X, y = q.Y, w = q.Width, h = q.Height;
        const float cx = x + w / 2, cy = y + h / 2;
        float dx, dy, thickness;
        // A rectangle at most one pixel wide is thin in x; every other rectangle takes the y
        // branch. Example: ScaleX 2 and Width 0.25 give a thickness of 0.5 pixels, x moves left by
        // 0.25 and the width becomes 0.75, a 1.5-pixel band.
        if (sx * w <= 1.0f) {
            thickness = sx * w;
            x -= 0.5f / sx;
            w += 1.0f / sx;
            dx = 0.0f;
            dy = h;
        } else {
            thickness = sy * h;
            y -= 0.5f / sy;
            h += 1.0f / sy;
            dx = -w;
            dy = 0.0f;
        }
        // (nx, ny) is perpendicular to the centre line: (1, 0) for a positive height in the x
        // branch, (0, -1) for a positive width in the y branch. A near-zero direction is left
        // unnormalised.
        float nx = dy, ny = dx;
        const float lengthSquared = dx * dx + dy * dy;
        if (std::fabs(lengthSquared) > 0.001f) {
            const float length = std::sqrt(lengthSquared);
            nx /= length;
            ny /= length;
        }
        // n·p + d is the signed distance from the centre line: n = (1, 0) and cx = 10 give d =
        // -10, so a vertex at x = 9.75 gets -0.25.
        const float d = -(cx * nx + cy * ny);
        out.Vertex(x, y, q.Z, q.CBIndices, nx, ny, d, thickness);
        out.Vertex(x, y + h, q.Z, q.CBIndices, nx, ny, d, thickness);
        out.Vertex(x + w, y + h, q.Z, q.CBIndices, nx, ny, d, thickness);
        out.Vertex(x + w, y, q.Z, q.CBIndices, nx, ny, d, thickness);
        out.Relative(QuadQ, 6);
        out.EndItem(4);
    }
}

// Kind 7: insets and outer vertices only on the flagged edges.
void PatternRects(const GeneratorInput& input)
{
    StandardWriter out(input);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const TexturedQuad& q = input.Lists.Rects[input.Item + i];
        // CheckedEdgeFlags keeps four bits, so FringeTable[flags] below stays in range.
        const uint32_t flags = CheckedEdgeFlags(input.Lists.EdgeFlags[input.Second + i], PatternFlagsAssertion);
        const float a = ItemAlpha(input, q.Alpha);
        const bool top = flags & EdgeTop, left = flags & EdgeLeft, bottom = flags & EdgeBottom,
                   right = flags & EdgeRight;
        const float L = left ? hx : 0, R = right ? hx : 0, T = top ? hy : 0, B = bottom ? hy : 0;
        const float x0 = q.X, y0 = q.Y, x1 = q.X + q.Width, y1 = q.Y + q.Height;
        const float u0 = q.U, u1 = q.U + q.TexWidth, v0 = q.V, v1 = q.V + q.TexHeight;
        // Inner texture coordinates move by the inset's share of the size: Width 100, hx 0.5 and
        // TexWidth 1 on a flagged left edge give iu0 = U + 0.005.
        const float iu0 = q.U + q.TexWidth * (L / q.Width), iu1 = q.U + q.TexWidth * (1 - R / q.Width);
        const float iv0 = FlipV(input, q.V + q.TexHeight * (T / q.Height));
        const float iv1 = FlipV(input, q.V + q.TexHeight * (1 - B / q.Height));
        // Inner corners run top-left, top-right, bottom-right, bottom-left, unlike Rects' order,
        // hence QuadR below. They carry 1 in e2; the outer ring carries 0.
        out.Vertex(x0 + L, y0 + T, q.Z, q.CBIndices, iu0, iv0, 1.0f, a);
        out.Vertex(x1 - R, y0 + T, q.Z, q.CBIndices, iu1, iv0, 1.0f, a);
        out.Vertex(x1 - R, y1 - B, q.Z, q.CBIndices, iu1, iv1, 1.0f, a);
        out.Vertex(x0 + L, y1 - B, q.Z, q.CBIndices, iu0, iv1, 1.0f, a);
        uint32_t vertices = 4;
        // A corner gets an outer vertex when either adjacent edge is flagged, matching
        // EdgeFlaggedVertexCount, and outer vertices are numbered from 4 in emit order. Example:
        // with only the left edge flagged, outer top-left and bottom-left are added, six vertices
        // in all.
        const auto outer = [&](bool used, float x, float y, float u, float v) {
            if (!used)
                return;
            out.Vertex(x, y, q.Z, q.CBIndices, u, FlipV(input, v), 0.0f, a);
            ++vertices;
        };
        outer(left || top, x0 - L, y0 - T, u0, v0);
        outer(right || top, x1 + R, y0 - T, u1, v0);
        outer(right || bottom, x1 + R, y1 + B, u1, v1);
        outer(left || bottom, x0 - L, y1 + B, u0, v1);
        out.Relative(QuadR, 6);
        out.Relative(FringeTable[flags].Indices, FringeTable[flags].Count);
        out.EndItem(vertices);
    }
}

// Kind 8 (and the base of kind 23).
void Rects(const GeneratorInput& input)
{
    // With Transpose the texture coordinates of corners 1 and 3 swap, mirroring the texture across
    // the diagonal from corner 0 to 2: corner 1 then samples (U + TexWidth, V) instead of (U, V +
    // TexHeight).
    StandardWriter out(input);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const TexturedQuad& q = input.Lists.Rects[input.Item + i];
        const float a = ItemAlpha(input, q.Alpha);
        float u[4] = {q.U, q.U, q.U + q.TexWidth, q.U + q.TexWidth};
        float v[4] = {q.V, q.V + q.TexHeight, q.V + q.TexHeight, q.V};
        if (input.Draw.Transpose) {
            std::swap(u[1], u[3]);
            std::swap(v[1], v[3]);
        }
        const float x[4] = {q.X, q.X, q.X + q.Width, q.X + q.Width};
        const float y[4] = {q.Y, q.Y + q.Height, q.Y + q.Height, q.Y};
        for (int k = 0; k < 4; ++k)
            out.Vertex(x[k], y[k], q.Z, q.CBIndices, u[k], FlipV(input, v[k]), 1.0f, a);
        out.Relative(QuadQ, 6);
        out.EndItem(4);
    }
}

// Patches only in the call that starts at the draw's first item. After Rects, e2/e3 of the first
// four vertices written are replaced by eight floats at input.Second, one pair per corner in
// Rects' order. Without vertices, or with too few floats, the rectangles stay unpatched.
void CornerValueRects(const GeneratorInput& input)
{
    Rects(input);
    if (input.Item != input.Draw.First || input.Count == 0 || !input.Vertices)
        return;
    if (!ItemsInList(input.Second, 8, input.Lists.Floats.Size()))
        return;
    auto* vertices = reinterpret_cast<StandardVertex*>(input.Vertices) + input.Range.FirstVertex;
    for (uint32_t k = 0; k < 4; ++k) {
        vertices[k].E[2] = input.Lists.Floats[input.Second + 2 * k];
        vertices[k].E[3] = input.Lists.Floats[input.Second + 2 * k + 1];
    }
}

// Writes one quad whatever Count is, from 16 floats laid out x, y, u, v per corner. The draw's
// First value fills the CBIndices slot, and no EndItem is written.
void FreeTexturedQuad(const GeneratorInput& input)
{
    StandardWriter out(input);
    const float* f = input.Lists.Floats.Data() + input.Second;
    for (int k = 0; k < 4; ++k)
        out.Vertex(f[4 * k], f[4 * k + 1], 0.0f, input.Draw.First, f[4 * k + 2], FlipV(input, f[4 * k + 3]), 1.0f,
                   0.0f);
    out.Relative(QuadQ, 6);
}

// Kinds 10 and 11: the rectangle grown by half a pixel; the pixel stage
// evaluates the ellipse.
template <bool Image> void Ellipses(const GeneratorInput& input)
{
    StandardWriter out(input);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    // The filled form below reads centre and radii through one float pointer, which relies on
    // RadiusY lying three floats after CenterX.
    static_assert(offsetof(EllipseInstance, RadiusY) == offsetof(EllipseInstance, CenterX) + 3 * sizeof(float));
    for (uint32_t i = 0; i < input.Count; ++i) {
        const EllipseInstance& q = input.Lists.Ellipses[input.Item + i];
        const float x[4] = {q.X - hx, q.X - hx, q.X + q.Width + hx, q.X + q.Width + hx};
        const float y[4] = {q.Y - hy, q.Y + q.Height + hy, q.Y + q.Height + hy, q.Y - hy};
        if constexpr (Image) {
            const float u[4] = {q.U, q.U, q.U + q.TexWidth, q.U + q.TexWidth};
            const float v[4] = {q.V, q.V + q.TexHeight, q.V + q.TexHeight, q.V};
            for (int k = 0; k < 4; ++k)
                out.Vertex(x[k], y[k], q.RadiusX, q.CBIndices, q.CenterX, q.CenterY, u[k], FlipV(input, v[k]));
        } else {
            // Centre and radii, words 5-8 of the record, as they are.
            const float* values =
                reinterpret_cast<const float*>(&q) + offsetof(EllipseInstance, CenterX) / sizeof(float);
            for (int k = 0; k < 4; ++k)
                out.Vertex(x[k], y[k], q.Z, q.CBIndices, values);
        }
        out.Relative(QuadQ, 6);
        out.EndItem(4);
    }
}

// Kind 18: one clip-space triangle over the whole target.
void ClearQuad(const GeneratorInput& input)
{
    StandardWriter out(input);
    float words[4];
    std::memcpy(words, input.Draw.Words, sizeof(words));
    const float z = input.Draw.Value;
    // The triangle (-1, 1), (3, 1), (-1, -3) covers the whole clip square: its long side lies on x
    // - y = 2, which passes through the corner (1, -1). The draw words go in reverse order as the
    // extra values.
    out.Vertex(-1.0f, 1.0f, z, 1u, words[3], words[2], words[1], words[0]);
    out.Vertex(3.0f, 1.0f, z, 1u, words[3], words[2], words[1], words[0]);
    out.Vertex(-1.0f, -3.0f, z, 1u, words[3], words[2], words[1], words[0]);
    constexpr uint16_t triangle[3] = {0, 1, 2};
    out.Relative(triangle, 3);
}

// Kinds 19 and 20 write indices only, numbered from vertex 0.
void IndexOnly(const GeneratorInput& input, bool antialiased)
{
    StandardWriter out(input);
    // Count counts shapes, and shape k's indices start at its first vertex, 4k or 8k: the third
    // plain quad (k = 2) uses vertices 8 to 11.
    for (uint32_t k = 0; k < input.Count; ++k) {
        if (antialiased) {
            for (uint16_t index : AntialiasedRectIndices)
                out.Absolute(8 * k + index);
        } else {
            for (uint16_t index : QuadQ)
                out.Absolute(4 * k + index);
        }
    }
}

} // namespace

bool ItemsInList(uint32_t first, uint32_t count, uint32_t size)
{
    // Widened to 64 bits so the sum cannot wrap: first 0xFFFFFFFF with count 2 would give 1 in 32
    // bits and pass a size of 10.
    if (uint64_t(first) + count <= size)
        return true;
    return !LibraryLogger::LogAssert("Geometry items beyond the end of their list!");
}

// Returns false for an unknown kind or a failed range check. Pattern rectangles also need one
// edge-flag entry per item at Second, the free quad checks only its 16 floats, and the clear and
// index-only kinds check nothing.
bool GenerateRectKinds(uint8_t kind, const GeneratorInput& input)
{
    const auto rects = [&] { return ItemsInList(input.Item, input.Count, input.Lists.Rects.Size()); };
    switch (kind) {
    case GK_AARects:
    case GK_TexturedRects:
        if (!rects())
            return false;
        AntialiasedRects(input, kind == GK_TexturedRects);
        return true;
    case GK_InstancedQuads:
        if (!rects())
            return false;
        InstancedQuads(input);
        return true;
    case GK_FilledRects:
        if (!rects())
            return false;
        FilledRects(input);
        return true;
    case GK_PatternRects:
        if (!rects() || !ItemsInList(input.Second, input.Count, input.Lists.EdgeFlags.Size()))
            return false;
        PatternRects(input);
        return true;
    case GK_Rects:
        if (!rects())
            return false;
        Rects(input);
        return true;
    case GK_CornerValueRects:
        if (!rects())
            return false;
        CornerValueRects(input);
        return true;
    case GK_FreeTexturedQuads:
        if (!ItemsInList(input.Second, 16, input.Lists.Floats.Size()))
            return false;
        FreeTexturedQuad(input);
        return true;
    case GK_ImageEllipses:
    case GK_FilledEllipses:
        if (!ItemsInList(input.Item, input.Count, input.Lists.Ellipses.Size()))
            return false;
        if (kind == GK_ImageEllipses)
            Ellipses<true>(input);
        else
            Ellipses<false>(input);
        return true;
    case GK_ClearQuads:
        ClearQuad(input);
        return true;
    case GK_QuadIndices:
    case GK_AARectIndices:
        IndexOnly(input, kind == GK_AARectIndices);
        return true;
    default:
        return false;
    }
}

} // namespace mirzel::geometry
