#include "execution/DrawReports.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "recording/CommandBufferImpl.h"
#include "recording/RecordedStructureCommands.h"
#include "scene/RenderContext.h"

#include <cstring>

// Command buffers drawn by other buffers: their layers, collected after the
// frame's own, and their drawing at the place of the referencing command.

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// A growable list of buffers in the scope scratch memory.
struct BufferQueue {
    CommandBufferImpl** Items = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    bool Push(CommandBufferImpl* buffer)
    {
        if (Count == Capacity) {
            const uint32_t capacity = Capacity == 0 ? 8 : Capacity * 2;
            auto* items = static_cast<CommandBufferImpl**>(
                ThreadScratchArena::Allocate(uint64_t(capacity) * sizeof(CommandBufferImpl*), alignof(void*)));
            if (!items)
                return false;
            if (Count)
                std::memcpy(static_cast<void*>(items), Items, Count * sizeof(CommandBufferImpl*));
            Items = items;
            Capacity = capacity;
        }
        Items[Count++] = buffer;
        return true;
    }
};

// The buffer and its sublayer buffers, breadth first. Inline entries are
// nested buffers of their own; skipped ones only update pixels.
bool CollectBreadthFirst(CommandBufferImpl& nested, BufferQueue& queue)
{
    if (!queue.Push(&nested))
        return false;
    for (uint32_t i = 0; i < queue.Count; ++i) {
        for (const SublayerEntry& entry : queue.Items[i]->Sublayers()) {
            if (entry.Child && !entry.Inline && !entry.Skip && !queue.Push(entry.Child))
                return false;
        }
    }
    return true;
}

// Deepest first, so sublayers are drawn before the layers that place them.
void SortDeepestFirst(BufferQueue& queue)
{
    for (uint32_t i = 1; i < queue.Count; ++i) {
        CommandBufferImpl* buffer = queue.Items[i];
        uint32_t j = i;
        for (; j > 0 && queue.Items[j - 1]->GetNestingDepth() < buffer->GetNestingDepth(); --j)
            queue.Items[j] = queue.Items[j - 1];
        queue.Items[j] = buffer;
    }
}

} // namespace

bool RenderContext::DrawsItself(uint32_t layerIndex, const CommandBufferImpl* buffer) const
{
    for (int64_t index = int64_t(layerIndex); index >= 0; index = m_Layers[index].ReferencedBy) {
        if (m_Layers[index].Buffer == buffer)
            return true;
    }
    return false;
}

bool RenderContext::SharedInlineRange(uint32_t layerIndex, uint32_t nestedIndex, const NestedBuffer& nested,
                                      NestedRange& range) const
{
    // An inline sublayer draws into a target of its own, the same whoever
    // draws its parent: the parent's later layers draw the first one's
    // records rather than a copy each, which would make a chain of inline
    // and plain sublayers collect every buffer once per layer above it.
    if (!nested.Owned)
        return false;
    const uint32_t* first = m_InlineRangeOwners.Find(m_Layers[layerIndex].BufferId);
    if (!first || *first == layerIndex)
        return false;
    const NestedRangeList& ranges = m_Layers[*first].NestedRanges;
    if (nestedIndex >= ranges.Count || ranges.Items[nestedIndex].Count == 0)
        return false;
    range = ranges.Items[nestedIndex];
    return true;
}

void RenderContext::CollectNestedBufferLayers()
{
    uint32_t passStart = 0;
    bool passDue = true;
    m_InlineRangeOwners.Clear();
    while (passDue) {
        passDue = false;
        const uint32_t passEnd = m_LayerCount;
        ThreadScratchArena* scope = ThreadScratchArena::Get();
        const uint64_t mark = ThreadScratchArena::GetMarker();
        for (uint32_t visited = passStart; visited < passEnd; ++visited) {
            CommandBufferImpl* owner = m_Layers[visited].Buffer;
            if (!owner)
                continue;
            uint32_t nestedIndex = 0;
            bool hasInline = false;
            for (const NestedBuffer& nested : owner->NestedBuffers()) {
                NestedRange range{m_LayerCount, 0};
                BufferQueue queue;
                hasInline = hasInline || nested.Owned;
                if (!nested.Buffer) {
                    // Recording refuses null buffers; nothing to draw.
                } else if (DrawsItself(visited, nested.Buffer)) {
                    LibraryLogger::LogError("A command buffer cannot draw itself! Skipping it.");
                } else if (SharedInlineRange(visited, nestedIndex, nested, range)) {
                    // Its records are the first layer's.
                } else if (!CollectBreadthFirst(*nested.Buffer, queue)) {
                    LibraryLogger::LogAllocationFailure();
                } else {
                    SortDeepestFirst(queue);
                    for (uint32_t i = 0; i < queue.Count; ++i) {
                        LayerRecord* layer = AppendLayer();
                        if (!layer) {
                            LibraryLogger::LogAllocationFailure();
                            break;
                        }
                        PrepareLayer(*layer, *queue.Items[i]);
                        layer->ReferencedBy = int64_t(visited);
                        ++range.Count;
                        if (!queue.Items[i]->NestedBuffers().Empty())
                            passDue = true;
                    }
                }
                // Every entry gets its range, so that a command's index
                // names its own buffer's.
                m_Layers[visited].NestedRanges.Append(range);
                ++nestedIndex;
            }
            // Without the entry (no memory) later layers collect their own.
            if (hasInline)
                m_InlineRangeOwners.TryEmplace(m_Layers[visited].BufferId, visited);
        }
        if (scope)
            scope->Rewind(mark);
        passStart = passEnd;
    }
    m_InlineRangeOwners.Clear();
}

void RenderContext::ExecuteDrawCommandBuffer(const DrawCommandBufferCommand& command, LayerRecord& layer)
{
    const uint64_t index = command.NestedBufferIndex;
    if (index >= layer.NestedRanges.Count || layer.NestedRanges.Items[index].First > m_LayerCount ||
        layer.NestedRanges.Items[index].Count > m_LayerCount - layer.NestedRanges.Items[index].First) {
        ReportMissingLayerBatch();
        return;
    }
    const NestedRange range = layer.NestedRanges.Items[index];
    StateHandler& state = m_Context.State();
    for (uint64_t i = 0; i < range.Count; ++i) {
        LayerRecord& nested = m_Layers[range.First + i];
        if (DrawnByItsParent(nested))
            continue;
        // A sublayer's records fill its own target: once is enough.
        if (nested.NestingDepth != 0) {
            if (nested.DrawnByReference)
                continue;
            nested.DrawnByReference = 1;
        }
        if (!state.PushState())
            break; // reported by the state stack
        // A referenced buffer draws into the target of the layer drawing it.
        const RenderTextureDesc target = nested.Target;
        const Rect region = nested.TargetRegion;
        const Rect bounds = nested.Bounds;
        const int32_t depth = nested.NestingDepth;
        if (nested.NestingDepth == 0) {
            nested.Target = layer.Target;
            nested.TargetRegion = layer.TargetRegion;
            nested.Bounds = layer.Bounds;
            nested.NestingDepth = layer.NestingDepth;
        }
        ExecuteCompositeBatch(nested);
        state.PopState();
        nested.Target = target;
        nested.TargetRegion = region;
        nested.Bounds = bounds;
        nested.NestingDepth = depth;
    }
    layer.TrackedClips.Valid = 0;
}

} // namespace mirzel
