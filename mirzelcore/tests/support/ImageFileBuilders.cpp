/*
 * Builds image files for tests. PNGs come either from libpng, which writes a patterned image into
 * a byte vector through a write callback, or by hand, where BitWriter assembles a tiny fixed-code
 * deflate stream that PutChunk wraps in length-prefixed, CRC-checked chunks. The PNM, TGA, BMP,
 * PSD and HDR builders append header fields and pixel bytes in each format's byte order. The JPEG
 * editors list the segments before the scan with SegmentsBeforeScan, then remove, rebuild or patch
 * them in a copy of the input.
 */
#include "ImageFileBuilders.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <string>

namespace mirzel::testing::ImageFiles {
namespace {

// libpng write callback: appends each piece of output to the vector that WritePngInto registered
// as the io pointer.
void Append(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered, so flushing has nothing to do.
void Flush(png_structp) { }

uint8_t PatternByte(size_t i, uint32_t y)
{
    // Makes neighbouring bytes and rows differ. For example, i = 8 and y = 1 give 296 + 11 + 1 =
    // 308, stored as 52.
    return uint8_t(i * 37 + y * 11 + (i >> 3));
}

// Writes with the escape point in this frame; the rows outlive it.
bool WritePngInto(const PngLayout& layout, std::vector<Bytes>& rows, Bytes& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    // libpng reports errors by jumping back here. The structs are then destroyed and false is
    // returned, which makes WritePng return an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_IHDR(png, info, layout.Width, layout.Height, layout.Depth, layout.ColourType,
                 layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    png_byte alphas[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = png_color{png_byte(i * 7), png_byte(255 - i), png_byte(i * 13 + 5)};
        alphas[i] = png_byte(i * 29);
    }
    // The palette size comes from the bit depth: depth 4 gives 16 entries, taken from the start of
    // the 256-entry table.
    const int entries = 1 << layout.Depth;
    if (layout.ColourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, entries);
    if (layout.Transparency) {
        // The first pixel's colour: the rows start with its samples.
        const Bytes& first = rows[0];
        // Reads sample `index` of the first pixel. At depth 16 that is a big-endian pair, at depth
        // 8 a byte, and below 8 bits the top Depth bits of the first byte, so depth 2 with 0xC0
        // gives 3.
        auto sample = [&](int index) {
            if (layout.Depth == 16)
                return png_uint_16(first[size_t(index) * 2] << 8 | first[size_t(index) * 2 + 1]);
            if (layout.Depth == 8)
                return png_uint_16(first[size_t(index)]);
            return png_uint_16(first[0] >> (8 - layout.Depth));
        };
        png_color_16 colour{};
        colour.gray = sample(0);
        colour.red = sample(0);
        colour.green = layout.ColourType == PNG_COLOR_TYPE_RGB ? sample(1) : 0;
        colour.blue = layout.ColourType == PNG_COLOR_TYPE_RGB ? sample(2) : 0;
        // Palette images get one alpha per entry; other colour types get no alphas and use the
        // colour key.
        png_set_tRNS(png, info, alphas, layout.ColourType == PNG_COLOR_TYPE_PALETTE ? entries : 0, &colour);
    }
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

class BitWriter {
public:
    // Deflate fills each byte from its least significant bit. Put writes a value's low bit first,
    // which suits the block header fields.
    void Put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            PutBit((value >> i) & 1);
    }

    // Huffman codes go most significant bit first.
    void PutCode(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            PutBit((code >> i) & 1);
    }

    // Any unused high bits of the last byte stay zero.
    Bytes Finish() { return m_Bytes; }

private:
    void PutBit(uint32_t bit)
    {
        // A new zero byte is started once the previous one is full, and m_Used counts the bits
        // taken in the last byte. For example, Put(1, 1) then Put(1, 2) yields 0b011.
        if (m_Used == 0)
            m_Bytes.push_back(0);
        m_Bytes.back() |= uint8_t(bit << m_Used);
        m_Used = (m_Used + 1) % 8;
    }

    Bytes m_Bytes;
    int m_Used = 0;
};

void Put32(Bytes& out, uint32_t value)
{
    // Big-endian, the byte order of PNG chunk lengths and CRCs.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data)
{
    Put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the chunk type and data but not the length field.
    Put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

void Put16Le(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32Le(Bytes& out, uint32_t value)
{
    Put16Le(out, value & 0xFFFF);
    Put16Le(out, value >> 16);
}

struct Segment {
    uint8_t Marker;
    size_t Start, End; // the whole segment, marker included
};

std::vector<Segment> SegmentsBeforeScan(const Bytes& jpeg)
{
    std::vector<Segment> segments;
    size_t at = 2;
    // Starts after the two-byte start-of-image marker. Each segment's big-endian 16-bit length
    // counts itself but not the marker, so FF E0 00 10 at offset 2 spans [2, 20). The walk stops
    // at the start-of-scan marker, at a byte other than 0xFF, or when fewer than four bytes are
    // left.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        segments.push_back(Segment{jpeg[at + 1], at, at + 2 + length});
        at += 2 + length;
    }
    return segments;
}

} // namespace

Bytes WritePng(const PngLayout& layout)
{
    const int channels = layout.ColourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : layout.ColourType == PNG_COLOR_TYPE_RGB     ? 3
                         : layout.ColourType == PNG_COLOR_TYPE_GA      ? 2
                                                                     : 1;
    // Bits per row are rounded up to whole bytes: 5 grey pixels at depth 1 take 1 byte, and 3 RGB
    // pixels at depth 16 take 18.
    const size_t rowBytes = (size_t(layout.Width) * size_t(channels) * size_t(layout.Depth) + 7) / 8;
    std::vector<Bytes> rows(layout.Height, Bytes(rowBytes));
    for (uint32_t y = 0; y < layout.Height; ++y)
        for (size_t i = 0; i < rowBytes; ++i)
            rows[y][i] = PatternByte(i, y);
    Bytes out;
    if (!WritePngInto(layout, rows, out))
        return {};
    return out;
}

Bytes HandBuiltPng(uint32_t distanceCode, bool emptyFirstData)
{
    BitWriter bits;
    // Uses the fixed code table. Literals 0 to 143 are 8-bit codes starting at 0x30, length symbol
    // 257 (length 3) is the 7-bit code 1, distance codes are 5 bits, and end-of-block 256 is the
    // 7-bit code 0.
    bits.Put(1, 1);                // final block
    bits.Put(1, 2);                // fixed codes
    bits.PutCode(0x30 + 0, 8);     // the row's filter byte
    bits.PutCode(0x30 + 'A', 8);   // a literal
    bits.PutCode(257 - 256, 7);    // length 3
    bits.PutCode(distanceCode, 5); // distance
    bits.PutCode(0, 7);            // end of block
    // The row that the stream decodes to when distanceCode is 0: filter byte 0 and 'A', then three
    // more 'A's copied from one byte back. The checksum is taken over this row whatever distance
    // is written.
    const uint8_t row[] = {0, 'A', 'A', 'A', 'A'};
    // A two-byte zlib header, then the deflate bits, then the big-endian Adler-32 of the decoded
    // row.
    Bytes stream = {0x78, 0x01};
    const Bytes deflated = bits.Finish();
    stream.insert(stream.end(), deflated.begin(), deflated.end());
    Put32(stream, uint32_t(adler32(1, row, sizeof(row))));

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    // Header fields: width 4, height 1, bit depth 8, colour type 0, then compression, filter and
    // interlace all 0.
    Put32(header, 4);
    Put32(header, 1);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    if (emptyFirstData)
        PutChunk(png, "IDAT", {});
    PutChunk(png, "IDAT", stream);
    PutChunk(png, "IEND", {});
    return png;
}

Bytes Pnm(int channels, uint32_t width, uint32_t height, uint32_t maxValue, const std::vector<uint16_t>& samples)
{
    const std::string header = std::string(channels == 3 ? "P6" : "P5") + "\n# test\n" + std::to_string(width) + " " +
                               std::to_string(height) + "\n" + std::to_string(maxValue) + "\n";
    Bytes out(header.begin(), header.end());
    for (uint16_t sample : samples) {
        // Above 255 each sample takes two bytes, high byte first, so maxValue 1023 with sample
        // 0x3FF gives 03 FF.
        if (maxValue > 255)
            out.push_back(uint8_t(sample >> 8));
        out.push_back(uint8_t(sample));
    }
    return out;
}

Bytes Tga(uint32_t width, uint32_t height, const Bytes& bgr, bool runLength)
{
    // Image type 10 is run-length truecolour and 2 is uncompressed; the other header bytes before
    // the size stay zero.
    Bytes out = {0, 0, uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16Le(out, width);
    Put16Le(out, height);
    out.push_back(24);
    out.push_back(0x20); // top row first
    // bgr is read in triples, so its size should be 3·width·height.
    for (size_t i = 0; i < bgr.size(); i += 3) {
        if (runLength)
            out.push_back(0x80); // one pixel, repeated once
        out.insert(out.end(), bgr.begin() + long(i), bgr.begin() + long(i) + 3);
    }
    return out;
}

Bytes Bmp(uint32_t width, uint32_t height, const Bytes& bgr)
{
    // Rows are padded to a multiple of 4 bytes, so width 5 gives 15 bytes padded to 16.
    const uint32_t stride = (width * 3 + 3) & ~3u;
    Bytes out = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header. It gives the pixel data offset,
    // and plus the padded rows, the file size.
    Put32Le(out, 54 + stride * height);
    Put32Le(out, 0);
    Put32Le(out, 54);
    Put32Le(out, 40);
    Put32Le(out, width);
    Put32Le(out, height);
    Put16Le(out, 1);
    Put16Le(out, 24);
    // Compression, image size, both resolutions and both colour counts, all zero.
    for (int i = 0; i < 6; ++i)
        Put32Le(out, 0);
    // A positive height makes the BMP bottom-up, so the given rows are written from last to first.
    // `y-- > 0` counts down without wrapping the unsigned index.
    for (uint32_t y = height; y-- > 0;) {
        const auto row = bgr.begin() + long(size_t(y) * width * 3);
        out.insert(out.end(), row, row + long(width) * 3);
        out.resize(out.size() + stride - width * 3, 0);
    }
    return out;
}

Bytes Psd(uint32_t width, uint32_t height, const Bytes& rgb, bool runLength)
{
    // Signature, version 1, six reserved zero bytes, then a channel count of 3.
    Bytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    Put32(out, height);
    Put32(out, width);
    out.insert(out.end(), {0, 8, 0, 3}); // depth, RGB
    for (int i = 0; i < 3; ++i)
        Put32(out, 0); // no mode data, resources or layers
    out.insert(out.end(), {0, uint8_t(runLength ? 1 : 0)});
    // The run-length table holds one 16-bit byte count per row of each channel: one header byte
    // plus width literal bytes.
    if (runLength)
        for (uint32_t row = 0; row < 3 * height; ++row)
            out.insert(out.end(), {0, uint8_t(width + 1)}); // bytes in the row
    for (size_t channel = 0; channel < 3; ++channel)
        for (uint32_t y = 0; y < height; ++y) {
            // Channels are stored as whole planes, red first. Header byte width - 1 marks a
            // literal run of width bytes.
            if (runLength)
                out.push_back(uint8_t(width - 1));
            for (uint32_t x = 0; x < width; ++x)
                out.push_back(rgb[(size_t(y) * width + x) * 3 + channel]);
        }
    return out;
}

Bytes Hdr(uint32_t width, uint32_t height, const Bytes& rgbe)
{
    const std::string header =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
    Bytes out(header.begin(), header.end());
    for (uint32_t y = 0; y < height; ++y) {
        const size_t row = size_t(y) * width * 4;
        // Rows narrower than 8 pixels are written as flat RGBE quadruples.
        if (width < 8) {
            out.insert(out.end(), rgbe.begin() + long(row), rgbe.begin() + long(row + width * 4));
            continue;
        }
        // Run-length row marker: 2, 2 and the width as big-endian 16 bits. Each component's bytes
        // then follow a count byte equal to the width, which stays a literal run while the width
        // is at most 128.
        out.insert(out.end(), {2, 2, uint8_t(width >> 8), uint8_t(width)});
        for (size_t component = 0; component < 4; ++component) {
            out.push_back(uint8_t(width));
            for (uint32_t x = 0; x < width; ++x)
                out.push_back(rgbe[row + x * 4 + component]);
        }
    }
    return out;
}

Bytes WithoutSegments(const Bytes& jpeg, uint8_t marker)
{
    Bytes out = jpeg;
    const std::vector<Segment> segments = SegmentsBeforeScan(jpeg);
    // Erasing from the last segment backwards keeps the recorded offsets of earlier segments
    // valid.
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
        if (segment->Marker == marker)
            out.erase(out.begin() + long(segment->Start), out.begin() + long(segment->End));
    return out;
}

Bytes WithoutHuffmanTable(const Bytes& jpeg, uint8_t classAndNumber)
{
    Bytes out = jpeg;
    const std::vector<Segment> segments = SegmentsBeforeScan(jpeg);
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        if (segment->Marker != 0xC4)
            continue;
        Bytes tables;
        // The body starts after marker and length. Each table is a class/number byte, 16
        // code-length counts, then as many symbol bytes as the counts add up to.
        for (size_t at = segment->Start + 4; at + 17 <= segment->End;) {
            size_t count = 0;
            for (size_t i = 1; i <= 16; ++i)
                count += jpeg[at + i];
            const size_t end = at + 17 + count;
            if (jpeg[at] != classAndNumber)
                tables.insert(tables.end(), jpeg.begin() + long(at), jpeg.begin() + long(end));
            at = end;
        }
        // The rebuilt segment's length counts its own two bytes plus the kept tables; the segment
        // stays even when no table is left.
        Bytes replacement = {0xFF, 0xC4, uint8_t((tables.size() + 2) >> 8), uint8_t(tables.size() + 2)};
        replacement.insert(replacement.end(), tables.begin(), tables.end());
        out.erase(out.begin() + long(segment->Start), out.begin() + long(segment->End));
        out.insert(out.begin() + long(segment->Start), replacement.begin(), replacement.end());
    }
    return out;
}

Bytes WithFrameSize(const Bytes& jpeg, uint16_t width, uint16_t height)
{
    Bytes out = jpeg;
    for (const Segment& segment : SegmentsBeforeScan(jpeg)) {
        if (segment.Marker != 0xC0 && segment.Marker != 0xC2)
            continue;
        // In the frame header, precision sits at offset 4, and height then width follow as
        // big-endian 16-bit values. Only bytes are overwritten, so the segment offsets stay valid.
        out[segment.Start + 5] = uint8_t(height >> 8);
        out[segment.Start + 6] = uint8_t(height);
        out[segment.Start + 7] = uint8_t(width >> 8);
        out[segment.Start + 8] = uint8_t(width);
    }
    return out;
}

Bytes Truncated(const Bytes& bytes, size_t dropped)
{
    // dropped must not exceed the size of bytes.
    return Bytes(bytes.begin(), bytes.end() - long(dropped));
}

} // namespace mirzel::testing::ImageFiles
