#include "tessellation/StencilCoverGeometry.h"

#include "logging/LibraryLogger.h"
#include "tessellation/PathStroker.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
PathVertex* StripPair(PathVertex* out, float x, float y, float nx, float ny)
{
    const float outerX = x + FringeHalfWidth * nx, outerY = y + FringeHalfWidth * ny;
    const float innerX = x - FringeHalfWidth * nx, innerY = y - FringeHalfWidth * ny;
    out[0] = PathVertex{outerX, outerY, 0.0f, 0.0f};
    out[1] = PathVertex{innerX, innerY, 1.0f, 1.0f};
    return out + 2;
}

// The bounds grown by the vertices, as adding them one by one would.
Bounds BoundsOf(const PathVertex* begin, const PathVertex* end, Bounds bounds)
{
#if defined(__SSE2__)
    // Two vertices at a time into separate minima and maxima, no chain of
    // comparisons through every vertex. Minima of numbers do not depend on
    // the order, except which of +0 and -0 stays: a bound of zero is found
    // again in order.
    __m128 low0 = _mm_setr_ps(bounds.MinX, bounds.MinY, 0.0f, 0.0f), low1 = low0;
    __m128 high0 = _mm_setr_ps(bounds.MaxX, bounds.MaxY, 0.0f, 0.0f), high1 = high0;
    const PathVertex* vertex = begin;
    for (; end - vertex >= 2; vertex += 2) {
        const __m128 a = _mm_loadu_ps(&vertex[0].X), b = _mm_loadu_ps(&vertex[1].X);
        low0 = _mm_min_ps(a, low0);
        high0 = _mm_max_ps(a, high0);
        low1 = _mm_min_ps(b, low1);
        high1 = _mm_max_ps(b, high1);
    }
    if (vertex != end) {
        const __m128 a = _mm_loadu_ps(&vertex->X);
        low0 = _mm_min_ps(a, low0);
        high0 = _mm_max_ps(a, high0);
    }
    alignas(16) float low[4], high[4];
    _mm_store_ps(low, _mm_min_ps(low1, low0));
    _mm_store_ps(high, _mm_max_ps(high1, high0));
    if (low[0] != 0.0f && low[1] != 0.0f && high[0] != 0.0f && high[1] != 0.0f)
        return Bounds{low[0], low[1], high[0], high[1]};
#endif
    for (const PathVertex* each = begin; each != end; ++each)
        bounds.Add(each->X, each->Y);
    return bounds;
}

// Triangles (base, base + i, base + i + 1) for i = 1 to triangles; returns
// the end of what it wrote.
uint32_t* WriteFanIndices(uint32_t* index, uint32_t base, uint32_t triangles)
{
    uint32_t i = 1;
#if defined(__SSE2__)
    // Four triangles, twelve indices, three stores: base plus i where the
    // pattern has it, plus a small step.
    const __m128i b = _mm_set1_epi32(int(base));
    const __m128i has0 = _mm_setr_epi32(0, -1, -1, 0), step0 = _mm_setr_epi32(0, 0, 1, 0);
    const __m128i has1 = _mm_setr_epi32(-1, -1, 0, -1), step1 = _mm_setr_epi32(1, 2, 0, 2);
    const __m128i has2 = _mm_setr_epi32(-1, 0, -1, -1), step2 = _mm_setr_epi32(3, 0, 3, 4);
    for (; i + 3 <= triangles; i += 4) {
        const __m128i at = _mm_set1_epi32(int(i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index),
                         _mm_add_epi32(b, _mm_add_epi32(_mm_and_si128(at, has0), step0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 4),
                         _mm_add_epi32(b, _mm_add_epi32(_mm_and_si128(at, has1), step1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 8),
                         _mm_add_epi32(b, _mm_add_epi32(_mm_and_si128(at, has2), step2)));
        index += 12;
    }
#endif
    for (; i <= triangles; ++i) {
        index[0] = base;
        index[1] = base + i;
        index[2] = base + i + 1;
        index += 3;
    }
    return index;
}

// Triangles (base + i, base + i + 1, base + i + 2) for i below triangles;
// returns the end of what it wrote.
uint32_t* WriteStripIndices(uint32_t* index, uint32_t base, uint32_t triangles)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i step0 = _mm_setr_epi32(0, 1, 2, 1), step1 = _mm_setr_epi32(2, 3, 2, 3);
    const __m128i step2 = _mm_setr_epi32(4, 3, 4, 5);
    for (; i + 4 <= triangles; i += 4) {
        const __m128i at = _mm_set1_epi32(int(base + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index), _mm_add_epi32(at, step0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 4), _mm_add_epi32(at, step1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 8), _mm_add_epi32(at, step2));
        index += 12;
    }
#endif
    for (; i < triangles; ++i) {
        index[0] = base + i;
        index[1] = base + i + 1;
        index[2] = base + i + 2;
        index += 3;
    }
    return index;
}

// Writes the contour's fan and adds twice its signed area to `total`, point
// by point in order: one running sum over all contours, whose rounding
// decides the sign of a path that is nearly flat.
void WriteFan(const PathContour& contour, PathVertex*& vertices, uint32_t*& indices, uint32_t base, double& total)
{
    const uint32_t n = contour.Points.Size();
    const ContourPoint* points = contour.Points.Data();
    PathVertex* out = vertices;
    double area = total;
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

    indices = WriteFanIndices(indices, base, n - 2);
    total = area;
}

// Writes the contour's closed fringe strip; `side` turns the offsets of a
// path wound counterclockwise outwards.
void WriteStrip(const PathContour& contour, float side, PathVertex*& vertices, uint32_t*& indices, uint32_t base)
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
            out = StripPair(out, point.X, point.Y, side * before.DirectionY, -side * before.DirectionX);
            out = StripPair(out, point.X, point.Y, side * point.DirectionY, -side * point.DirectionX);
        } else {
            out = StripPair(out, point.X, point.Y, side * point.OffsetX, side * point.OffsetY);
        }
    }
    out[0] = PathVertex{vertices[0].X, vertices[0].Y, 0.0f, 0.0f};
    out[1] = PathVertex{vertices[1].X, vertices[1].Y, 1.0f, 1.0f};
    out += 2;
    const uint32_t count = uint32_t(out - vertices);
    vertices = out;

    indices = WriteStripIndices(indices, base, count - 2);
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
            WriteFan(contour, vertices, indices, vertexBase + uint32_t(vertices - firstVertex), area);
    }
    output.FirstCount = output.Indices.Size() + uint32_t(indices - firstIndex);
    output.GeometryKind = GeometryKinds::StencilCover;
    const PathVertex* bounded = vertices;
    Bounds bounds;
    if (fringe) {
        // The offsets point outwards on a path wound clockwise on screen;
        // one wound the other way has its fringe turned round.
        const float side = area < 0.0 ? -1.0f : 1.0f;
        for (const PathContour& contour : contours) {
            if (contour.Points.Size() > 2)
                WriteStrip(contour, side, vertices, indices, vertexBase + uint32_t(vertices - firstVertex));
        }
    } else {
        bounded = firstVertex;
        bounds = Bounds{output.Minimum.X, output.Minimum.Y, output.Maximum.X, output.Maximum.Y};
    }
    bounds = BoundsOf(bounded, vertices, bounds);
    bounds.WriteTo(output);
    output.Vertices.CommitBack(uint32_t(vertices - firstVertex));
    output.Indices.CommitBack(uint32_t(indices - firstIndex));
    output.SecondCount = output.Indices.Size() - output.FirstCount;
    return true;
}

} // namespace mirzel
