#pragma once

#include <cstdint>

namespace mirzel {

// A stop list is valid with at least two stops, the first offset exactly 0,
// the last exactly 1 and no offset above its successor.
bool ValidateGradientStops(const float* offsets, int32_t count);

// 0 for two stops, 1 for three whose middle lies within 0.001 of 0.5, else 2.
uint32_t ComputeStopMode(const float* offsets, uint32_t count);

// Writes `count` texels from `out`, linearly from `a` to `b`. Colours are
// four floats; texels are written (c3, c2, c1, c0), or with `swapRedBlue`
// (c1, c2, c3, c0).
void InterpolateRampTexels(float* out, const float* a, const float* b, uint32_t count, bool swapRedBlue);

// The 256 texels of a ramp (four floats each) from the stops: texels before
// the first stop keep (1, 0, 0, 0). Offsets outside [0, 1] reach the first or
// last texel at most; non-finite offsets are skipped.
void BuildGradientRamp(float* texels, const float* colors, const float* offsets, uint32_t count, bool swapRedBlue);

// Hash of a stop list; equal lists give equal hashes, whatever the kind.
uint32_t GradientHash(const float* colors, const float* offsets, uint32_t count);

// True when both stop lists hold the same values (-0 equals 0).
bool SameGradientStops(const float* colorsA, const float* offsetsA, uint32_t countA, const float* colorsB,
                       const float* offsetsB, uint32_t countB);

} // namespace mirzel
