#pragma once

#include <cstddef>
#include <cstdint>

namespace audiosys {

// Writes `samplesPerChannel` frames of `channels` planar float planes as
// interleaved PCM of `bitDepth` bits (8: unsigned, silence 128; 16: signed
// little-endian; 32: little-endian floats) to `dst`, which holds
// samplesPerChannel * channels * bitDepth / 8 bytes. Integer samples are
// rounded and clamped symmetrically, floats clamped to [-1, 1]; NaN becomes
// silence.
void InterleavePcm(const float* const* planes, size_t channels, size_t samplesPerChannel, int bitDepth,
                   uint8_t* dst);

} // namespace audiosys
