#include "audio/PcmConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audiosys {
namespace {

// floor(v * scale + 0.5) clamped to ±scale; clamped before the conversion so
// that infinities stay defined, NaN is 0.
int32_t Quantize(float v, float scale)
{
    if (std::isnan(v))
        return 0;
    float s = std::floor(v * scale + 0.5f);
    if (s > scale)
        s = scale;
    if (s < -scale)
        s = -scale;
    return static_cast<int32_t>(s);
}

} // namespace

void InterleavePcm(const float* const* planes, size_t channels, size_t samplesPerChannel, int bitDepth,
                   uint8_t* dst)
{
    for (size_t i = 0; i < samplesPerChannel; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            const float v = planes[c][i];
            switch (bitDepth) {
            case 8:
                *dst++ = static_cast<uint8_t>(Quantize(v, 127.0f) + 128);
                break;
            case 16: {
                const auto s = static_cast<uint16_t>(static_cast<int16_t>(Quantize(v, 32767.0f)));
                *dst++ = static_cast<uint8_t>(s & 0xFF);
                *dst++ = static_cast<uint8_t>(s >> 8);
                break;
            }
            default: {
                // OpenAL passes float samples on as they are: out of range
                // or not a number, they would reach the output unchecked.
                const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
                uint32_t bits = 0;
                std::memcpy(&bits, &clamped, 4);
                for (int b = 0; b < 4; ++b)
                    *dst++ = static_cast<uint8_t>(bits >> (8 * b));
                break;
            }
            }
        }
    }
}

} // namespace audiosys
