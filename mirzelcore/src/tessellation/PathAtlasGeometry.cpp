/*
 * Builds the vertex and index streams that draw each path patch as a fan triangle plus triangles
 * along its subdivided curve. One index pattern, computed at compile time for the finest level,
 * serves every patch. It is written level by level, so its first AtlasPatchIndexCount entries form
 * the pattern of any coarser level. The index offsets assume each patch's vertices follow the
 * previous patch's, so both functions must get the same patches in the same order.
 */
#include "tessellation/PathAtlasGeometry.h"

#include <array>
#include <cstring>

namespace mirzel {
namespace {

constexpr uint32_t MaxPatternIndices = 3u << MaxAtlasPatchLevel;

// Over the patch's local vertex numbers (0 the apex, 1 and 2 the ends, then
// the midpoints in the order they are written): the fan triangle, then each
// interval of the level before split at its midpoint, start to end.
constexpr std::array<uint32_t, MaxPatternIndices> MakePattern()
{
    std::array<uint32_t, MaxPatternIndices> pattern{};
    // At level L the chain of vertex numbers along the curve holds 2^L + 1 entries, the most these
    // arrays ever need.
    std::array<uint32_t, (1u << MaxAtlasPatchLevel) + 1> along{};
    std::array<uint32_t, (1u << MaxAtlasPatchLevel) + 1> next{};
    uint32_t points = 2;
    along[0] = 1;
    along[1] = 2;
    uint32_t written = 0;
    pattern[written++] = 0;
    pattern[written++] = 1;
    pattern[written++] = 2;
    uint32_t vertex = 3;
    // Each level splits every interval of the chain. Level 1 turns chain 1,2 into triangle (1,3,2)
    // and chain 1,3,2. Level 2 adds (1,4,3) and (3,5,2), giving chain 1,4,3,5,2. So level L ends
    // with 2^L triangles over 2^L + 2 vertices.
    for (uint32_t level = 1; level <= MaxAtlasPatchLevel; ++level) {
        uint32_t count = 0;
        for (uint32_t i = 0; i + 1 < points; ++i) {
            const uint32_t middle = vertex++;
            pattern[written++] = along[i];
            pattern[written++] = middle;
            pattern[written++] = along[i + 1];
            next[count++] = along[i];
            next[count++] = middle;
        }
        next[count++] = along[points - 1];
        along = next;
        points = count;
    }
    return pattern;
}

constexpr std::array<uint32_t, MaxPatternIndices> Pattern = MakePattern();

} // namespace

void InitPathAtlasEntries(PathAtlasVertex* destination, const PathPatch* patches, uint32_t count, uint32_t value)
{
    for (uint32_t p = 0; p < count; ++p) {
        const PathPatch& patch = patches[p];
        PathAtlasVertex vertex{};
        std::memcpy(vertex.Points, patch.Points, sizeof(vertex.Points));
        vertex.FanPoint = patch.FanPoint;
        vertex.Value = value;
        const auto put = [&](float level, float index) {
            vertex.Level = level;
            vertex.Index = index;
            *destination++ = vertex;
        };
        put(-1.0f, -1.0f);
        put(0.0f, 0.0f);
        put(0.0f, 1.0f);
        const uint32_t levels = AtlasPatchLevel(patch);
        for (uint32_t level = 1; level <= levels; ++level) {
            // Only odd indices are new, because the even ones were written at a coarser level.
            // This order must match the midpoint numbering in MakePattern: level 2 writes index 1
            // and then index 3, which are vertices 4 and 5.
            for (uint32_t index = 1; index < (1u << level); index += 2)
                put(float(level), float(index));
        }
    }
}

void GeneratePathAtlasIndices(uint32_t* destination, const PathPatch* patches, uint32_t count)
{
    uint32_t base = 0;
    for (uint32_t p = 0; p < count; ++p) {
        const uint32_t indices = AtlasPatchIndexCount(patches[p]);
        for (uint32_t i = 0; i < indices; ++i)
            *destination++ = base + Pattern[i];
        // Advancing by the vertex count that InitPathAtlasEntries wrote for this patch keeps the
        // next patch's indices pointing at its own vertices.
        base += AtlasPatchVertexCount(patches[p]);
    }
}

} // namespace mirzel
