#pragma once

namespace mirzel {

// A quadratic's control point moved two thirds of the way to each end gives
// the control points of the same curve as a cubic.
inline constexpr float QuadToCubic = 0.6666667f;

} // namespace mirzel
