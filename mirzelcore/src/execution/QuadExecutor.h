#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedShapeCommands.h"

#include <cstdint>

namespace mirzel {

// A run of FillQuadCommand records: one entry per colour, one QuadItem and
// one edge-flag word per quad, one draw per pixel-stage page. The first
// command decides between anti-aliased quads (edge-flag fringes) and plain
// ones. A failed reservation ends the run.
void ExecuteFillQuad(ExecutorTarget& target, const FillQuadCommand* const* commands, uint32_t count, bool drawNow,
                     const uint8_t* extraHeader);

} // namespace mirzel
