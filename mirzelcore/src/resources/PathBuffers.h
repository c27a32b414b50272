#pragma once

#include "path/PathRecord.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

// The GPU buffers of one path tessellation, as the paths manager and the
// scenes' path collections keep them.
struct PathBuffers {
    static constexpr uint32_t Indices16 = 1;
    static constexpr uint32_t Indices32 = 2;

    uint32_t VertexBufferId = InvalidBackendId;
    uint32_t VertexCount = 0;
    uint32_t IndexBufferId = InvalidBackendId;
    uint32_t IndexCount = 0;
    uint32_t IndexFormat = Indices32;
    Rect Bounds;
    uint32_t SceneId = 0;
    // Where the second draw of a hairline or stroke fringe starts, in
    // indices, and the tessellator's second split value.
    uint32_t SplitIndexCount = 0;
    uint32_t SplitValue = 0;
    uint8_t GeometryKind = 0;
};

// Path vertices are 16 bytes; indices 2 bytes in format 1, else 4.
inline uint32_t PathBuffersBytes(uint32_t vertexCount, uint32_t indexCount, uint32_t indexFormat)
{
    return vertexCount * 16u + indexCount * (indexFormat == PathBuffers::Indices16 ? 2u : 4u);
}

// A tessellation a path let go, due for destruction at `Processing`.
struct PendingPathRelease {
    uint64_t Processing = 0;
    PathRecord Record;
};

// A released tessellation whose buffers wait in a scene's cache for a later
// tessellation that fits.
struct PathTessellationEntry {
    PathBuffers Buffers;
    uint32_t ByteSize = 0;
    PendingPathRelease Release;
};

} // namespace mirzel
