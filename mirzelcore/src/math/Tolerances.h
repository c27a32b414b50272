#pragma once

namespace mirzel {

// Two geometric values closer than this count as equal; an area below it is empty.
inline constexpr float GeometryTolerance = 0.001f;

// Matrix terms and extents closer to 0 than this count as 0.
inline constexpr float ZeroTolerance = 1e-5f;

} // namespace mirzel
