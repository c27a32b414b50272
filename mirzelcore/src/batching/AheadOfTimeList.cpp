/*
 * Keeps a growable array of ahead-of-time entries in frame scratch memory, each naming a batch by
 * index. When the array is full, Append doubles the capacity, starting from 4, and copies the
 * entries into a new block, leaving the old block to the frame. At uses 1-based indexes, so 0
 * means no entry.
 */
#include "batching/LayerRecord.h"

#include "execution/SublayerShaders.h"
#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"

#include <new>

namespace mirzel {

bool AheadOfTimeList::Append(uint32_t batchIndex)
{
    if (Count == Capacity) {
        const uint32_t capacity = Capacity == 0 ? 4 : Capacity * 2;
        auto* items = static_cast<AheadOfTimeEntry*>(
            FrameScratchMemory::Allocate(size_t(capacity) * sizeof(AheadOfTimeEntry), alignof(AheadOfTimeEntry)));
        if (!items)
            return Logging::LibraryLogger::LogAllocationFailure();
        for (uint32_t i = 0; i < Count; ++i)
            new (&items[i]) AheadOfTimeEntry(Items[i]);
        Items = items;
        Capacity = capacity;
    }
    AheadOfTimeEntry* entry = new (&Items[Count++]) AheadOfTimeEntry();
    entry->BatchIndex = batchIndex;
    return true;
}

AheadOfTimeEntry* AheadOfTimeList::At(uint64_t index) const
{
    // Index 3 gives Items[2], and both index 0 and Count + 1 give null.
    return index != 0 && index <= Count ? Items + (index - 1) : nullptr;
}

void AheadOfTimeList::Clear()
{
    Items = nullptr;
    Count = 0;
    Capacity = 0;
}

} // namespace mirzel
