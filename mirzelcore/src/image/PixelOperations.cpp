/*
 * Byte-level helpers on interleaved 8-bit pixels: alpha premultiplication, channel-count
 * conversion and red/blue exchange. Each one walks the run pixel by pixel and allocates nothing.
 */
#include "image/PixelOperations.h"


#include "logging/LibraryLogger.h"

#include <cstring>

namespace mirzel {

void PremultiplyAlpha(uint8_t* pixels, uint64_t byteCount)
{
    const uint64_t pixelCount = byteCount / 4;
    for (uint64_t i = 0; i < pixelCount; ++i, pixels += 4) {
        const uint8_t alpha = pixels[3];
        // Opaque pixels are skipped, since a scale of 1 would leave them unchanged. For example,
        // alpha 128 turns 200 into 100, because 0.50196 x 200 + 0.5 truncates to 100.
        if (alpha == 255)
            continue;
        const float scale = float(alpha) / 255.0f;
        for (int c = 0; c < 3; ++c)
            pixels[c] = static_cast<uint8_t>(scale * float(pixels[c]) + 0.5f);
    }
}

void ConvertChannels(const uint8_t* source, int sourceChannels, uint8_t* destination, int channels, uint64_t pixelCount)
{
    // Equal channel counts need no conversion, so the run is copied as it is.
    if (sourceChannels == channels) {
        std::memcpy(destination, source, pixelCount * uint64_t(channels));
        return;
    }
    // A two-channel source counts as grey with alpha: grey 50 with alpha 7 becomes 50, 50, 50, 7
    // in four channels.
    const bool colour = sourceChannels >= 3;
    const bool alpha = sourceChannels == 2 || sourceChannels == 4;
    for (uint64_t i = 0; i < pixelCount; ++i, source += sourceChannels, destination += channels) {
        const uint8_t r = source[0];
        const uint8_t g = colour ? source[1] : r;
        const uint8_t b = colour ? source[2] : r;
        if (channels == 1) {
            destination[0] = colour ? LumaOf(r, g, b) : r;
            continue;
        }
        destination[0] = r;
        destination[1] = g;
        destination[2] = b;
        if (channels == 4)
            destination[3] = alpha ? source[sourceChannels - 1] : 255;
    }
}

void SwapRedBlue(const uint8_t* source, uint8_t* destination, uint64_t byteCount)
{
    if (!source || !destination) {
        Logging::LibraryLogger::LogAssert("Cannot swap R/B channels on null data!");
        return;
    }
    // Only whole pixels are swapped: of 10 bytes, 8 are swapped and the last 2 are copied as they
    // are.
    const uint64_t whole = byteCount / 4 * 4;
    for (uint64_t i = 0; i < whole; i += 4) {
        destination[i] = source[i + 2];
        destination[i + 1] = source[i + 1];
        destination[i + 2] = source[i];
        destination[i + 3] = source[i + 3];
    }
    std::memmove(destination + whole, source + whole, byteCount - whole);
}

} // namespace mirzel
