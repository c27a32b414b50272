/*
 * Builds and releases batch items. Init zeroes the item, then sets empty slots, tessellation -1,
 * the no-path render method and mergeable mode, and adds the command only when it is non-null.
 * Release forgets both lists' blocks.
 */
#include "batching/BatchItem.h"

namespace mirzel {

void BatchItem::Init(uint8_t type, const uint8_t* command)
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    Commands.Init();
    CollectionIndices.Init();
    RectCapacity = 4;
    RenderMethod = RenderMethodNone;
    TessellationId = -1;
    Type = type;
    BatchMode = BatchMergeable;
    WritesColour = 1;
    AppliesState = 1;
    PaintExtra = PaintExtraNone;
    for (int i = 0; i < BatchSlotCount; ++i) {
        Textures[i] = EmptySlot;
        Samplers[i] = EmptySlot;
    }
    if (command)
        Commands.PushBack(command);
}

void BatchItem::Release()
{
    Commands.Deallocate();
    CollectionIndices.Deallocate();
    RectCapacity = 0;
}

} // namespace mirzel
