#include "tessellation/StencilCoverGeometry.h"

#include "logging/LibraryLogger.h"
#include "tessellation/PathStroker.h"

namespace mirzel {
namespace {

constexpr float FringeHalfWidth = 0.5f;

void StripPair(TessellationOutput& output, float x, float y, float nx, float ny)
{
    output.Put(x + FringeHalfWidth * nx, y + FringeHalfWidth * ny, 0.0f, 0.0f);
    output.Put(x - FringeHalfWidth * nx, y - FringeHalfWidth * ny, 1.0f, 1.0f);
}

// Twice the signed area of all contours: positive when the path winds
// clockwise on screen, as the fringe's offsets assume.
double SignedArea(const ContourList& contours)
{
    double area = 0.0;
    for (const PathContour& contour : contours) {
        const uint32_t n = contour.Points.Size();
        if (n <= 2)
            continue;
        for (uint32_t i = 0; i < n; ++i) {
            const ContourPoint& a = contour.Points[i];
            const ContourPoint& b = contour.Points[i + 1 == n ? 0 : i + 1];
            area += double(a.X) * double(b.Y) - double(b.X) * double(a.Y);
        }
    }
    return area;
}

} // namespace

bool BuildStencilCoverGeometry(ContourList& contours, const TessellationRequest& request, bool antialiased,
                               TessellationOutput& output, bool fringe)
{
    if (!antialiased) {
        Logging::LibraryLogger::LogAssert("Currently only AA paths are supported!");
        return false;
    }
    // A fill has no join of its own: its corners mitre up to the limit.
    const bool stroke = (request.Flags & TessellationRequest::FlagStroke) != 0;
    PrepareJoins(contours, FringeHalfWidth, 1.0f, stroke ? request.LineJoin : LineJoins::Miter, request.MiterLimit);
    constexpr uint8_t JoinFlags = ContourPoint::NeedsJoin | ContourPoint::ShortSegments;
    uint64_t vertices = 0, indices = 0;
    for (const PathContour& contour : contours) {
        const uint64_t n = contour.Points.Size();
        if (n <= 2)
            continue;
        uint64_t k = 0;
        for (const ContourPoint& point : contour.Points)
            k += (point.Flags & JoinFlags) != 0;
        vertices += 10 * k + 2 * n + 2 + n;
        indices += 3 * (3 * n + 8 * k - 2);
    }
    if (indices > UINT32_MAX || vertices > UINT32_MAX || !output.Vertices.Reserve(uint32_t(vertices)) ||
        !output.Indices.Reserve(uint32_t(indices))) {
        Logging::LibraryLogger::LogWarning("Out of memory while tessellating a path!");
        return false;
    }

    // The offsets point outwards on a path wound clockwise on screen; one
    // wound the other way has its fringe turned round.
    const float side = SignedArea(contours) < 0.0 ? -1.0f : 1.0f;
    for (const PathContour& contour : contours) {
        const uint32_t n = contour.Points.Size();
        if (n <= 2)
            continue;
        const uint32_t base = output.Vertices.Size();
        for (const ContourPoint& point : contour.Points)
            output.Put(point.X, point.Y, 1.0f, 1.0f);
        for (uint32_t i = 1; i + 1 < n; ++i) {
            output.PutIndex(base);
            output.PutIndex(base + i);
            output.PutIndex(base + i + 1);
        }
    }
    output.FirstCount = output.Indices.Size();
    output.GeometryKind = GeometryKinds::StencilCover;
    if (!fringe)
        return true;
    output.Minimum = Vec2{3.4028235e38f, 3.4028235e38f};
    output.Maximum = Vec2{-3.4028235e38f, -3.4028235e38f};

    for (const PathContour& contour : contours) {
        const uint32_t n = contour.Points.Size();
        if (n <= 2)
            continue;
        const uint32_t base = output.Vertices.Size();
        for (uint32_t i = 0; i < n; ++i) {
            const ContourPoint& point = contour.Points[i];
            if (point.Flags & JoinFlags) {
                // Each side's own normal, so the strip turns the corner
                // without the miter running away.
                const ContourPoint& before = contour.Points[i == 0 ? n - 1 : i - 1];
                StripPair(output, point.X, point.Y, side * before.DirectionY, -side * before.DirectionX);
                StripPair(output, point.X, point.Y, side * point.DirectionY, -side * point.DirectionX);
            } else {
                StripPair(output, point.X, point.Y, side * point.OffsetX, side * point.OffsetY);
            }
        }
        output.Put(output.Vertices[base].X, output.Vertices[base].Y, 0.0f, 0.0f);
        output.Put(output.Vertices[base + 1].X, output.Vertices[base + 1].Y, 1.0f, 1.0f);
        const uint32_t end = output.Vertices.Size();
        for (uint32_t i = base; i + 2 < end; ++i) {
            output.PutIndex(i);
            output.PutIndex(i + 1);
            output.PutIndex(i + 2);
        }
    }
    output.SecondCount = output.Indices.Size() - output.FirstCount;
    return true;
}

} // namespace mirzel
