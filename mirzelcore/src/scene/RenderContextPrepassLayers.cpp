/*
 * Prepares a frame's layers before drawing. PrepareLayers builds a breadth-first order of layer
 * indices in the frame scratch memory. It starts from the given layers and appends nested
 * sublayers behind them. It then runs the command pre-pass over that order in reverse, keeping a
 * shared sublayer table in step with each layer's settled bounds, and finally clips each layer
 * against its parent through ClipLayerByParent. ComputeSimpleSublayerBounds and AddDrawImageBounds
 * gather the transformed image destinations of a simple sublayer's recorded stream, and
 * CheckDuplicateBuffers links layers whose buffers match an earlier layer's through SharedWith.
 */
#include "logging/LibraryLogger.h"
#include "math/PixelSnapping.h"
#include "math/Rect.h"
#include "math/RectTransform.h"
#include "memory/ThreadScratchArena.h"
#include "prepass/CommandPrepass.h"
#include "recording/CommandBufferImpl.h"
#include "recording/RecordedCommandWalker.h"
#include "scene/RenderContext.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Layer preparation: pre-pass order, clipping of layers by their parents,
// simple-sublayer bounds and the duplicate-buffer check.

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Absolute slack below which clipped and unclipped bounds count as equal, and below which a
// snapped width or height counts as zero.
constexpr float ClipTolerance = 0.001f;

// The order list lives in the frame scratch memory and grows as child layers
// are appended behind their referencing layer.
struct OrderList {
    uint64_t* Data = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    // Grows by half with at least one new slot, so capacities go 0, 1, 2, 3, 5, 8, 12. The old
    // block is left in the arena. On allocation failure the list is unchanged and false is
    // returned.
    bool Push(uint64_t value)
    {
        if (Count == Capacity) {
            const uint32_t grown = std::max(uint32_t(std::ceil(Capacity * 1.5)), Capacity + 1);
            auto* block = static_cast<uint64_t*>(ThreadScratchArena::AllocateSecondary(grown * 8ull, 8));
            if (!block)
                return false;
            // Data is null before the first growth, so the copy runs only when there is something
            // to move.
            if (Count)
                std::memcpy(block, Data, Count * 8ull);
            Data = block;
            Capacity = grown;
        }
        Data[Count++] = value;
        return true;
    }
};

// Rounds the rect to whole pixels through SnapRectToPixels while keeping its Z as given; a width
// or height within ClipTolerance of zero becomes exactly zero.
Rect SnappedOutward(const Rect& r)
{
    const IntRect snapped = SnapRectToPixels(r, 0);
    Rect out{float(snapped.X), float(snapped.Y), r.Z, float(snapped.Width), float(snapped.Height)};
    if (std::fabs(out.Width) <= ClipTolerance)
        out.Width = 0.0f;
    if (std::fabs(out.Height) <= ClipTolerance)
        out.Height = 0.0f;
    return out;
}

bool DiffersBeyondTolerance(const Rect& a, const Rect& b)
{
    return std::fabs(a.X - b.X) > ClipTolerance || std::fabs(a.Y - b.Y) > ClipTolerance ||
           std::fabs(a.Z - b.Z) > ClipTolerance || std::fabs(a.Width - b.Width) > ClipTolerance ||
           std::fabs(a.Height - b.Height) > ClipTolerance;
}

// Compares raw bytes against a zero matrix built once, so an entry of -0.0f, whose sign bit is
// set, does not count as zero.
bool IsZeroMatrix(const Matrix4& m)
{
    static const Matrix4 zero = [] {
        Matrix4 z;
        std::memset(z.M, 0, sizeof(z.M));
        return z;
    }();
    return std::memcmp(m.M, zero.M, sizeof(m.M)) == 0;
}

// Copies the layer's buffer id (narrowed to int32), buffer, bounds and shader margin into the
// pre-pass's sublayer entry.
PrepassSublayer SublayerOf(const LayerRecord& layer)
{
    PrepassSublayer entry;
    entry.Id = int32_t(layer.BufferId);
    entry.Buffer = layer.Buffer;
    entry.Bounds = layer.Bounds;
    entry.Margin = layer.ShaderMargin;
    return entry;
}

} // namespace

void RenderContext::PrepareLayers(FrameDrawCounts& counts, uint32_t layerCount)
{
    // Nothing here is rewound: the batch items the pre-pass files live in
    // the same frame scratch memory, and the few bytes of the order list
    // stay with them until the frame is released.
    OrderList order;
    // Seeds the order with layers layerCount-1 down to 0; a failed push abandons the whole
    // preparation, pre-pass and clipping included.
    for (uint32_t i = layerCount; i-- > 0;) {
        if (!order.Push(i))
            return;
    }
    // Layers of inline sublayers are shared by the ranges of their parent's
    // layers: each is prepared once, where it is first reached.
    auto* queued = static_cast<uint8_t*>(ThreadScratchArena::AllocateSecondary(m_LayerCount, 1));
    if (!queued)
        return;
    std::memset(queued, 0, m_LayerCount);
    // Breadth-first: order.Count grows as children are pushed, so appended layers are visited too
    // and their own nested ranges follow them. Ranges and their members are taken last to first,
    // and a failed push stops only the current range.
    for (uint32_t i = 0; i < order.Count; ++i) {
        const LayerRecord& layer = m_Layers[order.Data[i]];
        for (uint32_t r = layer.NestedRanges.Count; r-- > 0;) {
            const NestedRange& range = layer.NestedRanges.Items[r];
            for (uint64_t c = range.Count; c-- > 0;) {
                const uint64_t index = range.First + c;
                if (queued[index])
                    continue;
                queued[index] = 1;
                if (!order.Push(index))
                    break;
            }
        }
    }

    // DrawSublayer commands find their layers here; an entry follows its
    // layer's bounds as the pre-pass settles them.
    auto* sublayers = static_cast<PrepassSublayer*>(ThreadScratchArena::AllocateSecondary(
        uint64_t(m_LayerCount) * sizeof(PrepassSublayer), alignof(PrepassSublayer)));
    // If this table cannot be allocated, the pre-pass still runs but gets null and a count of
    // zero, so it sees no sublayers.
    if (sublayers) {
        for (uint32_t i = 0; i < m_LayerCount; ++i)
            sublayers[i] = SublayerOf(m_Layers[i]);
    }
    // Pre-pass, last entry first, so referenced layers are prepared before
    // the layers that draw them.
    for (uint32_t k = order.Count; k-- > 0;) {
        const uint64_t index = order.Data[k];
        PrepassCommands(m_Layers[index], counts, sublayers, sublayers ? m_LayerCount : 0);
        if (sublayers)
            sublayers[index] = SublayerOf(m_Layers[index]);
    }

    // Buffer -> first order position. Positions are few; a flat table beats
    // hashing for the layer counts frames have. Deep sublayer chains index
    // each buffer's first position, so that finding parents stays linear.
    auto* positions = static_cast<int64_t*>(
        ThreadScratchArena::AllocateSecondary(uint64_t(order.Count) * sizeof(int64_t), alignof(int64_t)));
    // Clipping by parents is skipped altogether when this table cannot be allocated.
    if (positions) {
        for (uint32_t k = 0; k < order.Count; ++k)
            positions[k] = int64_t(order.Data[k]);
        // Below 256 order entries each layer finds its parent by a linear scan over earlier
        // positions; from 256 on, buffers are indexed by position in firsts.
        constexpr uint32_t IndexedFrom = 256;
        FirstPositions firsts;
        bool indexed = order.Count >= IndexedFrom;
        // A null entry from TryEmplace clears indexed, which ends this loop, and every layer then
        // falls back to the linear scan.
        for (uint32_t k = 0; indexed && k < order.Count; ++k) {
            const CommandBufferImpl* buffer = m_Layers[positions[k]].Buffer;
            // A layer that ignores its parent's clip was never entered as a parent.
            if (buffer && !buffer->SceneByte())
                indexed = firsts.TryEmplace(buffer, k).first != nullptr;
        }
        // Positions are clipped in ascending order and a parent must sit at an earlier position,
        // so a nested parent's bounds are already clipped when its children are reached.
        for (uint32_t k = 0; k < order.Count; ++k)
            ClipLayerByParent(k, positions, order.Count, indexed ? &firsts : nullptr);
    }
}

// Shrinks one layer's bounds to the part inside its parent. The bounds are mapped into the
// parent's space, intersected with the parent's area, mapped back, intersected with the old bounds
// and snapped. A layer keeps its bounds if it has no buffer, has SceneByte set, has no parent
// buffer, or has no parent at an earlier position.
void RenderContext::ClipLayerByParent(uint32_t position, const int64_t* positions, uint32_t orderCount,
                                      const FirstPositions* firsts)
{
    LayerRecord& layer = m_Layers[positions[position]];
    CommandBufferImpl* buffer = layer.Buffer;
    if (!buffer || buffer->SceneByte())
        return;
    CommandBufferImpl* parentBuffer = buffer->Parent();
    if (!parentBuffer)
        return;
    const LayerRecord* parent = nullptr;
    if (firsts) {
        const uint32_t* first = firsts->Find(parentBuffer);
        // With the index, only a recorded position before this one counts as the parent.
        if (first && *first < position)
            parent = &m_Layers[positions[*first]];
    }
    // The linear scan runs only when no index was given, and it takes the earliest matching
    // position.
    for (uint32_t k = 0; !firsts && k < position && k < orderCount; ++k) {
        const LayerRecord& candidate = m_Layers[positions[k]];
        // A layer that ignores its parent's clip was never entered as a parent.
        if (candidate.Buffer == parentBuffer && !candidate.Buffer->SceneByte()) {
            parent = &candidate;
            break;
        }
    }
    if (!parent)
        return;
    const Matrix4& toParent = buffer->SublayerMatrix();
    const Matrix4& toLayer = buffer->SublayerInverse();
    // The clip proceeds only when element 15 of the layer-to-parent matrix is 1 within 1e-5 and
    // the inverse is not all zero bytes; otherwise the bounds stay as they are.
    if (std::fabs(toParent.M[15] - 1.0f) > 1e-5f || IsZeroMatrix(toLayer))
        return;

    Rect area{};
    // The parent's area is its own bounds when nested. Otherwise it is the frame target's size
    // (TargetImageId -1) or its render-target image's size, in both cases placed at origin 0,0.
    if (parent->NestingDepth != 0) {
        area = parent->Bounds;
    } else if (parent->TargetImageId == -1) {
        const TextureDesc& frame = m_Scene->FrameTarget().Texture;
        area = Rect{0.0f, 0.0f, 0.0f, float(frame.Width), float(frame.Height)};
    } else {
        RenderTextureDesc image{};
        // An unknown image id logs an error and leaves the layer unclipped.
        if (!m_Scene->FindRenderTargetImage(parent->TargetImageId, image)) {
            LibraryLogger::LogError(
                "Invalid RT for buffer image. Buffer images should be created with IMP_RenderSurface");
            return;
        }
        area = Rect{0.0f, 0.0f, 0.0f, float(image.Texture.Width), float(image.Texture.Height)};
    }

    const Rect transformed = TransformRectBounds(layer.Bounds, toParent);
    const Rect clipped = IntersectRect(transformed, area);
    // When the intersection matches the transformed bounds within ClipTolerance nothing was cut
    // off, so the layer is left untouched, EdgeFlags included.
    if (!DiffersBeyondTolerance(clipped, transformed))
        return;
    const Rect old = layer.Bounds;
    // Intersecting with the old bounds keeps the mapped-back rect inside the original.
    const Rect back = IntersectRect(TransformRectBounds(clipped, toLayer), old);
    layer.Bounds = SnappedOutward(back);
    // Bits against the old bounds: 1 X moved right, 2 Y moved down, 4 width grew, 8 height grew.
    // For example, old {0,0,100,100} snapped to X 10, width 90 gives EdgeFlags 1.
    uint8_t flags = 0;
    if (layer.Bounds.X > old.X)
        flags |= 1;
    if (layer.Bounds.Y > old.Y)
        flags |= 2;
    if (layer.Bounds.Width > old.Width)
        flags |= 4;
    if (layer.Bounds.Height > old.Height)
        flags |= 8;
    layer.EdgeFlags = flags;
}

// Transforms the image destination by matrix, snaps it, and unions it into out only when the
// buffer is nested (depth not 0). A null out logs an assert and adds nothing.
void RenderContext::AddDrawImageBounds(const DrawImageCommand& record, CommandBufferImpl& buffer, const Matrix4& matrix,
                                       Rect* out)
{
    if (!out) {
        LibraryLogger::LogAssert("Can't output transformed bounds of simple sublayer to null!");
        return;
    }
    const Rect bounds = SnappedOutward(TransformRectBounds(FromRecorded(record.Destination), matrix));
    if (buffer.GetNestingDepth() != 0)
        UnionRect(*out, bounds);
}

// Walks the buffer's recorded stream, tracking the current transform in local, and unions each
// DrawImage and DrawImageRepeated destination into out through the same steps.
void RenderContext::ComputeSimpleSublayerBounds(CommandBufferImpl& buffer, Rect* out)
{
    Matrix4 local;
    // Every record is stepped over by its size, so one that does not belong
    // in a simple sublayer costs one message and nothing else.
    WalkRecordedCommands(buffer.Stream(), "Unknown type of command!", [&](const auto& record) {
        using Record = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<Record, DrawImageCommand>) {
            AddDrawImageBounds(record, buffer, local, out);
        } else if constexpr (std::is_same_v<Record, SetTransformCommand>) {
            // SetTransform replaces the local matrix outright rather than composing with it, and
            // marks the context's transform as changed.
            std::memcpy(local.M, record.Matrix.Elements, sizeof(local.M));
            m_TransformChanged = 1;
        } else if constexpr (std::is_same_v<Record, DrawImageRepeatedCommand>) {
            if (!out) {
                LibraryLogger::LogAssert("Can't output transformed bounds of simple sublayer to null!");
                // Returns from this record's handler only.
                return;
            }
            const Rect bounds = SnappedOutward(TransformRectBounds(FromRecorded(record.Destination), local));
            if (buffer.GetNestingDepth() != 0)
                UnionRect(*out, bounds);
        } else if constexpr (std::is_same_v<Record, PushMarkerCommand> || std::is_same_v<Record, PopMarkerCommand> ||
                             std::is_same_v<Record, ClearCommand> || std::is_same_v<Record, ResetClipCommand> ||
                             std::is_same_v<Record, ClipRectWithScissorsCommand>) {
            // Nothing to bound.
        } else {
            LibraryLogger::LogError("Unknown type of command!");
        }
    });
}

// Finds layers whose buffers duplicate an earlier layer's and stores that layer's index in
// SharedWith. The candidate table lives in the frame scratch memory and is rewound away at the
// end.
void RenderContext::CheckDuplicateBuffers()
{
    ThreadScratchArena* frame = ThreadScratchArena::GetSecondary();
    const uint64_t mark = frame ? frame->GetPosition() : 0;
    struct Candidate {
        uint64_t Hash;
        uint32_t Layer;
    };
    auto* seen = static_cast<Candidate*>(
        ThreadScratchArena::AllocateSecondary(uint64_t(m_LayerCount) * sizeof(Candidate), alignof(Candidate)));
    if (!seen)
        return;
    uint32_t seenCount = 0;
    for (uint32_t i = 0; i < m_LayerCount; ++i) {
        LayerRecord& layer = m_Layers[i];
        CommandBufferImpl* buffer = layer.Buffer;
        // Layers without the duplicate-check flag, and simple sublayers, are neither matched nor
        // kept as candidates.
        if (!buffer || !buffer->DuplicateCheckFlag() || layer.SimpleSublayer)
            continue;
        struct {
            float X;
            float Y;
            uint32_t EdgeFlags;
            float Width;
            float Height;
        } origin{layer.Bounds.X, layer.Bounds.Y, layer.EdgeFlags, layer.Bounds.Width, layer.Bounds.Height};
        buffer->ReservedMethod(8, &origin);

        // A prefilter only: an equal hash leads to the full IsDuplicateOf check, which also
        // requires equal nesting depth and a non-simple original.
        const uint64_t hash = (buffer->GetCommandCount() * 514513ull) ^ (buffer->DrawCount() * 127637ull) ^
                              (buffer->StreamCapacity() * 1299827ull) ^ (buffer->Stream().Length() * 854363ull);
        bool shared = false;
        // The first matching candidate wins.
        for (uint32_t s = 0; s < seenCount && !shared; ++s) {
            if (seen[s].Hash != hash)
                continue;
            const LayerRecord& original = m_Layers[seen[s].Layer];
            if (original.NestingDepth == layer.NestingDepth && !original.SimpleSublayer &&
                buffer->IsDuplicateOf(*original.Buffer)) {
                layer.SharedWith = int64_t(seen[s].Layer);
                shared = true;
            }
        }
        // Only unshared layers become candidates, so a third copy links to the first layer rather
        // than to the second.
        if (!shared)
            seen[seenCount++] = Candidate{hash, i};
    }
    if (frame)
        frame->Rewind(mark);
}

} // namespace mirzel
