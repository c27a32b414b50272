#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedImageCommands.h"

#include <cstdint>

namespace mirzel {

// Draws YUV images (with an optional alpha plane) converted to RGB by the
// pixel shader (9, or 12 with alpha), at once, one TexturedQuad per record.
// The planes are one-channel textures in pixel slots 0-2 (3 for alpha); a
// run of more than one record is reported and drawn with the first record's
// planes. A missing plane draws nothing.
void ExecuteDrawYUVAImage(ExecutorTarget& target, const DrawYUVAImageCommand* const* commands, uint32_t count);

} // namespace mirzel
