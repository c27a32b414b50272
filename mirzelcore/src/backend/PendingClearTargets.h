#pragma once

#include "memory/MemorySources.h"
#include "stream/ResourceTypes.h"

#include <pyq/InlineVector.h>

namespace mirzel {

// Render targets that the frame got new (created, or serving again with an
// earlier frame's pixels) and clears the first time it binds them; four kept
// inline.
using PendingClearTargets = pyq::InlineVector<RenderTextureDesc, 4, LibraryMemory>;

} // namespace mirzel
