#pragma once

#include "memory/MemorySources.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class SharedPathData;

// One curve piece for the path atlas, as a cubic, drawn as a fan of
// 2^ResolveLevel triangles around the contour's centre.
struct PathPatch {
    Vec2 Points[4];
    Vec2 FanPoint;
    uint32_t ResolveLevel;
};

// A path and the affine transform {sx, sy, kx, ky, tx, ty} it is drawn with:
// x' = x sx + y kx + tx, y' = x ky + y sy + ty.
struct PathPatchInput {
    const SharedPathData* Path;
    float Transform[6];
};

struct PathPatchList {
    pyq::dyn_array_vector<PathPatch, LibraryMemory> Patches;
    // Running totals over all patches: 2^level + 2 vertices and 3 * 2^level
    // indices each.
    uint64_t TotalVertices = 0;
    uint64_t TotalIndices = 0;
};

// Appends the patches of every input at four segments per pixel. A contour
// without MoveTo starts where the previous one ended ((0, 0) at first),
// reported once per contour. False only when memory runs out.
bool BuildPathPatches(PathPatchList& output, const PathPatchInput* inputs, uint32_t count);

} // namespace mirzel
