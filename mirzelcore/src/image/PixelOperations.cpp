#include "image/PixelOperations.h"

#include "logging/LibraryLogger.h"

#include <cstring>

namespace mirzel {

void PremultiplyAlpha(uint8_t* pixels, uint64_t byteCount)
{
    const uint64_t pixelCount = byteCount / 4;
    for (uint64_t i = 0; i < pixelCount; ++i, pixels += 4) {
        const uint8_t alpha = pixels[3];
        if (alpha == 255)
            continue;
        const float scale = float(alpha) / 255.0f;
        for (int c = 0; c < 3; ++c)
            pixels[c] = static_cast<uint8_t>(scale * float(pixels[c]) + 0.5f);
    }
}

void SwapRedBlue(const uint8_t* source, uint8_t* destination, uint64_t byteCount)
{
    if (!source || !destination) {
        Logging::LibraryLogger::LogAssert("Cannot swap R/B channels on null data!");
        return;
    }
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
