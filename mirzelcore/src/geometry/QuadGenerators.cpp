#include "geometry/GeometryGenerators.h"

#include "logging/LibraryLogger.h"

#include <bit>
#include <cmath>

// Free quads (kinds 2 and 3) and the edge-flag tables kinds 2 and 7 share.

namespace mirzel {
namespace geometry {

const FringeRow FringeTable[16] = {
    {0, {}},
    {6, {0, 4, 5, 0, 5, 1}},
    {6, {0, 4, 5, 0, 5, 3}},
    {12, {0, 4, 5, 0, 5, 1, 0, 6, 4, 0, 3, 6}},
    {6, {3, 2, 4, 3, 4, 5}},
    {12, {0, 4, 5, 0, 5, 1, 2, 6, 7, 2, 7, 3}},
    {12, {0, 3, 4, 4, 3, 6, 3, 2, 5, 3, 5, 6}},
    {18, {0, 4, 5, 0, 5, 1, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0}},
    {6, {1, 4, 2, 2, 4, 5}},
    {12, {0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2}},
    {12, {0, 3, 4, 3, 7, 4, 1, 5, 6, 1, 6, 2}},
    {18, {0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 3, 7, 4, 3, 4, 0}},
    {12, {1, 4, 2, 2, 4, 5, 3, 2, 5, 3, 5, 6}},
    {18, {0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3}},
    {18, {1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0}},
    {24, {0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0}},
};

namespace {

struct Vec3 {
    float X, Y, Z;
};

Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
Vec3 operator*(Vec3 a, float s)
{
    return {a.X * s, a.Y * s, a.Z * s};
}

bool Finite(Vec3 v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// The unit perpendicular (-dy, dx) of an edge, scaled per axis by half a
// pixel (inward for corners that wind clockwise on screen); zero for an edge
// of no length.
Vec3 EdgeNormal(Vec3 direction, float hx, float hy)
{
    const float length = std::sqrt(direction.X * direction.X + direction.Y * direction.Y + direction.Z * direction.Z);
    if (!(length > 0.0f))
        return {0, 0, 0};
    return {-direction.Y / length * hx, direction.X / length * hy, 0.0f};
}

// Where the line through `p` along `d` meets the line through `q` along `e`
// (in x/y), z interpolated along the first; false when they do not meet.
bool IntersectLines(Vec3 p, Vec3 d, Vec3 q, Vec3 e, Vec3& out)
{
    const float denominator = d.X * e.Y - d.Y * e.X;
    if (std::fabs(denominator) < 1e-12f)
        return false;
    const float t = ((q.X - p.X) * e.Y - (q.Y - p.Y) * e.X) / denominator;
    out = p + d * t;
    return Finite(out);
}

} // namespace

// Kind 3 copies the corners; kind 2 moves the corners of flagged edges in
// by half a pixel and adds an outer ring there for the coverage fringe.
bool GenerateQuads(uint8_t kind, const GeneratorInput& input)
{
    if (!ItemsInList(input.Item, input.Count, input.Lists.Quads.Size()))
        return false;
    const bool flagged = kind == GK_Quads;
    if (flagged && !ItemsInList(input.Second, input.Count, input.Lists.EdgeFlags.Size()))
        return false;
    StandardWriter out(input);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    // Edges in corner order: top (0-1), right (1-2), bottom (2-3), left (3-0).
    constexpr uint32_t edgeBits[4] = {EdgeTop, EdgeRight, EdgeBottom, EdgeLeft};
    for (uint32_t i = 0; i < input.Count; ++i) {
        const QuadItem& q = input.Lists.Quads[input.Item + i];
        Vec3 c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = {q.Corners[k][0], q.Corners[k][1], q.Corners[k][2]};
        if (!flagged) {
            for (int k = 0; k < 4; ++k)
                out.Vertex(c[k].X, c[k].Y, c[k].Z, q.CBIndices, 0, 0, 1, 1);
            out.Relative(QuadQ, 6);
            out.EndItem(4);
            continue;
        }
        const uint32_t flags = CheckedEdgeFlags(input.Lists.EdgeFlags[input.Second + i], PatternFlagsAssertion);
        // The normals point into the quad whichever way its corners wind.
        float twiceArea = 0.0f;
        for (int k = 0; k < 4; ++k)
            twiceArea += c[k].X * c[(k + 1) % 4].Y - c[(k + 1) % 4].X * c[k].Y;
        const float inward = twiceArea < 0.0f ? -1.0f : 1.0f;
        Vec3 normal[4];
        for (int k = 0; k < 4; ++k)
            normal[k] = EdgeNormal(c[(k + 1) % 4] - c[k], hx, hy) * inward;
        // A corner moved along its two edge lines, each shifted by `side`
        // times its normal when flagged; the unmoved corner when the lines
        // do not meet (coincident corners, parallel edges).
        const auto moved = [&](int k, float side) {
            const int previous = (k + 3) % 4;
            const bool previousFlagged = flags & edgeBits[previous];
            const bool nextFlagged = flags & edgeBits[k];
            if (!previousFlagged && !nextFlagged)
                return c[k];
            const Vec3 p = c[previous] + (previousFlagged ? normal[previous] * side : Vec3{0, 0, 0});
            const Vec3 s = c[k] + (nextFlagged ? normal[k] * side : Vec3{0, 0, 0});
            Vec3 point;
            if (!IntersectLines(p, c[k] - c[previous], s, c[(k + 1) % 4] - c[k], point))
                return c[k];
            return point;
        };
        for (int k = 0; k < 4; ++k) {
            const Vec3 inner = moved(k, 1.0f);
            out.Vertex(inner.X, inner.Y, inner.Z, q.CBIndices, 0, 0, 1.0f, 1.0f);
        }
        uint32_t vertices = 4;
        for (int k = 0; k < 4; ++k) {
            if (!(flags & (edgeBits[k] | edgeBits[(k + 3) % 4])))
                continue;
            const Vec3 outer = moved(k, -1.0f);
            out.Vertex(outer.X, outer.Y, outer.Z, q.CBIndices, 0, 0, 0.0f, 1.0f);
            ++vertices;
        }
        out.Relative(QuadQ, 6);
        out.Relative(FringeTable[flags].Indices, FringeTable[flags].Count);
        out.EndItem(vertices);
    }
    return true;
}

} // namespace geometry

uint32_t CheckedEdgeFlags(uint32_t flags, const char* assertion)
{
    if (flags > 15)
        Logging::LibraryLogger::LogAssert(assertion);
    return flags & 15u;
}

uint32_t EdgeFlaggedVertexCount(uint32_t flags)
{
    flags &= 15u;
    const bool top = flags & EdgeTop, left = flags & EdgeLeft, bottom = flags & EdgeBottom, right = flags & EdgeRight;
    return 4u + uint32_t(left || top) + uint32_t(right || top) + uint32_t(right || bottom) + uint32_t(left || bottom);
}

uint32_t EdgeFlaggedIndexCount(uint32_t flags)
{
    flags &= 15u;
    return 6u + 6u * uint32_t(std::popcount(flags));
}

} // namespace mirzel
