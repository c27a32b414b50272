/*
 * Grows a layer's nested-range list in frame scratch memory by doubling, copying the old items
 * into each new block.
 */
#include "batching/LayerRecord.h"

#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"

#include <cstring>

namespace mirzel {

bool NestedRangeList::Append(const NestedRange& range)
{
    if (Count == Capacity) {
        // Capacity goes 4, 8, 16 and so on. The old block is not freed here: frame memory is
        // dropped with the frame.
        const uint32_t capacity = Capacity == 0 ? 4 : Capacity * 2;
        auto* items = static_cast<NestedRange*>(
            FrameScratchMemory::Allocate(size_t(capacity) * sizeof(NestedRange), alignof(NestedRange)));
        if (!items)
            return Logging::LibraryLogger::LogAllocationFailure();
        if (Count)
            std::memcpy(items, Items, size_t(Count) * sizeof(NestedRange));
        Items = items;
        Capacity = capacity;
    }
    Items[Count++] = range;
    return true;
}

} // namespace mirzel
