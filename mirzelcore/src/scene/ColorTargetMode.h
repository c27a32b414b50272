#pragma once

#include <cstdint>

namespace mirzel {

// For a result that names the frame's pixel format: whether colours are
// converted to linear space. The start-up colour mode decides first.
bool IsLinearColorTarget(uint32_t pixelFormat);

} // namespace mirzel
