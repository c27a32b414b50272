#pragma once

#include <cstdint>

namespace mirzel {

// Multiplies the three colour bytes of each RGBA8 pixel by its alpha:
// c becomes the integer part of (alpha / 255 x c + 0.5) in single precision.
// `byteCount` is the size of the run; a trailing partial pixel is left alone.
void PremultiplyAlpha(uint8_t* pixels, uint64_t byteCount);

// Grey from colour with the weights 77, 150 and 29 out of 256: the rule every
// decoder of the library uses, so a file gives the same grey whatever its
// format.
inline uint8_t LumaOf(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
}

// Converts `pixelCount` pixels of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4
// (RGBA) channels to 1, 3 or 4 channels: grey is copied into each colour,
// missing alpha is 255, dropped alpha is discarded and colour becomes
// LumaOf. `source` and `destination` must not overlap.
void ConvertChannels(const uint8_t* source, int sourceChannels, uint8_t* destination, int channels,
                     uint64_t pixelCount);

// Copies 4-byte pixels exchanging bytes 0 and 2; a trailing partial pixel is
// copied as it is. Null data is refused with an assertion.
void SwapRedBlue(const uint8_t* source, uint8_t* destination, uint64_t byteCount);

} // namespace mirzel
