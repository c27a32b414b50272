#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedShapeCommands.h"

#include <cstdint>

namespace mirzel {

// A run of FillRectCommand or FillHairlineRectCommand records (one type, the
// first decides): one entry per colour, one TexturedQuad per rectangle, one
// draw per pixel-stage page. `extraHeader` (48 bytes) goes ahead of the
// scale row; `forceSimple` takes plain quads. A failed reservation ends the
// run.
void ExecuteFillRect(ExecutorTarget& target, const FillRectCommand* const* commands, uint32_t count, bool drawNow,
                     bool forceSimple, const uint8_t* extraHeader);
// The same run as the dispatcher's command pointers.
void ExecuteFillRect(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                     bool forceSimple, const uint8_t* extraHeader);

// Merges a colour clear into the top state and opens the scissor to the
// whole target.
void ExecuteClear(ExecutorTarget& target, const ClearCommand& command, uint32_t targetWidth, uint32_t targetHeight);

// The premultiplied entry of a recorded colour (alpha first): the three
// components in reverse record order, each times the alpha, then the alpha.
inline void PremultipliedEntry(const RecordedColor& color, float out[4])
{
    out[0] = color.Red * color.Alpha;
    out[1] = color.Green * color.Alpha;
    out[2] = color.Blue * color.Alpha;
    out[3] = color.Alpha;
}

} // namespace mirzel
