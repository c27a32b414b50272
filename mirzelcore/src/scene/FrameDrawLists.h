#pragma once

#include "backend/BackendBuffer.h"
#include "geometry/FrameGeometry.h"
#include "resources/BackendResourceBuffer.h"

namespace mirzel {

struct FrameDrawCounts;

// The output of one top-level command buffer of a frame: its rendering
// commands, the resource commands they need and the geometry items its
// draws reserved room for.
struct FrameDrawLists {
    BackendBuffer Commands{0, 0};
    BackendResourceBuffer Resources;
    FrameGeometry Geometry;
};

// Sizes the item lists from the pre-pass's counts before the executors run,
// so that they do not grow (and move) item by item. A list that cannot get
// the room keeps growing as needed.
void ReserveFrameDrawLists(FrameDrawLists& lists, const FrameDrawCounts& counts);

} // namespace mirzel
