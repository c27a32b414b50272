#pragma once

#include <cstdint>
#include <type_traits>

namespace mirzel {

// One cell of the distance transform's working grid.
struct DistanceCell {
    float Coverage;
    // Squared length of (Dx, Dy).
    float SquaredDistance;
    // Offset from the cell to its nearest edge point, in pixels.
    float Dx;
    float Dy;
};
static_assert(sizeof(DistanceCell) == 16 && std::is_trivially_copyable_v<DistanceCell>);

// The anti-aliased Euclidean distance transform that turns an 8-bit coverage
// bitmap into an 8-bit distance field: 128 on the outline, larger inside, the
// ramp spanning 4 pixels to either side.
namespace DistanceField {

// Pixels the field reaches beyond the bitmap on every side.
constexpr int32_t Margin = 4;

// Writes (width + 8) x (rows + 8) bytes to `destination`, each row followed
// by `rowPadding` zero bytes; the bitmap's pixel (0, 0) lands at (4, 4).
// `source` holds `rows` rows `pitch` bytes apart. Uses the calling thread's
// scope arena, which the caller rewinds, and the library allocator. False
// only when memory cannot be had.
bool Generate(uint8_t* destination, const uint8_t* source, int32_t width, int32_t rows, uint64_t pitch,
              int32_t rowPadding);

// Whether the pixel at (x, y) of an 8-bit image differs in side (top bit)
// from one of its 8 neighbours, or shares the outside with a non-zero one.
// Neighbours beyond the image read as 0.
bool IsEdgePixel(const uint8_t* image, int32_t x, int32_t y, int32_t width, int32_t height);

// Distance from a pixel's centre to the edge through it, estimated from its
// coverage `a` and the unit coverage gradient (gx, gy).
float EdgeDistance(float gx, float gy, float a);

} // namespace DistanceField

} // namespace mirzel
