#pragma once

#include "MP4BoxParser.h"

#include <cstdint>

namespace sondrel {

// Bytes an Annex B copy of a length-prefixed H.264 frame may need: every
// parameter set behind a 4-byte start code, the first unit behind 4 bytes, the
// others behind 3 (with one spare byte for some unit types).
uint64_t AnnexBRoom(const uint8_t* source, uint64_t length, const AVCDecoderConfig& config);

// Rewrites length-prefixed NAL units to start-code form with the parameter sets
// in front. `room` holds the destination's size on entry and the bytes written
// on success; false (nothing usable written) on malformed units or lack of room.
bool ConvertAVCCToAnnexB(const uint8_t* source, uint64_t length, const AVCDecoderConfig& config, uint8_t* destination,
                         uint64_t& room);

} // namespace sondrel
