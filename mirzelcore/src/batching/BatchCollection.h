#pragma once

#include "batching/BatchItem.h"
#include "containers/UnorderedMap.h"
#include "math/Rect.h"
#include "recording/RecordedCommandType.h"

#include <cstdint>
#include <cstring>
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

// How far back from the last item the search for an item to join looks.
inline constexpr uint32_t BatchSearchDepth = 10;

// A plain shape or image command's item: a fresh one (BatchItem::Init),
// mergeable and composite, with these fields set. A textured item overrides
// texture and sampler slot 0; PaintExtraNone overrides nothing. The search
// reads a command through these fields, so the item itself is only built
// when the command is appended.
struct ShapeBatchFields {
    Rect Bounds{};
    uint32_t PipelineKey = 0;
    int32_t PaintExtra = PaintExtraNone;
    bool Textured = false;
    int32_t Texture = EmptySlot;
    int32_t Sampler = EmptySlot;
    uint64_t TextureTag = 0;

    void ApplyTo(BatchItem& item) const;
};

// The item a command joins, and the transform the join carries into it from
// a later item (null when none). Not found: Carried is still the transform
// an appended item starts with.
struct BatchJoin {
    static constexpr uint32_t None = UINT32_MAX;
    uint32_t Index = None;
    const uint8_t* Carried = nullptr;

    bool Found() const { return Index != None; }
};

// The one rule that decides whether a mergeable command, given as its built
// BatchItem or as its ShapeBatchFields, joins an item already filed. The
// search runs back from the last item over BatchSearchDepth items; it stops
// at a standalone item and at an item whose bounds overlap the command's,
// and joins the first item of the same pipeline key, tessellation and
// render method (or a lone transform, which takes them) whose glyph count,
// paint extra and slots accept the command.
namespace batchrule {

inline bool IsLoneTransform(const BatchItem& r)
{
    return r.Type == uint8_t(RecordedCommandType::SetTransformCommand) && r.Commands.Count == 1;
}

inline bool SameKey(const BatchItem& r, const BatchItem& p)
{
    return r.PipelineKey == p.PipelineKey && r.TessellationId == p.TessellationId && r.RenderMethod == p.RenderMethod;
}
inline bool SameKey(const BatchItem& r, const ShapeBatchFields& f)
{
    return r.PipelineKey == f.PipelineKey && r.TessellationId == -1 && r.RenderMethod == RenderMethodNone;
}

inline bool HasOverrides(const BatchItem& p)
{
    return p.Overrides != 0;
}
inline bool HasOverrides(const ShapeBatchFields& f)
{
    return f.PaintExtra != PaintExtraNone || f.Textured;
}
inline uint64_t GlyphsOf(const BatchItem& p)
{
    return p.GlyphCount;
}
inline uint64_t GlyphsOf(const ShapeBatchFields&)
{
    return 0;
}
inline int32_t PaintExtraOf(const BatchItem& p)
{
    return p.PaintExtra;
}
inline int32_t PaintExtraOf(const ShapeBatchFields& f)
{
    return f.PaintExtra;
}
inline bool OverridesSlots(const BatchItem& p)
{
    return (p.Overrides & (OverrideTextures | OverrideSamplers)) != 0;
}
inline bool OverridesSlots(const ShapeBatchFields& f)
{
    return f.Textured;
}
inline uint64_t TagOf(const BatchItem& p)
{
    return p.TextureTag;
}
inline uint64_t TagOf(const ShapeBatchFields& f)
{
    return f.TextureTag;
}
inline const Rect& BoundsOf(const BatchItem& p)
{
    return p.Bounds;
}
inline const Rect& BoundsOf(const ShapeBatchFields& f)
{
    return f.Bounds;
}

// Identical slots: joining changes none of them.
inline bool SameSlots(const BatchItem& r, const BatchItem& p)
{
    return std::memcmp(r.Textures, p.Textures, sizeof(r.Textures)) == 0 &&
           std::memcmp(r.Samplers, p.Samplers, sizeof(r.Samplers)) == 0;
}
inline bool SameSlots(const BatchItem& r, const ShapeBatchFields& f)
{
    // Every other slot empty: all-ones only when each of them is -1.
    int32_t empty = EmptySlot;
    for (int slot = 1; slot < BatchSlotCount; ++slot)
        empty &= r.Textures[slot] & r.Samplers[slot];
    return r.Textures[0] == f.Texture && r.Samplers[0] == f.Sampler && empty == EmptySlot;
}

// A slot conflicts when both sides fill it differently; textures of one
// tagged image never do.
inline bool SlotsAgree(const BatchItem& r, const BatchItem& p)
{
    if (SameSlots(r, p))
        return true;
    const bool sameTag = r.TextureTag != 0 && p.TextureTag != 0 && r.TextureTag == p.TextureTag;
    for (int slot = 0; slot < BatchSlotCount; ++slot) {
        if (!sameTag && r.Textures[slot] != p.Textures[slot] && r.Textures[slot] != EmptySlot &&
            p.Textures[slot] != EmptySlot)
            return false;
        if (r.Samplers[slot] != p.Samplers[slot] && r.Samplers[slot] != EmptySlot && p.Samplers[slot] != EmptySlot)
            return false;
    }
    return true;
}
// The same with only slot 0 filled on the command's side.
inline bool SlotsAgree(const BatchItem& r, const ShapeBatchFields& f)
{
    const bool sameTag = r.TextureTag != 0 && f.TextureTag != 0 && r.TextureTag == f.TextureTag;
    if (!sameTag && r.Textures[0] != f.Texture && r.Textures[0] != EmptySlot && f.Texture != EmptySlot)
        return false;
    return !(r.Samplers[0] != f.Sampler && r.Samplers[0] != EmptySlot && f.Sampler != EmptySlot);
}

inline bool PaintExtrasAgree(int32_t a, int32_t b)
{
    return a == PaintExtraNone || b == PaintExtraNone || a == b;
}

// Whether item `r`, a candidate by key, takes the command's overrides.
template <class Command> bool Accepts(const BatchItem& r, const Command& c)
{
    if (!HasOverrides(c))
        return true;
    if (r.GlyphCount + GlyphsOf(c) > MaxBatchGlyphs)
        return false;
    if (!PaintExtrasAgree(r.PaintExtra, PaintExtraOf(c)))
        return false;
    return !OverridesSlots(c) || SlotsAgree(r, c);
}

// The first step of the search, for the common case: the last item takes
// the command with its key and slots unchanged. Declining decides nothing.
template <class Command> [[gnu::always_inline]] inline bool LastTakesUnchanged(const BatchItem& r, const Command& c)
{
    if (r.BatchMode == BatchStandalone || !SameKey(r, c) || IsLoneTransform(r))
        return false;
    if (!HasOverrides(c))
        return true;
    if (r.GlyphCount + GlyphsOf(c) > MaxBatchGlyphs || !PaintExtrasAgree(r.PaintExtra, PaintExtraOf(c)))
        return false;
    return !OverridesSlots(c) || SameSlots(r, c);
}

// Far edges widened by the tolerance; overlap when the larger near edge is
// below the smaller far edge on both axes.
bool BoundsOverlap(const Rect& a, const Rect& b);

// The whole search, from the last item back.
template <class Command> BatchJoin SearchRecentBatches(const BatchCollection& batches, const Command& c)
{
    BatchJoin join;
    uint32_t examined = 0;
    for (uint32_t i = batches.Count; i-- > 0 && examined < BatchSearchDepth; ++examined) {
        const BatchItem& r = batches.Items[i];
        if (!join.Carried && r.CarriedTransform)
            join.Carried = r.CarriedTransform;
        if (r.BatchMode == BatchStandalone)
            break;
        if ((SameKey(r, c) || IsLoneTransform(r)) && Accepts(r, c)) {
            join.Index = i;
            return join;
        }
        if (BoundsOverlap(BoundsOf(c), r.Bounds))
            break;
    }
    return join;
}

} // namespace batchrule

// The rule above: the last item's check inline, then the search.
template <class Command>
[[gnu::always_inline]] inline BatchJoin FindBatchToJoin(const BatchCollection& batches, const Command& command)
{
    if (batches.Count != 0) {
        const BatchItem& last = batches.Items[batches.Count - 1];
        if (batchrule::LastTakesUnchanged(last, command))
            return BatchJoin{batches.Count - 1, last.CarriedTransform};
    }
    return batchrule::SearchRecentBatches(batches, command);
}

namespace detail {
// The rare steps of a join, out of line.
void ReportBatchesOutOfMemory();
void AddBatchMarker(BatchCollection& batches, uint32_t index, std::string_view marker);
} // namespace detail

// Adds the command of `fields` to the item `join` found: bounds, overrides,
// the carried transform, then the command.
[[gnu::always_inline]] inline void JoinShape(BatchCollection& batches, const BatchJoin& join, std::string_view marker,
                                             const uint8_t* command, const ShapeBatchFields& fields)
{
    BatchItem& r = batches.Items[join.Index];
    UnionRect(r.Bounds, fields.Bounds);
    r.AppliesState |= 1;
    if (fields.PaintExtra != PaintExtraNone)
        r.PaintExtra = fields.PaintExtra;
    if (fields.Textured) {
        if (fields.Texture != EmptySlot)
            r.Textures[0] = fields.Texture;
        if (fields.Sampler != EmptySlot)
            r.Samplers[0] = fields.Sampler;
        if (r.TextureTag < fields.TextureTag)
            r.TextureTag = fields.TextureTag;
    }
    if (join.Carried && join.Carried != r.LastTransform) {
        if (!r.Commands.PushBack(join.Carried))
            detail::ReportBatchesOutOfMemory();
        r.LastTransform = join.Carried;
    }
    if (!r.Commands.PushBack(command))
        detail::ReportBatchesOutOfMemory();
    if (!marker.empty())
        detail::AddBatchMarker(batches, join.Index, marker);
}

// Files `item` into `batches`: joined to the item FindBatchToJoin picks, a
// transform to the last composite item, a clip to the last clip it extends,
// else appended. The item's contents move into the collection; the
// caller's item keeps only storage to release. `aaClipping` is the
// library's anti-aliased clipping switch.
void InsertBatchItem(BatchCollection& batches, std::string_view marker, BatchItem& item, bool aaClipping);

// The first step of FindBatchToJoin for the command of `fields`, joining
// the last item when that decides: true then. False, nothing changed,
// otherwise; JoinRecentBatch then runs the search. Inline: it runs for
// nearly every shape command.
[[gnu::always_inline]] inline bool JoinLastBatch(BatchCollection& batches, std::string_view marker,
                                                 const uint8_t* command, const ShapeBatchFields& fields)
{
    if (batches.Count == 0)
        return false;
    const BatchItem& last = batches.Items[batches.Count - 1];
    if (!batchrule::LastTakesUnchanged(last, fields))
        return false;
    JoinShape(batches, BatchJoin{batches.Count - 1, last.CarriedTransform}, marker, command, fields);
    return true;
}

// The search of FindBatchToJoin for the command of `fields`, joining the
// item it finds: true then. False, nothing changed, when the command is to
// be appended, or when it would join a lone transform of another key (the
// item's key then changes: the full insertion's case).
bool JoinRecentBatch(BatchCollection& batches, std::string_view marker, const uint8_t* command,
                     const ShapeBatchFields& fields);

// A transform command joins the last item when that is a composite batch:
// the command is added and carried on into later joins. True then; false,
// nothing changed, otherwise.
bool JoinTransformToLastBatch(BatchCollection& batches, const uint8_t* command);

} // namespace mirzel
