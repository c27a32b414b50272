#pragma once

#include <cstdint>

namespace audiosys {

// The OpenAL buffer format of interleaved PCM of `channels` channels and
// `bytesPerSample` bytes (4 is float); 0 where OpenAL has none. The shape must
// be playable (IsPlayableShape).
uint32_t OpenALFormatFor(uint32_t channels, uint32_t bytesPerSample);

} // namespace audiosys
