/*
 * Keeps a growable list of path references for a layer. Append doubles the frame scratch array
 * when it is full and stores the caller's reference. ReleaseAll drops every held reference and
 * resets the count, leaving the array and its capacity for the next Append.
 */
#include "resources/LayerOwnPaths.h"

#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"
#include "path/SharedPathData.h"

#include <cstring>

namespace mirzel {

bool LayerOwnPaths::Append(SharedPathData* path)
{
    if (Count == Capacity) {
        // Capacity goes 0, 8, 16, 32 and so on, so appends cost amortised constant time.
        const uint32_t capacity = Capacity == 0 ? 8 : Capacity * 2;
        auto* items = static_cast<SharedPathData**>(
            FrameScratchMemory::Allocate(size_t(capacity) * sizeof(SharedPathData*), alignof(SharedPathData*)));
        if (!items) {
            if (path)
                path->Release();
            return Logging::LibraryLogger::LogAllocationFailure();
        }
        if (Count)
            std::memcpy(static_cast<void*>(items), Items, size_t(Count) * sizeof(SharedPathData*));
        Items = items;
        Capacity = capacity;
    }
    Items[Count++] = path;
    return true;
}

void LayerOwnPaths::ReleaseAll()
{
    for (uint32_t i = 0; i < Count; ++i) {
        if (Items[i])
            Items[i]->Release();
    }
    // Items and Capacity are kept, so later appends reuse the same array.
    Count = 0;
}

} // namespace mirzel
