#pragma once

#include "backend/BackendBuffer.h"
#include "geometry/FrameGeometry.h"
#include "resources/BackendResourceBuffer.h"

namespace mirzel {

// The output of one top-level command buffer of a frame: its rendering
// commands, the resource commands they need and the geometry items its
// draws reserved room for.
struct FrameDrawLists {
    BackendBuffer Commands{0, 0};
    BackendResourceBuffer Resources;
    FrameGeometry Geometry;
};

} // namespace mirzel
