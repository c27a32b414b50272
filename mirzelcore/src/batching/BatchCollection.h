#pragma once

#include "batching/BatchItem.h"
#include "containers/UnorderedMap.h"
#include "math/Rect.h"
#include "recording/RecordedCommandType.h"

#include <cstdint>
#include <string_view>

namespace mirzel {

// The names of the debug markers open while commands joined one item. Names
// point into the command buffer's marker list, which outlives the frame.
using MarkerRecord = UnorderedMap<std::string_view, uint8_t, FrameScratchMemory>;

// The batch items of one layer and, parallel to them, their marker records
// (null until a marker joins the item). The item array, the items' longer
// lists and the marker records all live in the calling thread's frame
// memory (FrameScratchMemory), so a steady frame asks the library allocator
// for nothing.
struct BatchCollection {
    BatchItem* Items = nullptr;
    MarkerRecord** Markers = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    // Grows the arrays to `capacity`, moving the items; false when the
    // scratch memory cannot give it.
    bool Reserve(uint32_t capacity);
    // Releases every item and destroys the marker records; capacities
    // become 0 (the memory goes with the frame).
    void Clear();
};

// Files `item` into `batches`: joined into one of the last ten items when
// the rules allow, else appended. The item's contents move into the
// collection; the caller's item keeps only storage to release.
// `aaClipping` is the library's anti-aliased clipping switch.
void InsertBatchItem(BatchCollection& batches, std::string_view marker, BatchItem& item, bool aaClipping);

// A plain shape or image command's item: a fresh one (BatchItem::Init),
// mergeable and composite, with these fields set. A textured item overrides
// texture and sampler slot 0; a paint extra of 2 overrides nothing.
struct ShapeBatchFields {
    Rect Bounds{};
    uint32_t PipelineKey = 0;
    int32_t PaintExtra = 2;
    bool Textured = false;
    int32_t Texture = -1;
    int32_t Sampler = -1;
    uint64_t TextureTag = 0;

    void ApplyTo(BatchItem& item) const;
};

// What InsertBatchItem does with the item of `fields` and `command` when
// its search of the recent items joins one (the last included), done
// without building the item: true then. False, nothing changed, when the
// search would append the item or reach a case it leaves to the full rules
// (a lone transform of another key).
bool JoinRecentBatch(BatchCollection& batches, std::string_view marker, const uint8_t* command,
                     const ShapeBatchFields& fields);

// What InsertBatchItem does with a transform command's item when the last
// item is a composite batch (the command joins it and is carried on), done
// without building the item: true then. False, nothing changed, otherwise.
bool JoinTransformToLastBatch(BatchCollection& batches, const uint8_t* command);

namespace detail {
// The rare steps of JoinLastBatch, out of line.
void ReportBatchesOutOfMemory();
void AddBatchMarker(BatchCollection& batches, uint32_t index, std::string_view marker);
} // namespace detail

// The steps of a join once the last item has accepted the command: its
// bounds, the transform it carries and the command itself are added.
[[gnu::always_inline]] inline void AddToLastBatch(BatchCollection& batches, std::string_view marker,
                                                  const uint8_t* command, const Rect& bounds)
{
    const uint32_t index = batches.Count - 1;
    BatchItem& r = batches.Items[index];
    UnionRect(r.Bounds, bounds);
    r.AppliesState |= 1;
    const uint8_t* carried = r.CarriedTransform;
    if (carried && carried != r.LastTransform) {
        if (!r.Commands.PushBack(carried))
            detail::ReportBatchesOutOfMemory();
        r.LastTransform = carried;
    }
    if (!r.Commands.PushBack(command))
        detail::ReportBatchesOutOfMemory();
    if (!marker.empty())
        detail::AddBatchMarker(batches, index, marker);
}

// What InsertBatchItem does with the item of `fields` and `command` when
// that joins the last item, done without building the item: true then.
// False, nothing changed, in every other case; the caller then builds the
// item and inserts it. Inline: it runs for nearly every shape command.
[[gnu::always_inline]] inline bool JoinLastBatch(BatchCollection& batches, std::string_view marker,
                                                 const uint8_t* command, const ShapeBatchFields& fields)
{
    // The first step of InsertBatchItem's search for a mergeable item, when
    // it joins at once; differing slots and lone transforms take the full
    // rules.
    if (batches.Count == 0)
        return false;
    const uint32_t index = batches.Count - 1;
    BatchItem& r = batches.Items[index];
    constexpr uint8_t setTransform = uint8_t(RecordedCommandType::SetTransformCommand);
    if (r.BatchMode == 2 || r.PipelineKey != fields.PipelineKey || r.TessellationId != -1 || r.RenderMethod != 5 ||
        (r.Type == setTransform && r.Commands.Count == 1))
        return false;
    const bool paintExtra = fields.PaintExtra != 2;
    if (paintExtra || fields.Textured) {
        if (r.GlyphCount > MaxBatchGlyphs)
            return false;
        if (paintExtra && r.PaintExtra != 2 && r.PaintExtra != fields.PaintExtra)
            return false;
    }
    if (fields.Textured) {
        if (r.Textures[0] != fields.Texture || r.Samplers[0] != fields.Sampler)
            return false;
        // Every other slot empty: all-ones only when each of them is -1.
        int32_t empty = -1;
        for (int slot = 1; slot < 5; ++slot)
            empty &= r.Textures[slot] & r.Samplers[slot];
        if (empty != -1)
            return false;
        if (r.TextureTag < fields.TextureTag)
            r.TextureTag = fields.TextureTag;
    }
    if (paintExtra)
        r.PaintExtra = fields.PaintExtra;
    AddToLastBatch(batches, marker, command, fields.Bounds);
    return true;
}

} // namespace mirzel
