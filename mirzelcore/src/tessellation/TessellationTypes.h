#pragma once

#include "memory/MemorySources.h"
#include "path/TessellationRequest.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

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
    // Inline: the tessellators call these millions of times a frame.
    void Put(float x, float y, float third, float fourth)
    {
        if (Vertices.Size() == Vertices.Capacity()) {
            Overflowed = true;
            return;
        }
        PathVertex* slot = Vertices.EmplaceBackSlot();
        if (!slot) {
            Overflowed = true;
            return;
        }
        *slot = PathVertex{x, y, third, fourth};
        Minimum.X = x < Minimum.X ? x : Minimum.X;
        Minimum.Y = y < Minimum.Y ? y : Minimum.Y;
        Maximum.X = x > Maximum.X ? x : Maximum.X;
        Maximum.Y = y > Maximum.Y ? y : Maximum.Y;
    }
    void PutIndex(uint32_t index)
    {
        if (Indices.Size() == Indices.Capacity()) {
            Overflowed = true;
            return;
        }
        uint32_t* slot = Indices.EmplaceBackSlot();
        if (!slot) {
            Overflowed = true;
            return;
        }
        *slot = index;
    }
};

} // namespace mirzel
