#include "batching/BatchCollection.h"

#include "logging/LibraryLogger.h"
#include "math/Rect.h"
#include "recording/RecordedCommandType.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mirzel {

namespace {

constexpr uint8_t SetTransformType = uint8_t(RecordedCommandType::SetTransformCommand);
constexpr uint8_t ClipRectType = uint8_t(RecordedCommandType::ClipRectCommand);
constexpr uint32_t SearchDepth = 10;

// A list that cannot grow loses the command: reported, the frame goes on.
void Checked(bool grown)
{
    if (!grown)
        Logging::LibraryLogger::LogError("Out of memory for the batches of a layer!");
}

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
    record->~MarkerRecord();
    record = nullptr;
}

// Far edges widened by the tolerance; overlap when the larger near edge is
// below the smaller far edge on both axes.
bool BoundsOverlap(const Rect& a, const Rect& b)
{
    const float left = std::max(a.X, b.X);
    const float right = std::min(a.X + a.Width + 0.001f, b.X + b.Width + 0.001f);
    const float top = std::max(a.Y, b.Y);
    const float bottom = std::min(a.Y + a.Height + 0.001f, b.Y + b.Height + 0.001f);
    return left < right && top < bottom;
}

bool IsLoneTransform(const BatchItem& item)
{
    return item.Type == SetTransformType && item.Commands.Count == 1;
}

bool IsCandidate(const BatchItem& r, const BatchItem& p)
{
    if (r.PipelineKey == p.PipelineKey && r.TessellationId == p.TessellationId && r.RenderMethod == p.RenderMethod)
        return true;
    return IsLoneTransform(r);
}

// Items of one image carry the same slots: no slot can then conflict, and
// joining changes none.
bool SameSlots(const BatchItem& r, const BatchItem& p)
{
    return std::memcmp(r.Textures, p.Textures, sizeof(r.Textures)) == 0 &&
           std::memcmp(r.Samplers, p.Samplers, sizeof(r.Samplers)) == 0;
}

bool Accepts(const BatchItem& r, const BatchItem& p)
{
    if (p.Overrides == 0)
        return true;
    if (r.GlyphCount + p.GlyphCount > MaxBatchGlyphs)
        return false;
    if (!(r.PaintExtra == 2 || p.PaintExtra == 2 || r.PaintExtra == p.PaintExtra))
        return false;
    if ((p.Overrides & (OverrideTextures | OverrideSamplers)) && !SameSlots(r, p)) {
        const bool sameTag = r.TextureTag != 0 && p.TextureTag != 0 && r.TextureTag == p.TextureTag;
        for (int slot = 0; slot < 5; ++slot) {
            if (!sameTag && r.Textures[slot] != p.Textures[slot] && r.Textures[slot] != -1 && p.Textures[slot] != -1)
                return false;
            if (r.Samplers[slot] != p.Samplers[slot] && r.Samplers[slot] != -1 && p.Samplers[slot] != -1)
                return false;
        }
    }
    return true;
}

void GrowBounds(Rect& into, const Rect& from)
{
    UnionRect(into, from);
}

uint32_t CollectionSlot(uint64_t collectionIndex)
{
    return uint32_t((collectionIndex >> 8) & 0xFFFF);
}

void Join(BatchCollection& batches, uint32_t index, BatchItem& p, const uint8_t* carried, std::string_view marker)
{
    BatchItem& r = batches.Items[index];
    if (p.CollectionIndex != 0)
        Checked(r.CollectionIndices.PushBack(CollectionSlot(p.CollectionIndex)));
    GrowBounds(r.Bounds, p.Bounds);
    r.AppliesState |= p.AppliesState;
    if (p.Overrides != 0) {
        if (p.Overrides & OverrideGlyphCount)
            r.GlyphCount += p.GlyphCount;
        if ((p.Overrides & OverridePaintExtra) && p.PaintExtra != 2)
            r.PaintExtra = p.PaintExtra;
        if (p.Overrides & (OverrideTextures | OverrideSamplers)) {
            const int slots = SameSlots(r, p) ? 0 : 5;
            for (int slot = 0; slot < slots; ++slot) {
                if (p.Textures[slot] != -1)
                    r.Textures[slot] = p.Textures[slot];
                if (p.Samplers[slot] != -1)
                    r.Samplers[slot] = p.Samplers[slot];
            }
            r.TextureTag = std::max(r.TextureTag, p.TextureTag);
        }
    }
    if (IsLoneTransform(r)) {
        r.PipelineKey = p.PipelineKey;
        r.TessellationId = p.TessellationId;
        r.RenderMethod = p.RenderMethod;
    }
    if (carried && carried != r.LastTransform) {
        Checked(r.Commands.PushBack(carried));
        r.LastTransform = carried;
    }
    Checked(r.Commands.Append(p.Commands.Data(), p.Commands.Count));
    AddMarker(batches.Markers[index], marker);
}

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
    if (!items || !markers)
        return false;
    if (Count) {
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

void InsertBatchItem(BatchCollection& batches, std::string_view marker, BatchItem& p, bool aaClipping)
{
    const uint8_t type = p.Type;
    if (type == uint8_t(RecordedCommandType::PushMarkerCommand) ||
        type == uint8_t(RecordedCommandType::PopMarkerCommand))
        return;

    if (type == SetTransformType) {
        if (batches.Count && batches.Items[batches.Count - 1].CompositeBatch) {
            const uint32_t index = batches.Count - 1;
            BatchItem& last = batches.Items[index];
            Checked(last.Commands.Append(p.Commands.Data(), p.Commands.Count));
            last.LastTransform = p.Commands[0];
            last.CarriedTransform = p.Commands[0];
            return;
        }
        p.LastTransform = p.Commands.Count ? p.Commands[0] : nullptr;
        p.CarriedTransform = p.LastTransform;
        Append(batches, p, nullptr, marker);
        return;
    }

    if (batches.Count == 0) {
        Append(batches, p, nullptr, marker);
        return;
    }

    if (p.BatchMode == 1) {
        const uint8_t* carried = nullptr;
        uint32_t examined = 0;
        for (uint32_t i = batches.Count; i-- > 0 && examined < SearchDepth; ++examined) {
            const BatchItem& r = batches.Items[i];
            if (!carried && r.CarriedTransform)
                carried = r.CarriedTransform;
            if (r.BatchMode == 2)
                break;
            if (IsCandidate(r, p) && Accepts(r, p)) {
                Join(batches, i, p, carried, marker);
                return;
            }
            if (BoundsOverlap(p.Bounds, r.Bounds))
                break;
        }
        Append(batches, p, carried, marker);
        return;
    }

    const uint32_t lastIndex = batches.Count - 1;
    BatchItem& r = batches.Items[lastIndex];
    if (r.CarriedTransform)
        p.CarriedTransform = r.CarriedTransform;
    if (r.BatchMode == 2 && r.Type == ClipRectType && p.Type == ClipRectType) {
        const uint32_t pv = p.ClipValue();
        const uint32_t rv = r.ClipValue();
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
            return;
        }
        if (pv != 2) {
            int32_t pWord = 0;
            int32_t rWord = 0;
            std::memcpy(&pWord, p.Commands[0] + 28, 4);
            std::memcpy(&rWord, r.Commands[0] + 28, 4);
            bool joins = (pv == rv || (pv == 3 && rv == 0)) && pWord == rWord;
            if (joins && aaClipping && pv == 1 && rv == 1 && RectsOverlap(p.Bounds, r.Bounds))
                joins = false;
            if (joins) {
                GrowBounds(r.Bounds, p.Bounds);
                Checked(r.Commands.Append(p.Commands.Data(), p.Commands.Count));
                AddMarker(batches.Markers[lastIndex], marker);
                return;
            }
        }
    }
    Append(batches, p, nullptr, marker);
}

void ShapeBatchFields::ApplyTo(BatchItem& item) const
{
    item.Bounds = Bounds;
    item.PipelineKey = PipelineKey;
    item.CompositeBatch = 1;
    if (PaintExtra != 2) {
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

namespace {

// Accepts(r, p) for the item of `fields`: no glyphs, a paint extra only
// when it overrides, texture and sampler in slot 0 only. With every other
// slot of the item at -1, slots that match change nothing and slot 0 alone
// decides.
bool AcceptsShape(const BatchItem& r, const ShapeBatchFields& fields)
{
    if (r.GlyphCount > MaxBatchGlyphs)
        return false;
    if (!(r.PaintExtra == 2 || fields.PaintExtra == 2 || r.PaintExtra == fields.PaintExtra))
        return false;
    if (fields.Textured) {
        const bool sameTag = r.TextureTag != 0 && fields.TextureTag != 0 && r.TextureTag == fields.TextureTag;
        if (!sameTag && r.Textures[0] != fields.Texture && r.Textures[0] != -1 && fields.Texture != -1)
            return false;
        if (r.Samplers[0] != fields.Sampler && r.Samplers[0] != -1 && fields.Sampler != -1)
            return false;
    }
    return true;
}

// Join(batches, index, p, carried, marker) for the item of `fields`.
void JoinShape(BatchCollection& batches, uint32_t index, const ShapeBatchFields& fields, const uint8_t* command,
               const uint8_t* carried, std::string_view marker)
{
    BatchItem& r = batches.Items[index];
    GrowBounds(r.Bounds, fields.Bounds);
    r.AppliesState |= 1;
    if (fields.PaintExtra != 2)
        r.PaintExtra = fields.PaintExtra;
    if (fields.Textured) {
        if (fields.Texture != -1)
            r.Textures[0] = fields.Texture;
        if (fields.Sampler != -1)
            r.Samplers[0] = fields.Sampler;
        r.TextureTag = std::max(r.TextureTag, fields.TextureTag);
    }
    if (carried && carried != r.LastTransform) {
        Checked(r.Commands.PushBack(carried));
        r.LastTransform = carried;
    }
    Checked(r.Commands.PushBack(command));
    AddMarker(batches.Markers[index], marker);
}

} // namespace

bool JoinRecentBatch(BatchCollection& batches, std::string_view marker, const uint8_t* command,
                     const ShapeBatchFields& fields)
{
    // InsertBatchItem's search for a mergeable item, step for step.
    const bool overrides = fields.PaintExtra != 2 || fields.Textured;
    const uint8_t* carried = nullptr;
    uint32_t examined = 0;
    for (uint32_t i = batches.Count; i-- > 0 && examined < SearchDepth; ++examined) {
        const BatchItem& r = batches.Items[i];
        if (!carried && r.CarriedTransform)
            carried = r.CarriedTransform;
        if (r.BatchMode == 2)
            return false;
        const bool sameKey = r.PipelineKey == fields.PipelineKey && r.TessellationId == -1 && r.RenderMethod == 5;
        // A lone transform of another key would take this key: the full rules.
        if (!sameKey && IsLoneTransform(r))
            return false;
        if (sameKey && (!overrides || AcceptsShape(r, fields))) {
            JoinShape(batches, i, fields, command, carried, marker);
            return true;
        }
        if (BoundsOverlap(fields.Bounds, r.Bounds))
            return false;
    }
    return false;
}

bool JoinTransformToLastBatch(BatchCollection& batches, const uint8_t* command)
{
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
