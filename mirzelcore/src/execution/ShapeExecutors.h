#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedShapeCommands.h"

#include <cstdint>

// Executors of the analytically shaded shapes: each command of a run gives
// one item and one colour entry; a run is one draw while its pixel-stage page
// has room. A failed reservation ends the run.

namespace mirzel {

// Circles: ellipse items (radius y 0), deferred or drawn at once; the 48-byte
// extra header comes from the clip paths.
void ExecuteFillCircle(ExecutorTarget& target, const FillCircleCommand* const* commands, uint32_t count, bool drawNow,
                       const uint8_t* extraHeader);
// The same run as the dispatcher's command pointers.
void ExecuteFillCircle(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                       const uint8_t* extraHeader);
// Always deferred.
void ExecuteStrokeRoundedRect(ExecutorTarget& target, const StrokeRoundedRectCommand* const* commands, uint32_t count);
void ExecuteFillRoundedRect(ExecutorTarget& target, const FillRoundedRectCommand* const* commands, uint32_t count,
                            bool drawNow, const uint8_t* extraHeader);
// The same run as the dispatcher's command pointers.
void ExecuteFillRoundedRect(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                            const uint8_t* extraHeader);
void ExecuteFillEllipse(ExecutorTarget& target, const FillEllipseCommand* const* commands, uint32_t count);
void ExecuteStrokeRect(ExecutorTarget& target, const StrokeRectCommand* const* commands, uint32_t count);
void ExecuteStrokeCircle(ExecutorTarget& target, const StrokeCircleCommand* const* commands, uint32_t count);
void ExecuteStrokeEllipse(ExecutorTarget& target, const StrokeEllipseCommand* const* commands, uint32_t count);

} // namespace mirzel
