#pragma once

#include "backend/BackendBuffer.h"
#include "resources/BackendResourceBuffer.h"

namespace mirzel {

// The output of one top-level command buffer of a frame: its rendering
// commands and the resource commands they need.
struct FrameDrawLists {
    BackendBuffer Commands{0, 0};
    BackendResourceBuffer Resources;
};

} // namespace mirzel
