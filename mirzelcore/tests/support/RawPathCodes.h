#pragma once

#include <cstdint>

namespace mirzel::pathtests {

// Path command codes as raw streams store them.
inline constexpr uint32_t MoveCode = 0, LineCode = 1, CubicCode = 2, CloseCode = 3;

} // namespace mirzel::pathtests
