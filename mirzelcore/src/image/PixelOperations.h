#pragma once

#include <cstdint>

namespace mirzel {

// Multiplies the three colour bytes of each RGBA8 pixel by its alpha:
// c becomes the integer part of (alpha / 255 x c + 0.5) in single precision.
// `byteCount` is the size of the run; a trailing partial pixel is left alone.
void PremultiplyAlpha(uint8_t* pixels, uint64_t byteCount);

// Copies 4-byte pixels exchanging bytes 0 and 2; a trailing partial pixel is
// copied as it is. Null data is refused with an assertion.
void SwapRedBlue(const uint8_t* source, uint8_t* destination, uint64_t byteCount);

} // namespace mirzel
