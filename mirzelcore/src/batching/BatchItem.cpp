#include "batching/BatchItem.h"

namespace mirzel {

void BatchItem::Init(uint8_t type, const uint8_t* command)
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    Commands.Init();
    CollectionIndices.Init();
    RectCapacity = 4;
    RenderMethod = 5;
    TessellationId = -1;
    Type = type;
    BatchMode = 1;
    WritesColour = 1;
    AppliesState = 1;
    PaintExtra = 2;
    for (int i = 0; i < 5; ++i) {
        Textures[i] = -1;
        Samplers[i] = -1;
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
