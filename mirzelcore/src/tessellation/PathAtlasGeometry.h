#pragma once

#include "tessellation/PathPatches.h"

#include <cstdint>

namespace mirzel {

// The finest subdivision the atlas fill draws a patch with: 32 triangles.
// Patches of a higher resolve level are drawn at this one.
inline constexpr uint32_t MaxAtlasPatchLevel = 5;

// A vertex of the atlas fill: the patch's points and fan point, the
// subdivision coordinate (level, index; the apex is (-1, -1)) that the GPU
// turns into a point of the curve, and the batch's value.
struct PathAtlasVertex {
    Vec2 Points[4];
    Vec2 FanPoint;
    float Level;
    float Index;
    uint32_t Value;
};
static_assert(sizeof(PathAtlasVertex) == 52);

inline uint32_t AtlasPatchLevel(const PathPatch& patch)
{
    return patch.ResolveLevel < MaxAtlasPatchLevel ? patch.ResolveLevel : MaxAtlasPatchLevel;
}

inline uint32_t AtlasPatchVertexCount(const PathPatch& patch)
{
    return (1u << AtlasPatchLevel(patch)) + 2;
}

inline uint32_t AtlasPatchIndexCount(const PathPatch& patch)
{
    return 3u << AtlasPatchLevel(patch);
}

// Writes AtlasPatchVertexCount vertices per patch: the apex, the end
// points (0, 0) and (0, 1), then level by level the midpoints added there.
void InitPathAtlasEntries(PathAtlasVertex* destination, const PathPatch* patches, uint32_t count, uint32_t value);

// Writes AtlasPatchIndexCount indices per patch: the fan triangle, then
// level by level each interval split at its midpoint, offset by the
// vertices of the patches before.
void GeneratePathAtlasIndices(uint32_t* destination, const PathPatch* patches, uint32_t count);

} // namespace mirzel
