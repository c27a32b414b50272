#pragma once

#include "memory/MemorySources.h"
#include "text/GlyphOutline.h"

#include <mirzel/GeometryTypes.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// Room one outline takes in the three distance-field passes (an upper
// bound for the fill: fill corners shared with a recent triangle are
// written once).
struct SdfGeometryCounts {
    uint32_t LineVertices = 0;
    uint32_t LineIndices = 0;
    uint32_t FillVertices = 0;
    uint32_t FillIndices = 0;
    uint32_t TotalVertices = 0;
    uint32_t TotalIndices = 0;
};

// How a quadratic's legs lie: 0 a real curve, 1 the control on the chord,
// 2 the curve folding back past its control point.
uint32_t ClassifySdfLegs(Vec2 start, Vec2 control, Vec2 end);

// Counted on the mapped points, as the geometry is built.
SdfGeometryCounts CountSdfGlyphGeometry(const OutlineSegment* segments, uint32_t count, float scale, Vec2 offset);

// A segment quad's frame: local u = dot(p - o, r1) / s, v = dot(p - o, r2) / s;
// the segment is the arc v = u * u for x0 <= u <= x1.
struct SdfSegmentFrame {
    Vec2 R1, R2, Origin;
    float Scale = 0.0f;
    float X0 = 0.0f, X1 = 0.0f;

    void InitLine(Vec2 a, Vec2 b);
    void InitQuadratic(Vec2 p0, Vec2 p1, Vec2 p2);
};

// The fill part: position, curve coordinates, four zeros (the eight fields
// compared when a corner is shared).
struct SdfFillVertex {
    float X, Y, U, V;
    float Zero[4];
};
static_assert(sizeof(SdfFillVertex) == 32);

struct SdfLineVertex {
    float X, Y, U, V;
    float X0, X1, Scale, Spread;
};

// The CPU geometry of one outline in atlas texels, indices relative to the
// part's first vertex.
struct SdfOutlineGeometry {
    pyq::dyn_array_vector<SdfFillVertex, LibraryMemory> FillVertices;
    pyq::dyn_array_vector<uint64_t, LibraryMemory> FillIndices;
    pyq::dyn_array_vector<SdfLineVertex, LibraryMemory> LineVertices;
    pyq::dyn_array_vector<uint64_t, LibraryMemory> LineIndices;

    void Reset();
};

// Builds the outline's fill fan, curve triangles and segment quads. Points
// are mapped by scale * p + offset first. False when memory runs out.
bool BuildSdfOutlineGeometry(const OutlineSegment* segments, uint32_t count, float scale, Vec2 offset, float spread,
                             SdfOutlineGeometry& out);

} // namespace mirzel
