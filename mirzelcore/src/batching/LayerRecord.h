#pragma once

#include "batching/BatchCollection.h"
#include "execution/ClipAreaTracking.h"
#include "resources/LayerOwnPaths.h"
#include "resources/PrepassSpan.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>
#include <type_traits>

namespace mirzel {

class CommandBufferImpl;
struct AheadOfTimeEntry;

// The sublayer draws of a layer rendered before its batches run, in frame
// memory like the batch items; an item names its entry by its 1-based
// collection index.
struct AheadOfTimeList {
    AheadOfTimeEntry* Items = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    // A cleared entry for the item at `batchIndex`; false (logged) when frame
    // memory cannot hold one more.
    bool Append(uint32_t batchIndex);
    // The entry of a 1-based index, or null.
    AheadOfTimeEntry* At(uint64_t index) const;
    // Forgets the entries (the memory goes with the frame).
    void Clear();
};

// The records of one buffer a layer draws by reference: `Count` layers of the
// frame's list from `First` on.
struct NestedRange {
    uint64_t First = 0;
    uint64_t Count = 0;
};

// A layer's ranges, one per entry of its buffer's nested-buffer list, in frame
// memory like the batch items.
struct NestedRangeList {
    NestedRange* Items = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    // False (logged) when frame memory cannot hold one more.
    bool Append(const NestedRange& range);
};

// One command buffer of a frame as the pipeline draws it: its content bounds,
// the target it is drawn into, its place there and the batch items of its
// commands. Lives in the frame scratch memory and is dropped with it; only its
// batches hold library memory, which the frame pipeline releases
// (RenderContext::ReleaseLayerBatches) before the records are dropped.
struct LayerRecord {
    CommandBufferImpl* Buffer = nullptr; // null for an internal layer
    Rect Bounds{};
    RenderTextureDesc Target{};
    Rect TargetRegion{};
    int64_t SharedWith = -1; // an earlier layer with the same content; only -1 is drawn
    NestedRangeList NestedRanges; // layers this one draws by reference
    int64_t ReferencedBy = -1; // the layer whose reference made this one
    uint32_t ClipMaskTarget = 0;
    uint8_t ClipMaskActive = 0;
    uint8_t EdgeFlags = 0; // bits 0 left, 1 top, 2 width, 3 height moved by the parent's clip
    TrackedClipAreas TrackedClips; // of stencil clips since the last reset
    Vec2 ShaderMargin{}; // twice the margin the sublayer shaders add
    uint32_t BufferId = 0;
    int32_t NestingDepth = 0;
    int32_t TargetImageId = -1;
    uint8_t SimpleSublayer = 0;
    uint8_t CompositionBounds = 0;
    uint8_t CompositionName = 0;
    uint8_t UsesClipMasks = 0;
    uint8_t UsesStencilClipping = 0;
    uint8_t DrawnByReference = 0; // a sublayer's, drawn once however often referenced
    uint32_t PathSource = 0; // 1: path indices name OwnPaths, not the buffer's paths
    LayerOwnPaths OwnPaths;
    BatchCollection Batches;
    PrepassSpanList Spans; // the tessellations its path commands draw
    AheadOfTimeList AheadOfTime;
};
static_assert(std::is_trivially_destructible_v<LayerRecord>);

// A fresh record: sample count 1, every id -1.
LayerRecord MakeLayerRecord();

// A simple sublayer's parent draws its image straight from the image's
// texture: the layer has no target of its own and is never drawn as a layer.
inline bool DrawnByItsParent(const LayerRecord& layer)
{
    return layer.SimpleSublayer && layer.NestingDepth != 0;
}

} // namespace mirzel
