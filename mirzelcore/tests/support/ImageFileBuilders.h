#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small image files built byte by byte, valid unless a test damages them.
namespace mirzel::testing::ImageFiles {

using Bytes = std::vector<uint8_t>;

// A PNG written by libpng: `colourType` and `depth` as in the header, every
// sample from a fixed pattern, a full palette for palette images and, with
// `transparency`, a transparency chunk (per palette entry, or the colour of
// the first pixel).
struct PngLayout {
    uint32_t Width, Height;
    int ColourType, Depth;
    bool Interlaced = false;
    bool Transparency = false;
};
Bytes WritePng(const PngLayout& layout);

// A 4 x 1 grey PNG built by hand: filter byte, one literal 'A' and a copy of
// length 3 whose distance code is `distanceCode` (0 means distance 1, the
// valid stream; 30 and 31 do not exist). With `emptyFirstData` an empty image
// data chunk comes first.
Bytes HandBuiltPng(uint32_t distanceCode, bool emptyFirstData);

// Binary PGM (1 channel) or PPM (3 channels) with the samples as given: one
// byte each up to a maximum of 255, two big-endian bytes above.
Bytes Pnm(int channels, uint32_t width, uint32_t height, uint32_t maxValue, const std::vector<uint16_t>& samples);

// 24-bit TGA, top row first, from BGR triples; run-length packets of one
// repeated pixel each when `runLength`.
Bytes Tga(uint32_t width, uint32_t height, const Bytes& bgr, bool runLength);

// 24-bit BMP with a 40-byte header, from BGR triples given top row first.
Bytes Bmp(uint32_t width, uint32_t height, const Bytes& bgr);

// 8-bit RGB PSD from RGB triples, planes stored raw or, with `runLength`, as
// one literal packet per row (width up to 128).
Bytes Psd(uint32_t width, uint32_t height, const Bytes& rgb, bool runLength);

// Radiance HDR from RGBE quadruples: flat below 8 pixels a row, else one
// literal run per component and row (width up to 128).
Bytes Hdr(uint32_t width, uint32_t height, const Bytes& rgbe);

// JPEG editing: segments before the first scan.
Bytes WithoutSegments(const Bytes& jpeg, uint8_t marker);
// Drops one table (class << 4 | number) from the Huffman table segments.
Bytes WithoutHuffmanTable(const Bytes& jpeg, uint8_t classAndNumber);
// Sets the frame header's width and height.
Bytes WithFrameSize(const Bytes& jpeg, uint16_t width, uint16_t height);

Bytes Truncated(const Bytes& bytes, size_t dropped);

} // namespace mirzel::testing::ImageFiles
