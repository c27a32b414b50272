/*
 * Reads binary PGM and PPM headers with a cursor that never moves past the data and clamps each
 * number to INT_MAX, then checks that the file holds every sample the header promises. ReadHeader
 * fills the Header first and HoldsAllSamples must pass before decoding. HasWideSamples selects
 * DecodeWide, which scales the big-endian samples to 8 bits one row at a time and hands each row
 * to ConvertChannels.
 */
#include "image/PnmFile.h"

#include "image/PixelOperations.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/ImageCodec.h>

#include <algorithm>
#include <climits>

namespace mirzel::PnmFile {
namespace {

// The same alignment is passed to LibraryAllocate and LibraryFree for both the pixel block and the
// row block.
constexpr size_t PlainAlignment = alignof(std::max_align_t);

// stb's reading rules: a byte past the end reads as 0 without moving on.
class HeaderCursor {
public:
    HeaderCursor(const uint8_t* data, uint32_t size)
        : m_Data(data)
        , m_Size(size)
    {
    }

    char Next() { return m_Offset < m_Size ? char(m_Data[m_Offset++]) : '\0'; }
    bool AtEnd() const { return m_Offset >= m_Size; }
    size_t Offset() const { return m_Offset; }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

    // Whitespace and comment lines.
    void SkipSpace(char& c)
    {
        // Loops until neither whitespace nor a comment is left: a '#' consumes everything up to
        // the line break, and the next pass skips that break as whitespace.
        for (;;) {
            while (!AtEnd() && IsSpace(c))
                c = Next();
            if (AtEnd() || c != '#')
                return;
            while (!AtEnd() && c != '\n' && c != '\r')
                c = Next();
        }
    }

    int Integer(char& c)
    {
        int64_t value = 0;
        while (!AtEnd() && c >= '0' && c <= '9') {
            // Clamping at each digit keeps value at or below INT_MAX before the multiply, so a run
            // like 99999999999 ends as INT_MAX instead of overflowing.
            value = std::min<int64_t>(value * 10 + (c - '0'), INT_MAX);
            c = Next();
        }
        return int(value);
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

uint64_t SampleBytes(const Header& header)
{
    const ImageDimensions& d = header.Dimensions;
    return uint64_t(d.Width) * uint64_t(d.Height) * uint64_t(d.Channels) * (HasWideSamples(header) ? 2 : 1);
}

} // namespace

bool ReadHeader(const uint8_t* data, uint32_t size, Header& header)
{
    if (!data || size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
        return false;
    HeaderCursor cursor(data + 2, size - 2);
    header.Dimensions.Channels = data[1] == '6' ? 3 : 1;
    char c = cursor.Next();
    cursor.SkipSpace(c);
    header.Dimensions.Width = cursor.Integer(c);
    cursor.SkipSpace(c);
    header.Dimensions.Height = cursor.Integer(c);
    cursor.SkipSpace(c);
    const int maxValue = cursor.Integer(c);
    if (maxValue > 65535)
        return false;
    header.MaxValue = uint32_t(maxValue);
    // The cursor starts two bytes in, and Integer has already read the one separator after the
    // maximum value, so for "P5 4 2 255\n" the offset is 9 and the samples start at 11.
    header.DataOffset = 2 + cursor.Offset();
    return true;
}

bool HoldsAllSamples(const Header& header, uint32_t size)
{
    // Sides within the limits keep the byte count far from overflowing.
    const ImageDimensions& d = header.Dimensions;
    if (d.Width <= 0 || d.Height <= 0 || uint32_t(d.Width) > MaxImageDimension ||
        uint32_t(d.Height) > MaxImageDimension)
        return false;
    // DataOffset is compared with size first, so the subtraction cannot wrap.
    return header.DataOffset <= size && SampleBytes(header) <= size - header.DataOffset;
}

bool HasWideSamples(const Header& header)
{
    return header.MaxValue > 255;
}

uint8_t* DecodeWide(const uint8_t* data, const Header& header, int channels)
{
    const int fileChannels = header.Dimensions.Channels;
    const auto width = size_t(header.Dimensions.Width);
    const auto height = size_t(header.Dimensions.Height);
    // The row buffer holds one file row, already scaled to 8 bits, in the file's channel count,
    // while the output uses the requested count.
    auto* pixels = static_cast<uint8_t*>(LibraryAllocate(width * height * size_t(channels), PlainAlignment));
    auto* row = static_cast<uint8_t*>(LibraryAllocate(width * size_t(fileChannels), PlainAlignment));
    if (!pixels || !row) {
        LibraryFree(pixels, PlainAlignment);
        LibraryFree(row, PlainAlignment);
        return nullptr;
    }
    const uint32_t maxValue = header.MaxValue;
    const uint8_t* sample = data + header.DataOffset;
    for (size_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < width * size_t(fileChannels); ++i, sample += 2) {
            // Samples above the maximum are out of range; they read as it.
            const uint32_t value = std::min<uint32_t>(uint32_t(sample[0]) << 8 | sample[1], maxValue);
            // Rounds to the nearest value: with a maximum of 1023, sample 512 gives (130560 + 511)
            // / 1023 = 128, and 65535 * 255 still fits in 32 bits.
            row[i] = uint8_t((value * 255 + maxValue / 2) / maxValue);
        }
        ConvertChannels(row, fileChannels, pixels + y * width * size_t(channels), channels, width);
    }
    LibraryFree(row, PlainAlignment);
    return pixels;
}

} // namespace mirzel::PnmFile
