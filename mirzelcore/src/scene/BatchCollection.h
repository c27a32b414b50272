#pragma once

#include "containers/UnorderedMap.h"
#include "scene/BatchItem.h"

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

} // namespace mirzel
