#include "image/PngDecoder.h"

#include "image/PixelOperations.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/ImageCodec.h>

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstring>

namespace mirzel::PngDecoder {
namespace {

constexpr uint8_t Signature[8] = { 137, 'P', 'N', 'G', '\r', '\n', 26, '\n' };
constexpr size_t PlainAlignment = alignof(std::max_align_t);

struct Source {
    const uint8_t* Data;
    size_t Size;
    size_t Offset;
};

void ReadBytes(png_structp png, png_bytep destination, size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->Size - source->Offset)
        png_error(png, "truncated");
    std::memcpy(destination, source->Data + source->Offset, length);
    source->Offset += length;
}

// Errors leave through the escape point set before every libpng call;
// warnings are not failures, and failures are silent.
[[noreturn]] void Escape(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) { }

png_voidp Allocate(png_structp, png_alloc_size_t size)
{
    return LibraryAllocate(size, PlainAlignment);
}

void Free(png_structp, png_voidp pointer)
{
    LibraryFree(pointer, PlainAlignment);
}

// libpng's read state for one file in memory.
class Reader {
public:
    Reader(const uint8_t* data, uint32_t size)
        : m_Source{ data, size, 0 }
    {
        m_Png =
            png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, Escape, IgnoreWarning, nullptr, Allocate, Free);
        if (!m_Png)
            return;
        m_Info = png_create_info_struct(m_Png);
        png_set_read_fn(m_Png, &m_Source, ReadBytes);
        // The library's own limits apply, with their message; libpng's
        // default of a million pixels a side would refuse silently first.
        png_set_user_limits(m_Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    }

    ~Reader()
    {
        if (m_Png)
            png_destroy_read_struct(&m_Png, m_Info ? &m_Info : nullptr, nullptr);
    }

    bool IsValid() const { return m_Info != nullptr; }
    png_structp Png() const { return m_Png; }
    png_infop Info() const { return m_Info; }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

private:
    Source m_Source;
    png_structp m_Png = nullptr;
    png_infop m_Info = nullptr;
};

// Blocks a decode holds while libpng runs; whatever is left when it escapes
// is freed by the owner.
struct DecodeBlocks {
    uint8_t* Pixels = nullptr;
    uint8_t* Unconverted = nullptr;
    png_bytep* Rows = nullptr;

    ~DecodeBlocks()
    {
        LibraryFree(Pixels, PlainAlignment);
        LibraryFree(Unconverted, PlainAlignment);
        LibraryFree(Rows, PlainAlignment);
    }
};

// Channels as the header declares them; palettes count as colour, with alpha
// when a transparency chunk comes with them.
int FileChannels(png_structp png, png_infop info)
{
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE)
        return png_get_valid(png, info, PNG_INFO_tRNS) ? 4 : 3;
    return png_get_channels(png, info);
}

// What libpng is asked to produce for a requested channel count: the same
// count, or RGB when colour must still become grey. Grey from 16-bit colour
// is computed on the 16-bit samples, as stb did.
struct Production {
    int Channels;
    bool WideSamples;

    size_t PixelBytes() const { return size_t(Channels) * (WideSamples ? 2 : 1); }
};

Production RequestChannels(png_structp png, png_infop info, int channels)
{
    const int colourType = png_get_color_type(png, info);
    const bool colour = colourType & PNG_COLOR_MASK_COLOR;
    const bool alpha = colourType & PNG_COLOR_MASK_ALPHA;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS);
    const bool wideLuma = channels == 1 && colour && png_get_bit_depth(png, info) == 16;
    if (png_get_bit_depth(png, info) == 16 && !wideLuma)
        png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png); // expands a transparency chunk too
    if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (channels != 4 && (alpha || transparency))
        png_set_strip_alpha(png);
    if (channels == 1)
        return { colour ? 3 : 1, wideLuma };
    if (!colour)
        png_set_gray_to_rgb(png);
    if (channels == 4) {
        if (transparency)
            png_set_tRNS_to_alpha(png);
        else if (!alpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    return { channels, false };
}

// Grey from big-endian 16-bit RGB, keeping the high byte of the 16-bit luma.
void WideRgbToLuma(const uint8_t* rgb, uint8_t* grey, size_t pixelCount)
{
    for (size_t i = 0; i < pixelCount; ++i, rgb += 6) {
        const uint32_t r = uint32_t(rgb[0]) << 8 | rgb[1];
        const uint32_t g = uint32_t(rgb[2]) << 8 | rgb[3];
        const uint32_t b = uint32_t(rgb[4]) << 8 | rgb[5];
        grey[i] = uint8_t(((r * 77 + g * 150 + b * 29) >> 8) >> 8);
    }
}

// Holds the escape point: its frame has only trivially destructible locals
// that keep their values across it, so the escape skips nothing.
[[gnu::noinline]] bool DecodeInto(const Reader& reader, int channels, ImageDimensions& dimensions, DecodeBlocks& blocks)
{
    png_structp png = reader.Png();
    png_infop info = reader.Info();
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > MaxImageDimension || height > MaxImageDimension)
        return false;
    dimensions = ImageDimensions{ int(width), int(height), FileChannels(png, info) };

    const Production produced = RequestChannels(png, info, channels);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t pixelCount = size_t(width) * height;
    const size_t rowBytes = size_t(width) * produced.PixelBytes();
    if (png_get_rowbytes(png, info) != rowBytes)
        return false;

    const bool converted = produced.Channels != channels;
    blocks.Pixels = static_cast<uint8_t*>(LibraryAllocate(pixelCount * size_t(channels), PlainAlignment));
    blocks.Rows = static_cast<png_bytep*>(LibraryAllocate(height * sizeof(png_bytep), PlainAlignment));
    if (converted)
        blocks.Unconverted = static_cast<uint8_t*>(LibraryAllocate(height * rowBytes, PlainAlignment));
    uint8_t* target = converted ? blocks.Unconverted : blocks.Pixels;
    if (!blocks.Pixels || !blocks.Rows || !target)
        return false;
    for (png_uint_32 y = 0; y < height; ++y)
        blocks.Rows[y] = target + size_t(y) * rowBytes;
    // Every row is complete when this returns: missing or damaged data
    // escapes.
    png_read_image(png, blocks.Rows);
    if (produced.WideSamples)
        WideRgbToLuma(blocks.Unconverted, blocks.Pixels, pixelCount);
    else if (converted)
        ConvertChannels(blocks.Unconverted, produced.Channels, blocks.Pixels, channels, pixelCount);
    return true;
}

uint32_t ReadBigEndian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

bool IsPng(const uint8_t* data, uint32_t size)
{
    return data && size >= sizeof(Signature) && std::memcmp(data, Signature, sizeof(Signature)) == 0;
}

// Only the header chunk, as a quick look should: the rest of the file is
// checked when it is decoded.
bool ReadInfo(const uint8_t* data, uint32_t size, ImageDimensions& dimensions)
{
    constexpr uint8_t HeaderChunk[8] = { 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    constexpr uint32_t HeaderEnd = 8 + 8 + 13;
    if (!IsPng(data, size) || size < HeaderEnd || std::memcmp(data + 8, HeaderChunk, sizeof(HeaderChunk)) != 0)
        return false;
    const uint8_t* fields = data + 16;
    const uint32_t width = ReadBigEndian(fields);
    const uint32_t height = ReadBigEndian(fields + 4);
    const uint8_t depth = fields[8];
    const uint8_t colourType = fields[9];
    if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX || depth == 0 || depth > 16 ||
        (depth & (depth - 1)) != 0)
        return false;
    static constexpr int ChannelsOfType[7] = { 1, 0, 3, 3, 2, 0, 4 };
    if (colourType > 6 || ChannelsOfType[colourType] == 0)
        return false;
    dimensions = ImageDimensions{ int(width), int(height), ChannelsOfType[colourType] };
    return true;
}

uint8_t* Decode(const uint8_t* data, uint32_t size, int channels, ImageDimensions& dimensions)
{
    const Reader reader(data, size);
    if (!reader.IsValid())
        return nullptr;
    DecodeBlocks blocks;
    if (!DecodeInto(reader, channels, dimensions, blocks))
        return nullptr;
    uint8_t* pixels = blocks.Pixels;
    blocks.Pixels = nullptr;
    return pixels;
}

} // namespace mirzel::PngDecoder
