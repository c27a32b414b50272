#include "image/PixelOperations.h"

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

} // namespace mirzel
