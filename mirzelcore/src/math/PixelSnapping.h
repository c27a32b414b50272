#pragma once

#include "math/Rect.h"

#include <cstdint>
#include <type_traits>

namespace mirzel {

// A rectangle of whole pixels.
struct IntRect {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
};
static_assert(sizeof(IntRect) == 16 && std::is_trivially_copyable_v<IntRect>);

// Flag bits of SnapRectToPixels.
enum SnapRectFlags : uint32_t {
    SnapAllToNearest = 0x1,  // every edge to the nearest pixel edge, halves down; the bits below are ignored
    SnapNearestBottom = 0x4, // bottom edge to the nearest pixel edge (halves down) instead of outward
    SnapNearestTop = 0x8,    // top edge to the nearest pixel edge (halves up) instead of outward
    SnapNearestLeft = 0x10,  // left edge to the nearest pixel edge (halves up) instead of outward
    SnapNearestRight = 0x20, // right edge to the nearest pixel edge (halves down) instead of outward
};

// Snaps r (x, y, width, height; z ignored) to whole pixels. Without
// SnapAllToNearest every edge moves outward (floor for left and top, ceil
// for right and bottom) unless its SnapNearest* bit asks for the nearest pixel
// edge instead; with it, every edge is rounded as ceil(v - 0.5).
// Returns (left, top, right - left, bottom - top). Coordinates beyond the
// 32-bit range are clamped to it, and a NaN coordinate becomes 0.
IntRect SnapRectToPixels(const Rect& r, uint32_t flags);

// SnapRectToPixels one edge at a time: the path without SSE2 and the
// reference the vector path is held to.
IntRect SnapRectToPixelsScalar(const Rect& r, uint32_t flags);

} // namespace mirzel
