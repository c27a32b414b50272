#pragma once

#include "execution/ExecutorTarget.h"
#include "resources/ScratchTextureManager.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>

namespace mirzel {

// Copies a scratch region over `bounds` (pixels of `destination`, the size of
// the region) with the copy pipeline, replacing what the target held there.
// Binds `destination` in a state of its own; the caller's viewport and
// scissor stay in force. False when nothing could be drawn.
bool CopyScratchRegion(ExecutorTarget& target, const RenderTextureDesc& destination, const Rect& bounds,
                       const ScratchRegion& region);

} // namespace mirzel
