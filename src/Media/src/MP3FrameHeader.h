#pragma once

#include <cstddef>
#include <cstdint>

namespace sondrel {

// An MPEG audio frame header (layers I to III, MPEG-1, -2 and -2.5).
struct MP3FrameHeader {
    uint32_t SampleRate;
    uint32_t Channels;
    uint32_t SamplesPerFrame;
    uint32_t FrameBytes; // header included
};

// Reads the header at `bytes`; false for anything that is not a header with
// a known bit rate (free format is refused: its length is not in the header).
bool ParseMP3FrameHeader(const uint8_t* bytes, size_t size, MP3FrameHeader& header);

} // namespace sondrel
