#pragma once

#include "image/ImageDimensions.h"

#include <cstddef>
#include <cstdint>

// Binary PGM (P5) and PPM (P6) files. The header is read here, the way stb
// reads it, so that stb never parses numbers that overflow; 8-bit files are
// then decoded by stb, 16-bit ones here.
namespace mirzel::PnmFile {

struct Header {
    ImageDimensions Dimensions;
    uint32_t MaxValue = 0;
    size_t DataOffset = 0; // where the samples start
};

// False when the bytes do not start with a readable binary PNM header
// (maximum value above 65535 included). Sides too large for an int read as
// INT_MAX.
bool ReadHeader(const uint8_t* data, uint32_t size, Header& header);

// Whether the file holds every sample its header promises.
bool HoldsAllSamples(const Header& header, uint32_t size);

bool HasWideSamples(const Header& header);

// Decodes a file with 16-bit samples (big-endian, scaled from the maximum
// value to 0-255) to `channels` (1, 3 or 4) per pixel. The header must have
// passed the size limits and HoldsAllSamples. Returns a block from the
// library allocator, or null with nothing allocated.
uint8_t* DecodeWide(const uint8_t* data, const Header& header, int channels);

} // namespace mirzel::PnmFile
