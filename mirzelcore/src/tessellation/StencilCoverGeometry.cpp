#include "tessellation/StencilCoverGeometry.h"

#include "logging/LibraryLogger.h"
#include "tessellation/PathStroker.h"

namespace mirzel {
namespace {

constexpr float FringeHalfWidth = 0.5f;
constexpr uint8_t JoinFlags = ContourPoint::NeedsJoin | ContourPoint::ShortSegments;

// Minimum and maximum corner of the vertices added; a coordinate that is not
// a number never enters them.
struct Bounds {
    float MinX = 3.4028235e38f;
    float MinY = 3.4028235e38f;
    float MaxX = -3.4028235e38f;
    float MaxY = -3.4028235e38f;

    void Add(float x, float y)
    {
        MinX = x < MinX ? x : MinX;
        MinY = y < MinY ? y : MinY;
        MaxX = x > MaxX ? x : MaxX;
        MaxY = y > MaxY ? y : MaxY;
    }
    void WriteTo(TessellationOutput& output) const
    {
        output.Minimum = Vec2{MinX, MinY};
        output.Maximum = Vec2{MaxX, MaxY};
    }
};

// The outer vertex (0, 0) and the inner one (1, 1) of the strip at a point.
PathVertex* StripPair(PathVertex* out, Bounds& bounds, float x, float y, float nx, float ny)
{
    const float outerX = x + FringeHalfWidth * nx, outerY = y + FringeHalfWidth * ny;
    const float innerX = x - FringeHalfWidth * nx, innerY = y - FringeHalfWidth * ny;
    out[0] = PathVertex{outerX, outerY, 0.0f, 0.0f};
    out[1] = PathVertex{innerX, innerY, 1.0f, 1.0f};
    bounds.Add(outerX, outerY);
    bounds.Add(innerX, innerY);
    return out + 2;
}

// Writes the contour's fan and returns twice its signed area, summed point
// by point in order.
double WriteFan(const PathContour& contour, PathVertex*& vertices, uint32_t*& indices, uint32_t base)
{
    const uint32_t n = contour.Points.Size();
    const ContourPoint* points = contour.Points.Data();
    PathVertex* out = vertices;
    double area = 0.0;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const ContourPoint& a = points[i];
        const ContourPoint& b = points[i + 1];
        out[i] = PathVertex{a.X, a.Y, 1.0f, 1.0f};
        area += double(a.X) * double(b.Y) - double(b.X) * double(a.Y);
    }
    const ContourPoint& last = points[n - 1];
    out[n - 1] = PathVertex{last.X, last.Y, 1.0f, 1.0f};
    area += double(last.X) * double(points[0].Y) - double(points[0].X) * double(last.Y);
    vertices = out + n;

    uint32_t* index = indices;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        index[0] = base;
        index[1] = base + i;
        index[2] = base + i + 1;
        index += 3;
    }
    indices = index;
    return area;
}

// Writes the contour's closed fringe strip; `side` turns the offsets of a
// path wound counterclockwise outwards.
void WriteStrip(const PathContour& contour, float side, PathVertex*& vertices, uint32_t*& indices, uint32_t base,
                Bounds& bounds)
{
    const uint32_t n = contour.Points.Size();
    const ContourPoint* points = contour.Points.Data();
    PathVertex* out = vertices;
    for (uint32_t i = 0; i < n; ++i) {
        const ContourPoint& point = points[i];
        if (point.Flags & JoinFlags) [[unlikely]] {
            // Each side's own normal, so the strip turns the corner without
            // the miter running away.
            const ContourPoint& before = points[i == 0 ? n - 1 : i - 1];
            out = StripPair(out, bounds, point.X, point.Y, side * before.DirectionY, -side * before.DirectionX);
            out = StripPair(out, bounds, point.X, point.Y, side * point.DirectionY, -side * point.DirectionX);
        } else {
            out = StripPair(out, bounds, point.X, point.Y, side * point.OffsetX, side * point.OffsetY);
        }
    }
    out[0] = PathVertex{vertices[0].X, vertices[0].Y, 0.0f, 0.0f};
    out[1] = PathVertex{vertices[1].X, vertices[1].Y, 1.0f, 1.0f};
    out += 2;
    const uint32_t count = uint32_t(out - vertices);
    vertices = out;

    uint32_t* index = indices;
    for (uint32_t i = 0; i + 2 < count; ++i) {
        index[0] = base + i;
        index[1] = base + i + 1;
        index[2] = base + i + 2;
        index += 3;
    }
    indices = index;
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

    // What the writers below put per contour (3n + 2k + 2 vertices and
    // 9n + 6k - 6 indices) never exceeds this room, so they check none.
    uint64_t reserveVertices = 0, reserveIndices = 0;
    for (const PathContour& contour : contours) {
        const uint64_t n = contour.Points.Size();
        if (n <= 2)
            continue;
        uint64_t k = 0;
        for (const ContourPoint& point : contour.Points)
            k += (point.Flags & JoinFlags) != 0;
        reserveVertices += 10 * k + 2 * n + 2 + n;
        reserveIndices += 3 * (3 * n + 8 * k - 2);
    }
    if (reserveIndices > UINT32_MAX || reserveVertices > UINT32_MAX ||
        !output.Vertices.Reserve(uint32_t(reserveVertices)) || !output.Indices.Reserve(uint32_t(reserveIndices))) {
        Logging::LibraryLogger::LogWarning("Out of memory while tessellating a path!");
        return false;
    }
    PathVertex* const firstVertex = output.Vertices.end();
    uint32_t* const firstIndex = output.Indices.end();
    PathVertex* vertices = firstVertex;
    uint32_t* indices = firstIndex;
    const uint32_t vertexBase = output.Vertices.Size();

    double area = 0.0;
    for (const PathContour& contour : contours) {
        if (contour.Points.Size() > 2)
            area += WriteFan(contour, vertices, indices, vertexBase + uint32_t(vertices - firstVertex));
    }
    output.FirstCount = output.Indices.Size() + uint32_t(indices - firstIndex);
    output.GeometryKind = GeometryKinds::StencilCover;
    Bounds bounds;
    if (fringe) {
        // The offsets point outwards on a path wound clockwise on screen;
        // one wound the other way has its fringe turned round.
        const float side = area < 0.0 ? -1.0f : 1.0f;
        for (const PathContour& contour : contours) {
            if (contour.Points.Size() > 2)
                WriteStrip(contour, side, vertices, indices, vertexBase + uint32_t(vertices - firstVertex), bounds);
        }
    } else {
        bounds = Bounds{output.Minimum.X, output.Minimum.Y, output.Maximum.X, output.Maximum.Y};
        for (const PathVertex* vertex = firstVertex; vertex != vertices; ++vertex)
            bounds.Add(vertex->X, vertex->Y);
    }
    bounds.WriteTo(output);
    output.Vertices.CommitBack(uint32_t(vertices - firstVertex));
    output.Indices.CommitBack(uint32_t(indices - firstIndex));
    output.SecondCount = output.Indices.Size() - output.FirstCount;
    return true;
}

} // namespace mirzel
