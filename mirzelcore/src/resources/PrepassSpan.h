#pragma once

#include "resources/PathBuffers.h"

#include <cstdint>

namespace mirzel {

// A path tessellation a layer draws: the path executors find a command's
// buffers by its path source and path index.
struct PrepassSpan {
    uint32_t PathSource = 0; // 0: the index refers to the command buffer's path list
    uint64_t PathIndex = 0;
    PathBuffers Buffers;
    // The tessellation's id: a clip of a path the layer also fills or
    // strokes draws its own tessellation.
    int32_t TessellationId = -1;
};

// A layer's spans, in frame memory like the layer's batch items.
struct PrepassSpanList {
    PrepassSpan* Items = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    // False (logged) when frame memory cannot hold one more.
    bool Append(const PrepassSpan& span);
    // The first span of this source and index, or null.
    const PrepassSpan* Find(uint32_t pathSource, uint64_t pathIndex) const;
    // The first span of this tessellation, or null (always for -1).
    const PrepassSpan* FindTessellation(int32_t tessellationId) const;
    // Forgets the spans (the memory goes with the frame).
    void Clear();
};

} // namespace mirzel
