/*
 * Keeps a layer's prepass spans in an array of frame scratch memory that grows on demand, and
 * searches it linearly by path source and index or by tessellation id.
 */
#include "resources/PrepassSpan.h"

#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"

#include <cstring>

namespace mirzel {

bool PrepassSpanList::Append(const PrepassSpan& span)
{
    if (Count == Capacity) {
        // Capacities run 8, 16, 32, and so on, so appends take amortised constant time; the old
        // array is not freed here but left to the frame's memory.
        const uint32_t capacity = Capacity == 0 ? 8 : Capacity * 2;
        auto* items = static_cast<PrepassSpan*>(
            FrameScratchMemory::Allocate(size_t(capacity) * sizeof(PrepassSpan), alignof(PrepassSpan)));
        // On a failed allocation the list keeps its old items, count and capacity.
        if (!items)
            return Logging::LibraryLogger::LogAllocationFailure();
        if (Count)
            std::memcpy(static_cast<void*>(items), Items, size_t(Count) * sizeof(PrepassSpan));
        Items = items;
        Capacity = capacity;
    }
    Items[Count++] = span;
    return true;
}

const PrepassSpan* PrepassSpanList::Find(uint32_t pathSource, uint64_t pathIndex) const
{
    for (uint32_t i = 0; i < Count; ++i)
        if (Items[i].PathSource == pathSource && Items[i].PathIndex == pathIndex)
            return &Items[i];
    return nullptr;
}

const PrepassSpan* PrepassSpanList::FindTessellation(int32_t tessellationId) const
{
    // -1 marks a span without its own tessellation id, so a negative id returns null without
    // scanning.
    if (tessellationId < 0)
        return nullptr;
    for (uint32_t i = 0; i < Count; ++i)
        if (Items[i].TessellationId == tessellationId)
            return &Items[i];
    return nullptr;
}

void PrepassSpanList::Clear()
{
    // This only drops the pointer, because the storage belongs to frame memory; the next Append
    // allocates anew.
    Items = nullptr;
    Count = 0;
    Capacity = 0;
}

} // namespace mirzel
