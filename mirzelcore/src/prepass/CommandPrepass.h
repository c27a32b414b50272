#pragma once

#include "batching/BatchCollection.h"
#include "batching/LayerIdIndex.h"
#include "batching/LayerRecord.h"
#include "containers/Strings.h"
#include "path/TessellationRequest.h"
#include "prepass/PrepassAdjustments.h"
#include "prepass/TextPrepass.h"
#include "recording/RecordingState.h"
#include "resources/PathAtlasFrame.h"
#include "resources/PrepassSpan.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>
#include <string_view>

namespace mirzel {

class CommandBufferImpl;
class SharedPathData;

// Counters of FrameDrawCounts, in its order.
enum FrameDrawCount : uint32_t {
    CountRects,
    CountRoundedRects,
    CountQuads,
    CountEllipses,
    CountStrokedRects,
    CountStrokedRoundedRects,
    CountStrokedEllipses,
    CountPatternRects,
    CountTextRunsA,
    CountTextRunsB,
    CountSublayerShaderSlots,
    CountCommandsA,
    CountCommandsB,
    FrameDrawCountKinds,
};

// What the pre-pass learns of an image it draws.
struct PrepassImage {
    int32_t TextureId = -1;
    uint64_t Tag = 0;
    bool Premultiplied = true;
};

// A sublayer a DrawSublayerCommand draws: its id, bounds and margin pair.
struct PrepassSublayer {
    int32_t Id = 0;
    Rect Bounds{};
    Vec2 Margin{};
    CommandBufferImpl* Buffer = nullptr;
};

// Everything of the frame the pre-pass reads besides the stream. The
// callbacks take `User` first; a null callback finds nothing.
struct PrepassEnvironment {
    PipelineKeyTables Keys;
    bool AaClipping = false;
    bool LinearColors = false;
    void* User = nullptr;
    bool (*FindImage)(void* user, int32_t imageId, PrepassImage& out) = nullptr;
    // A backend sampler id for {filter flag, address u, address v} (the
    // form GetSampler takes); -1 none.
    int32_t (*GetSampler)(void* user, uint32_t filter, uint32_t addressU, uint32_t addressV) = nullptr;
    // The predefined library sampler ids {filter 2, clamp, clamp} and
    // {filter 0, clamp, clamp}.
    int32_t LinearClampSampler = -1;
    int32_t PointClampSampler = -1;
    const PrepassSublayer* Sublayers = nullptr;
    uint32_t SublayerCount = 0;
    // The frame's layers by buffer id, parallel to `Sublayers`; null: the
    // list is searched.
    const LayerIdIndex* SublayerIndex = nullptr;
    // One bit per command type already reported as not supported during
    // this processing call.
    uint64_t* ReportedTypes = nullptr;
    // The tessellation of `path` for `request`, made when there is none;
    // false when it cannot be had. Null: paths are not drawn.
    bool (*TessellatePath)(void* user, SharedPathData& path, const TessellationRequest& request, PathBuffers& out,
                           uint32_t& tessellationId) = nullptr;
    // Where the tessellations of the walked layer go.
    PrepassSpanList* Spans = nullptr;
    // Where the walked layer's sublayer draws rendered ahead of its batches
    // go; null: every sublayer is drawn at its batch position.
    AheadOfTimeList* AheadOfTime = nullptr;
    bool AllowGpuHeavyFills = false;
    bool UsePathAtlas = false;
    // Where fills drawn through the path atlas go (null: none is), with the
    // layer's buffer id they are found by and the atlas cell size.
    PathAtlasFrame* PathAtlas = nullptr;
    uint32_t LayerBufferId = 0;
    float PathAtlasCellSize = 0.0f;
    // Fonts and the frame's text list; null: text commands are reported as
    // not supported and skipped.
    const PrepassText* Text = nullptr;
    // Off: images that repeat the last one's batch take the full join too
    // (tests compare the two).
    bool ImageRunJoins = true;
};

// One command buffer's stream and what the pre-pass reads of the buffer.
struct PrepassSource {
    uint8_t* Data = nullptr; // adjusted in place
    uint64_t Length = 0;
    uint64_t CommandCount = 0;
    int32_t NestingDepth = 0;
    float ContentScale = 1.0f; // the buffer's effective content scale
    bool BoundsFixed = false;  // composition bounds are set
    Rect CompositionBounds{};
    const OwnClipEntry* Fixups = nullptr;
    uint64_t FixupCount = 0;
    SharedPathData* const* Paths = nullptr; // the buffer's path list
    uint64_t PathCount = 0;
    uint32_t PathSource = 0;           // what the spans say `Paths` is: 1 an internal layer's own paths
    const float* DashValues = nullptr; // the buffer's dash store
    uint64_t DashValueCount = 0;
    TextStores Text; // the buffer's text bytes and glyph positions
    const LibraryString* MarkerNames = nullptr;
    uint64_t MarkerNameCount = 0;
    bool HasParent = false;
    Vec2 ParentMargin{}; // margins the parent's shaders ask for, before the transform scale
    Vec2 TransformScale{1.0f, 1.0f};
    // Bytes of the stream already adjusted by an earlier processing: their
    // scale, colours and fix-ups are not applied again. Updated by the pass.
    uint64_t* AdjustedLength = nullptr;
};

struct PrepassResult {
    bool Aborted = false; // an unknown or retired type ended the walk
    Rect LayerBounds{};
    // A fill filed to be wound in the stencil: the layer needs one.
    bool WindsStencil = false;
};

// The pre-pass over one layer's stream: adjusts payloads in place, files a
// batch item per command into `batches`, accumulates `counts` and settles
// the layer bounds (starting from `layerBounds`).
class CommandBufferImpl;

// The source of a recorded buffer: its stream, fix-ups, markers, nesting,
// composition bounds and adjustment stamp. `contentScale` is the scale the
// frame decided for it (1 when it is not rescaled).
PrepassSource MakePrepassSource(CommandBufferImpl& buffer, float contentScale);

PrepassResult PrepassCommands(const PrepassEnvironment& environment, const PrepassSource& source,
                              BatchCollection& batches, uint64_t (&counts)[FrameDrawCountKinds], Rect layerBounds);

} // namespace mirzel
