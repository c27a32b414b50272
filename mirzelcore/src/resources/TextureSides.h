#pragma once

#include <cstdint>

namespace mirzel {

// A texture side for a size in texels, rounded up: 0 for NaN and sizes not
// above zero, UINT32_MAX for what no uint32_t holds (infinity among them).
uint32_t CeilSize(float value);

// `side`, or `maximum` when it is larger, with the warning "<what><side>)
// exceeds maximum of <maximum>, clamping!"; given `warned`, the warning is
// left out when it is set already, and it is set.
uint32_t ClampSide(uint32_t side, uint32_t maximum, const char* what, bool* warned = nullptr);

} // namespace mirzel
