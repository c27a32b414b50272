#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedImageCommands.h"

#include <cstdint>

// Executors of plain and repeated image runs. The batching guarantees that a
// run's images share one texture: the first image's texture, sampler and
// linear-mode word serve the whole run. A run whose first image is missing
// draws nothing; a later missing image is skipped. A failed reservation ends
// the run.

namespace mirzel {

// One TexturedQuad per image (pixel shader 3); the 48-byte extra header, when
// given, replaces the "no UV clamp" row.
void ExecuteDrawImage(ExecutorTarget& target, const DrawImageCommand* const* commands, uint32_t count, bool drawNow,
                      const uint8_t* extraHeader);
// The same run as the dispatcher's command pointers.
void ExecuteDrawImage(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                      const uint8_t* extraHeader);

// One TexturedQuad per image in tile units (pixel shader 34, which wraps it
// into the image's UV sub-rectangle) with the command's edge flags.
void ExecuteDrawImageRepeated(ExecutorTarget& target, const DrawImageRepeatedCommand* const* commands, uint32_t count,
                              bool drawNow, const uint8_t* extraHeader);

} // namespace mirzel
