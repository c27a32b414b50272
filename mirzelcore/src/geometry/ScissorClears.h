#pragma once

#include "backend/ClearRequest.h"
#include "stream/ResourceCommandPayloads.h"
#include "stream/ResourceTypes.h"

#include <mirzel/BackendTypes.h>

namespace mirzel {

class BackendCommandContext;
struct OwnedMutex;

// A clear of a region by a texture update without pixels: the entry must
// stay where it is until the back end has executed the resource commands
// (the update points at it). Owned by the caller, e.g. the text atlas.
struct PendingRegionClear {
    TextureRegion Region{};
    const void* Data = nullptr; // no pixels: the region is zeroed
    TextureUpdateData Update{};
};

// Clears `rect` (x, y, width, height) of a render target that other threads
// share, under `libraryLock` (taken while locking is on; null: none). With
// `draw` the clear is drawn (ClearRects in a pushed state with the target,
// viewport and scissor the rectangle); otherwise it becomes a region update
// of the target's texture written through `pending`, wrapped in transitions
// to the copy-destination state and back when the back end tracks states.
// False when nothing was cleared.
bool ClearRectsWithScissor(BackendCommandContext& context, const RenderTextureDesc& target, bool draw,
                           const float rect[4], const ClearRequest& clear, PendingRegionClear* pending,
                           OwnedMutex* libraryLock);

} // namespace mirzel
