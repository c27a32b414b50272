#include "image/StbInputChecks.h"

#include <algorithm>

namespace mirzel::StbInputChecks {
namespace {

uint32_t Read16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Read32(const uint8_t* p)
{
    return Read16(p) | Read16(p + 2) << 16;
}

// The pixel data of a run-length TGA as stb reads it: packets may run across
// rows, and a packet's pixels past the last one are never read.
uint64_t RunLengthBytes(const uint8_t* data, uint64_t offset, uint64_t size, uint64_t pixelCount,
                        uint64_t bytesPerPixel)
{
    uint64_t start = offset;
    while (pixelCount > 0) {
        if (offset >= size)
            return UINT64_MAX;
        const uint8_t command = data[offset];
        const uint64_t count = std::min<uint64_t>(1 + (command & 127), pixelCount);
        offset += 1 + (command & 128 ? 1 : count) * bytesPerPixel;
        pixelCount -= count;
    }
    return offset - start;
}

// Header fields at the offsets stb reads them.
bool TgaHoldsPromisedData(const uint8_t* data, uint64_t size)
{
    constexpr uint64_t HeaderSize = 18;
    if (size < HeaderSize)
        return false;
    const uint32_t identifierLength = data[0];
    const bool indexed = data[1] != 0;
    const bool runLength = data[2] >= 8;
    const uint32_t paletteStart = Read16(data + 3);
    const uint32_t paletteLength = Read16(data + 5);
    const uint32_t paletteBits = data[7];
    const uint64_t pixelCount = uint64_t(Read16(data + 12)) * Read16(data + 14);
    const uint32_t bitsPerPixel = data[16];

    uint64_t offset = HeaderSize + identifierLength;
    uint64_t bytesPerPixel = (bitsPerPixel + 7) / 8;
    if (indexed) {
        offset += paletteStart + uint64_t(paletteLength) * ((paletteBits + 7) / 8);
        bytesPerPixel = bitsPerPixel == 8 ? 1 : 2;
    }
    if (offset > size)
        return false;
    if (runLength)
        return RunLengthBytes(data, offset, size, pixelCount, bytesPerPixel) <= size - offset;
    return pixelCount * bytesPerPixel <= size - offset;
}

bool BmpHoldsPromisedData(const uint8_t* data, uint64_t size)
{
    if (size < 26)
        return false;
    const uint64_t offset = Read32(data + 10);
    const uint32_t headerSize = Read32(data + 14);
    if (headerSize != 12 && size < 30)
        return false;
    int64_t width, height;
    uint32_t bitsPerPixel;
    if (headerSize == 12) {
        width = Read16(data + 18);
        height = Read16(data + 20);
        bitsPerPixel = Read16(data + 24);
    } else {
        width = int32_t(Read32(data + 18));
        height = int32_t(Read32(data + 22));
        bitsPerPixel = Read16(data + 28);
    }
    height = height < 0 ? -height : height;
    if (width <= 0 || height == 0 || offset < 14 + uint64_t(headerSize))
        return false;
    const uint64_t rowBytes = (uint64_t(width) * bitsPerPixel + 7) / 8;
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    return offset <= size && (uint64_t(height) - 1) * stride + rowBytes <= size - offset;
}

// Radiance HDR data as stb reads it: RGBE quadruples when the width is one
// it does not run-length encode; else per row a 4-byte marker and, per
// component, runs (a count above 128 and one value) and literals (a count
// and that many values). A row without the marker makes stb read the whole
// image as quadruples from there. A count of zero moves nothing: stb would
// loop on it for ever at the end of the data.
bool HdrHoldsPromisedData(const uint8_t* data, uint64_t size)
{
    ImageDimensions dimensions;
    size_t offset = 0;
    if (!StbImage::ReadHdrHeader(data, int(size), dimensions, offset) || dimensions.Width <= 0 ||
        dimensions.Height <= 0)
        return false;
    const auto width = uint64_t(dimensions.Width);
    const auto height = uint64_t(dimensions.Height);
    const uint64_t quadrupleBytes = width * height * 4;
    if (width < 8 || width >= 32768)
        return quadrupleBytes <= size - offset;
    uint64_t at = offset;
    for (uint64_t row = 0; row < height; ++row) {
        if (at > size || size - at < 4)
            return false;
        if (data[at] != 2 || data[at + 1] != 2 || (data[at + 2] & 0x80))
            return quadrupleBytes <= size - at;
        at += 4;
        for (int component = 0; component < 4; ++component)
            for (uint64_t x = 0; x < width;) {
                if (at >= size)
                    return false;
                const uint32_t count = data[at];
                x += count > 128 ? count - 128 : count;
                at += count > 128 ? 2 : 1 + count;
            }
    }
    return at <= size;
}

} // namespace

bool HoldsPromisedData(StbImage::Format format, const uint8_t* data, uint32_t size)
{
    switch (format) {
    case StbImage::Format::Tga:
        return TgaHoldsPromisedData(data, size);
    case StbImage::Format::Bmp:
        return BmpHoldsPromisedData(data, size);
    case StbImage::Format::Hdr:
        return HdrHoldsPromisedData(data, size);
    default:
        return true;
    }
}

} // namespace mirzel::StbInputChecks
