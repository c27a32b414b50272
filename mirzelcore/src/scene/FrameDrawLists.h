#pragma once

#include "backend/BackendBuffer.h"
#include "geometry/FrameGeometry.h"
#include "stream/BackendResourceBuffer.h"

namespace mirzel {

struct FrameDrawCounts;

// The output of one top-level command buffer of a frame: its rendering
// commands, the resource commands they need and the geometry items its
// draws reserved room for.
struct FrameDrawLists {
    BackendBuffer Commands{0, 0};
    BackendResourceBuffer Resources;
    FrameGeometry Geometry;

    // Sizes the shape item lists for what the pre-pass counted, so that the
    // executors fill them without growing them. False when memory runs out;
    // the lists then grow as they fill.
    bool Reserve(const FrameDrawCounts& counts);
};

} // namespace mirzel
