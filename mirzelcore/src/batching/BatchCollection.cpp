/*
 * Files a layer's recorded commands into batch items, so that runs of compatible commands execute
 * as one unit. InsertBatchItem routes each built item. Markers are dropped, transforms attach to
 * the last composite item, and mergeable items join the item FindBatchToJoin picks or are
 * appended. Standalone clip rectangles may extend the last clip. A transform that the search
 * passes over is carried: it goes ahead of the joined or appended commands, so each item keeps the
 * transform its commands were recorded under. Items, marker records and long lists live in frame
 * scratch memory and are dropped rather than freed.
 */
#include "batching/BatchCollection.h"

#include "logging/LibraryLogger.h"
#include "math/Rect.h"
#include "recording/RecordedClipCommands.h"
#include "recording/RecordedCommandType.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mirzel {

namespace {

constexpr uint8_t SetTransformType = uint8_t(RecordedCommandType::SetTransformCommand);
constexpr uint8_t ClipRectType = uint8_t(RecordedCommandType::ClipRectCommand);

// A list that cannot grow loses the command: reported, the frame goes on.
void Checked(bool grown)
{
    if (!grown)
        Logging::LibraryLogger::LogError("Out of memory for the batches of a layer!");
}

// Records one marker name on an item and creates its record on first use; an empty name records
// nothing and counts as success. It returns false only when the record or entry cannot be
// allocated, and every caller in this file ignores that result.
bool AddMarker(MarkerRecord*& record, std::string_view marker)
{
    if (marker.empty())
        return true;
    if (!record) {
        void* memory = FrameScratchMemory::Allocate(sizeof(MarkerRecord), alignof(MarkerRecord));
        if (!memory)
            return false;
        record = new (memory) MarkerRecord();
    }
    return record->TryEmplace(marker, uint8_t(1)).first != nullptr;
}

void DestroyMarker(MarkerRecord*& record)
{
    if (!record)
        return;
    // Only the destructor runs, because the record's memory is frame memory and goes with the
    // frame.
    record->~MarkerRecord();
    record = nullptr;
}

using batchrule::IsLoneTransform;
using batchrule::SameSlots;

void GrowBounds(Rect& into, const Rect& from)
{
    UnionRect(into, from);
}

uint32_t CollectionSlot(uint64_t collectionIndex)
{
    // Takes bits 8 to 23 of the collection index: 0x12345678 gives 0x3456.
    return uint32_t((collectionIndex >> 8) & 0xFFFF);
}

// Merges p into the found item in this order: collection slot, bounds, state bit, overrides, the
// key when the item is a lone transform, and then the carried transform ahead of p's commands.
void Join(BatchCollection& batches, const BatchJoin& join, BatchItem& p, std::string_view marker)
{
    const uint32_t index = join.Index;
    const uint8_t* carried = join.Carried;
    BatchItem& r = batches.Items[index];
    if (p.CollectionIndex != 0)
        Checked(r.CollectionIndices.PushBack(CollectionSlot(p.CollectionIndex)));
    GrowBounds(r.Bounds, p.Bounds);
    r.AppliesState |= p.AppliesState;
    if (p.Overrides != 0) {
        if (p.Overrides & OverrideGlyphCount)
            r.GlyphCount += p.GlyphCount;
        if ((p.Overrides & OverridePaintExtra) && p.PaintExtra != PaintExtraNone)
            r.PaintExtra = p.PaintExtra;
        if (p.Overrides & (OverrideTextures | OverrideSamplers)) {
            // Identical slots leave nothing to copy, so the loop runs zero times. Otherwise each
            // slot that p fills overwrites the item's slot, and p's empty slots keep the item's
            // value.
            const int slots = SameSlots(r, p) ? 0 : BatchSlotCount;
            for (int slot = 0; slot < slots; ++slot) {
                if (p.Textures[slot] != EmptySlot)
                    r.Textures[slot] = p.Textures[slot];
                if (p.Samplers[slot] != EmptySlot)
                    r.Samplers[slot] = p.Samplers[slot];
            }
            r.TextureTag = std::max(r.TextureTag, p.TextureTag);
        }
    }
    // A lone transform has no draw key of its own, so it takes the joined command's key, and later
    // searches match the item by that key.
    if (IsLoneTransform(r)) {
        r.PipelineKey = p.PipelineKey;
        r.TessellationId = p.TessellationId;
        r.RenderMethod = p.RenderMethod;
    }
    // The carried transform is pushed only when it differs from the one the item last received, so
    // repeated joins under one transform add it only once.
    if (carried && carried != r.LastTransform) {
        Checked(r.Commands.PushBack(carried));
        r.LastTransform = carried;
    }
    Checked(r.Commands.Append(p.Commands.Data(), p.Commands.Count));
    AddMarker(batches.Markers[index], marker);
}

// Files p as a new item. A carried transform goes first in its command list and becomes both its
// last and carried transform, so later searches that pass this item carry it on. An item with no
// commands is not filed.
void Append(BatchCollection& batches, BatchItem& p, const uint8_t* carried, std::string_view marker)
{
    if (p.CollectionIndex != 0)
        Checked(p.CollectionIndices.PushBack(CollectionSlot(p.CollectionIndex)));
    if (carried) {
        Checked(p.Commands.Insert(0, carried));
        p.LastTransform = carried;
        p.CarriedTransform = carried;
    }
    if (p.Commands.Count == 0)
        return;
    // GrownBatchCapacity turns 0 into 1, 1 into 2 and 4 into 6. If growth fails, the command is
    // reported and lost.
    if (batches.Count == batches.Capacity && !batches.Reserve(GrownBatchCapacity(batches.Capacity))) {
        Logging::LibraryLogger::LogError("Out of memory for the batches of a layer!");
        return;
    }
    const uint32_t index = batches.Count++;
    batches.Items[index] = p;
    // The collection owns the blocks now; the caller's copy must not free them.
    p.Commands.Heap = nullptr;
    p.Commands.Capacity = 0;
    p.CollectionIndices.Heap = nullptr;
    p.CollectionIndices.Capacity = 0;
    batches.Markers[index] = nullptr;
    AddMarker(batches.Markers[index], marker);
}

} // namespace

bool BatchCollection::Reserve(uint32_t capacity)
{
    if (capacity <= Capacity)
        return true;
    // Frame memory, like the layer records that hold the collection.
    auto* items =
        static_cast<BatchItem*>(FrameScratchMemory::Allocate(size_t(capacity) * sizeof(BatchItem), alignof(BatchItem)));
    auto* markers = static_cast<MarkerRecord**>(
        FrameScratchMemory::Allocate(size_t(capacity) * sizeof(MarkerRecord*), alignof(MarkerRecord*)));
    // When only one of the two arrays could be had, it is dropped with the frame and the
    // collection is left unchanged.
    if (!items || !markers)
        return false;
    if (Count) {
        // A byte copy moves the items because BatchItem is trivially copyable and inline lists are
        // reached through a null Heap. The old arrays stay in frame memory.
        std::memcpy(static_cast<void*>(items), Items, Count * sizeof(BatchItem));
        std::memcpy(static_cast<void*>(markers), Markers, Count * sizeof(MarkerRecord*));
    }
    Items = items;
    Markers = markers;
    Capacity = capacity;
    return true;
}

void BatchCollection::Clear()
{
    for (uint32_t i = 0; i < Count; ++i) {
        Items[i].Release();
        DestroyMarker(Markers[i]);
    }
    Items = nullptr;
    Markers = nullptr;
    Count = 0;
    Capacity = 0;
}

namespace {

// A clip rectangle extends the clip rectangle just filed when their clip
// values combine, their edge flags match and (with anti-aliased clipping)
// two intersections do not overlap; one of clip value 0 replaces it.
bool JoinClipToLastBatch(BatchCollection& batches, std::string_view marker, BatchItem& p, bool aaClipping)
{
    const uint32_t lastIndex = batches.Count - 1;
    BatchItem& r = batches.Items[lastIndex];
    if (!(r.BatchMode == BatchStandalone && r.Type == ClipRectType && p.Type == ClipRectType))
        return false;
    const uint32_t pv = p.ClipValue();
    const uint32_t rv = r.ClipValue();
    // A clip value of 0 replaces the last clip item entirely, and that item's marker record
    // restarts with this command's marker.
    if (pv == 0) {
        r.Release();
        r = p;
        p.Commands.Heap = nullptr;
        p.Commands.Capacity = 0;
        p.CollectionIndices.Heap = nullptr;
        p.CollectionIndices.Capacity = 0;
        if (batches.Markers[lastIndex])
            batches.Markers[lastIndex]->Clear();
        AddMarker(batches.Markers[lastIndex], marker);
        return true;
    }
    // A clip of value 2 never extends an earlier clip.
    if (pv == 2)
        return false;
    const int32_t pFlags = reinterpret_cast<const ClipRectCommand*>(p.Commands[0])->EdgeFlags;
    const int32_t rFlags = reinterpret_cast<const ClipRectCommand*>(r.Commands[0])->EdgeFlags;
    // Value 1 joins 1, value 3 joins 3 or a preceding 0, and the edge flags must also match; for
    // example, a 3 after a 1 starts a new item.
    bool joins = (pv == rv || (pv == 3 && rv == 0)) && pFlags == rFlags;
    // With anti-aliased clipping, two value-1 rectangles that overlap stay in separate items.
    if (joins && aaClipping && pv == 1 && rv == 1 && RectsOverlap(p.Bounds, r.Bounds))
        joins = false;
    if (!joins)
        return false;
    GrowBounds(r.Bounds, p.Bounds);
    Checked(r.Commands.Append(p.Commands.Data(), p.Commands.Count));
    AddMarker(batches.Markers[lastIndex], marker);
    return true;
}

} // namespace

void InsertBatchItem(BatchCollection& batches, std::string_view marker, BatchItem& p, bool aaClipping)
{
    const uint8_t type = p.Type;
    // Marker push and pop commands are never filed as items.
    if (type == uint8_t(RecordedCommandType::PushMarkerCommand) ||
        type == uint8_t(RecordedCommandType::PopMarkerCommand))
        return;

    // A transform joins the last composite item. Otherwise it becomes its own item that carries
    // itself, and a later search can join it as a lone transform.
    if (type == SetTransformType) {
        if (JoinTransformToLastBatch(batches, p.Commands[0]))
            return;
        p.LastTransform = p.Commands.Count ? p.Commands[0] : nullptr;
        p.CarriedTransform = p.LastTransform;
        Append(batches, p, nullptr, marker);
        return;
    }

    if (batches.Count == 0) {
        Append(batches, p, nullptr, marker);
        return;
    }

    if (p.BatchMode == BatchMergeable) {
        const BatchJoin join = FindBatchToJoin(batches, p);
        if (join.Found())
            Join(batches, join, p, marker);
        else
            Append(batches, p, join.Carried, marker);
        return;
    }

    const BatchItem& last = batches.Items[batches.Count - 1];
    // A non-mergeable item inherits the last item's carried transform, so a search that stops at
    // it still picks that transform up.
    if (last.CarriedTransform)
        p.CarriedTransform = last.CarriedTransform;
    if (!JoinClipToLastBatch(batches, marker, p, aaClipping))
        Append(batches, p, nullptr, marker);
}

void ShapeBatchFields::ApplyTo(BatchItem& item) const
{
    item.Bounds = Bounds;
    item.PipelineKey = PipelineKey;
    item.CompositeBatch = 1;
    if (PaintExtra != PaintExtraNone) {
        item.PaintExtra = PaintExtra;
        item.Overrides |= OverridePaintExtra;
    }
    if (Textured) {
        item.Overrides |= OverrideTextures | OverrideSamplers;
        item.Textures[0] = Texture;
        item.Samplers[0] = Sampler;
        item.TextureTag = TextureTag;
    }
}

bool batchrule::BoundsOverlap(const Rect& a, const Rect& b)
{
    const float left = std::max(a.X, b.X);
    // Touching counts as overlap: with a at X 0 and width 10 and b at X 10, left is 10 and right
    // is 10.001.
    const float right = std::min(a.X + a.Width + 0.001f, b.X + b.Width + 0.001f);
    const float top = std::max(a.Y, b.Y);
    const float bottom = std::min(a.Y + a.Height + 0.001f, b.Y + b.Height + 0.001f);
    return left < right && top < bottom;
}

bool JoinRecentBatch(BatchCollection& batches, std::string_view marker, const uint8_t* command,
                     const ShapeBatchFields& fields)
{
    const BatchJoin join = batchrule::SearchRecentBatches(batches, fields);
    if (!join.Found())
        return false;
    const BatchItem& r = batches.Items[join.Index];
    // Joining a lone transform of another key would need that item's key to change, which
    // JoinShape does not do, so the caller falls back to the full insertion.
    if (IsLoneTransform(r) && !batchrule::SameKey(r, fields))
        return false;
    JoinShape(batches, join, marker, command, fields);
    return true;
}

bool JoinTransformToLastBatch(BatchCollection& batches, const uint8_t* command)
{
    // Only a composite last item takes a transform. The command becomes both its last and carried
    // transform, so the next join or append carries it on.
    if (batches.Count == 0 || !batches.Items[batches.Count - 1].CompositeBatch)
        return false;
    BatchItem& last = batches.Items[batches.Count - 1];
    Checked(last.Commands.PushBack(command));
    last.LastTransform = command;
    last.CarriedTransform = command;
    return true;
}

namespace detail {

void ReportBatchesOutOfMemory()
{
    Checked(false);
}

void AddBatchMarker(BatchCollection& batches, uint32_t index, std::string_view marker)
{
    AddMarker(batches.Markers[index], marker);
}

} // namespace detail

} // namespace mirzel
