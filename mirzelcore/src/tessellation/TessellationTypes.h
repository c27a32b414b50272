#pragma once

#include "memory/MemorySources.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// What to tessellate, kept with each cached tessellation. Widths and dash
// lengths are in path units; the scale turns them into device pixels.
struct TessellationRequest {
    static constexpr uint32_t FlagStroke = 2;
    static constexpr uint32_t FlagAntialiased = 4;
    static constexpr uint32_t FlagHairline = 8;

    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    uint32_t Flags = 0;
    float StrokeWidth = 0.0f;
    float MiterLimit = 4.0f;
    int32_t LineJoin = 0; // 0 bevel, 1 miter, 2 round
    int32_t LineCap = 0;  // 0 butt, 1 round, 2 square
    int32_t FillRule = 1; // 0 even-odd, 1 non-zero; anything else fills nothing
    const float* DashValues = nullptr;
    uint32_t DashCount = 0;
    float DashOffset = 0.0f;
    uint8_t TessellationMode = 0; // 3 stencil-and-cover
};

namespace LineJoins {
constexpr int32_t Bevel = 0;
constexpr int32_t Miter = 1;
constexpr int32_t Round = 2;
} // namespace LineJoins

namespace LineCaps {
constexpr int32_t Butt = 0;
constexpr int32_t Round = 1;
constexpr int32_t Square = 2;
} // namespace LineCaps

namespace FillRules {
constexpr int32_t EvenOdd = 0;
constexpr int32_t NonZero = 1;
} // namespace FillRules

constexpr uint8_t StencilCoverMode = 3;

// How the path buffers draw what a tessellation produced.
namespace GeometryKinds {
constexpr uint8_t Triangles = 0;
constexpr uint8_t Hairline = 1;
constexpr uint8_t LineSegments = 2;
constexpr uint8_t StencilCover = 3;
} // namespace GeometryKinds

// A VT_Path vertex: position in device pixels, then two values whose meaning
// depends on the geometry kind (for meshes: 0 and the coverage).
struct PathVertex {
    float X;
    float Y;
    float Third;
    float Fourth;
};
static_assert(sizeof(PathVertex) == 16);

using PathVertexArray = pyq::dyn_array_vector<PathVertex, LibraryMemory>;
using PathIndexArray = pyq::dyn_array_vector<uint32_t, LibraryMemory>;

// What a tessellation writes. The arrays belong to the caller and are handed
// on by swapping their storage.
struct TessellationOutput {
    PathVertexArray Vertices;
    PathIndexArray Indices;
    Vec2 Minimum{3.4028235e38f, 3.4028235e38f};
    Vec2 Maximum{-3.4028235e38f, -3.4028235e38f};
    uint32_t FirstCount = 0;
    uint32_t SecondCount = 0;
    uint8_t GeometryKind = GeometryKinds::Triangles;
    // Set when an emission found no reserved room: emission never allocates.
    bool Overflowed = false;

    // Empties the arrays (keeping their storage) and resets the bounds.
    void Reset();
    // Appends a vertex into room reserved before and grows the bounds.
    void Put(float x, float y, float third, float fourth);
    void PutIndex(uint32_t index);
};

} // namespace mirzel
