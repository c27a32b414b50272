#pragma once

#include <cstdint>

namespace mirzel {

// A blur of width W (radius W / BlurWidthPerRadius) is split into passes of
// at most BlurPassLimit pixels whose squared widths add up to about W^2, so
// that each pass needs at most BlurMaxTaps bilinear taps.
inline constexpr double BlurWidthPerRadius = 3.2552472614374586;
inline constexpr uint32_t BlurPassLimit = 23;
inline constexpr uint32_t BlurMaxTaps = 12;
inline constexpr uint32_t BlurTableFirstWidth = 24;
inline constexpr uint32_t BlurTableLastWidth = 94;

// n passes of 23, then w1, w2, w3 where not 0.
struct BlurPassRow {
    uint8_t W1, W2, W3, N;
};
// Rows for the widths 24 to 94.
extern const BlurPassRow BlurPassTable[BlurTableLastWidth - BlurTableFirstWidth + 1];

// The pass widths of a blur: below 24 the width itself (not truncated);
// else the table row of the truncated width, clamped to `maximumWidth` with
// the "Maximum blur radius exceeded!" warning (radii doubled unless
// `radiusFactor`). Returns the count written to `out` (room for 17); 0 and
// the "Invalid blur width!" assertion for a width not above 0.
uint32_t ComputeBlurWidths(float width, uint32_t maximumWidth, bool radiusFactor, float out[17]);

// Kernel of one pass: tap weights and offsets along the pass (texels).
struct BlurKernel {
    float Weights[BlurMaxTaps];
    float Offsets[BlurMaxTaps][2];
};
static_assert(sizeof(BlurKernel) == 144);

// Fills `out` for a pass of `width` pixels; returns the tap count.
uint32_t ComputeBlurKernel(BlurKernel& out, float width);

} // namespace mirzel
