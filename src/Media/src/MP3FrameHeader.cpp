/*
 * Reads a four-byte MPEG audio frame header into its sample rate, channel count, samples per frame
 * and total frame length. Reserved versions, layers, sample-rate indices and bit-rate indices 0
 * and 15 are refused.
 */
#include "MP3FrameHeader.h"

namespace sondrel {
namespace {

// kbit/s by [MPEG-1 or not][layer - 1][index].
constexpr uint16_t kBitRates[2][3][15] = { { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
                                             { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
                                             { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
                                           { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
                                             { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
                                             { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };

constexpr uint32_t kSampleRates[3] = { 44100, 48000, 32000 };

} // namespace

bool ParseMP3FrameHeader(const uint8_t* bytes, size_t size, MP3FrameHeader& header)
{
    if (size < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
        return false;
    const uint32_t version = (bytes[1] >> 3) & 3; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const uint32_t layerBits = (bytes[1] >> 1) & 3;
    const uint32_t bitRateIndex = bytes[2] >> 4;
    const uint32_t sampleRateIndex = (bytes[2] >> 2) & 3;
    // Rejects version value 1, layer bits 0, bit-rate indices 0 and 15, and sample-rate index 3.
    if (version == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || sampleRateIndex == 3)
        return false;
    const uint32_t layer = 4 - layerBits;
    const bool mpeg1 = version == 3;
    const uint32_t padding = (bytes[2] >> 1) & 1;
    // A layer-bit value of 3 gives layer 1. The table row is chosen by MPEG-1 or not, then by
    // layer, then by index.
    const uint32_t bitRate = kBitRates[mpeg1 ? 0 : 1][layer - 1][bitRateIndex] * 1000u;
    // MPEG-2 halves and MPEG-2.5 quarters the MPEG-1 rates, so index 0 gives 44100, 22050 or 11025
    // Hz.
    header.SampleRate = kSampleRates[sampleRateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    // Channel mode 3 is mono, and every other mode counts as two channels.
    header.Channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    if (layer == 1) {
        header.SamplesPerFrame = 384;
        header.FrameBytes = (12 * bitRate / header.SampleRate + padding) * 4;
    } else {
        const bool halfFrame = layer == 3 && !mpeg1;
        header.SamplesPerFrame = halfFrame ? 576 : 1152;
        // Example: an MPEG-1 Layer III frame at 128000 bit/s and 44100 Hz is 144 * 128000 / 44100
        // = 417 bytes, or 418 with the padding bit.
        header.FrameBytes = (halfFrame ? 72 : 144) * bitRate / header.SampleRate + padding;
    }
    return true;
}

} // namespace sondrel
