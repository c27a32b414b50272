#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedImageCommands.h"

#include <cstdint>

// Executors of images drawn into rounded rectangles, circles and ellipses.
// The batched forms take a run (one entry per distinct alpha option, one
// draw per page, deferred); the repeated forms take one record, fill the
// shape with tiles of the source rectangle and draw at once. Every form
// writes a fresh vertex-stage block, binds the first image's texture and
// sampler and skips records whose images are missing.

namespace mirzel {

void ExecuteDrawImageRounded(ExecutorTarget& target, const DrawImageRoundedCommand* const* commands, uint32_t count);
void ExecuteDrawImageCircle(ExecutorTarget& target, const DrawImageCircleCommand* const* commands, uint32_t count);
void ExecuteDrawImageEllipse(ExecutorTarget& target, const DrawImageEllipseCommand* const* commands, uint32_t count);

void ExecuteDrawImageRoundedEx(ExecutorTarget& target, const DrawImageRoundedExCommand& command);
void ExecuteDrawImageCircleEx(ExecutorTarget& target, const DrawImageCircleExCommand& command);
void ExecuteDrawImageEllipseEx(ExecutorTarget& target, const DrawImageEllipseExCommand& command);

} // namespace mirzel
