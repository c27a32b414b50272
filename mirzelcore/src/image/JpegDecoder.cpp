#include "image/JpegDecoder.h"

#include "image/PixelOperations.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/ImageCodec.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace mirzel::JpegDecoder {
namespace {

constexpr size_t PlainAlignment = alignof(std::max_align_t);

// Progressive files can repeat scans without end, each one a pass over the
// whole coefficient buffer; real encoders write a dozen or so.
constexpr int MaxScans = 500;

// libjpeg's error manager with the escape point and the warnings that mean
// pixels were invented: the decoder goes on after them with zeros where the
// data ran out or could not be read.
struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Escape;
    bool LostData;
};

[[noreturn]] void Escape(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->Escape, 1);
}

void NoteMessage(j_common_ptr common, int level)
{
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<ErrorManager*>(common->err);
    switch (errors->Base.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        errors->LostData = true;
        break;
    default:
        break;
    }
}

void IgnoreOutput(j_common_ptr) { }

// Called as rows and scans are read: gives up on a file with too many scans,
// or once data was lost, rather than decoding invented rows to the end.
void WatchProgress(j_common_ptr common)
{
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > MaxScans || reinterpret_cast<ErrorManager*>(common->err)->LostData)
        Escape(common);
}

// libjpeg's state for one file in memory; destroying it releases all the
// decoder allocated.
struct Decompressor {
    jpeg_decompress_struct Info;
    ErrorManager Errors;
    jpeg_progress_mgr Progress;
};

// Blocks a decode holds while libjpeg runs, freed by their owner unless
// handed out.
struct DecodeBlocks {
    uint8_t* Pixels = nullptr;
    uint8_t* Row = nullptr;

    ~DecodeBlocks()
    {
        LibraryFree(Pixels, PlainAlignment);
        LibraryFree(Row, PlainAlignment);
    }
};

// libjpeg supplies the standard Huffman tables when a file defines none, as
// motion JPEG frames expect; a still image that leaves them out is damaged.
bool FirstScanTablesDefined(const jpeg_decompress_struct& info)
{
    // Table numbers come from the file and are checked only when a scan starts.
    auto defined = [](auto* const(&tables)[4], int number) { return number >= 0 && number < 4 && tables[number]; };
    for (int i = 0; i < info.comps_in_scan; ++i) {
        const jpeg_component_info& component = *info.cur_comp_info[i];
        if (!defined(info.quant_tbl_ptrs, component.quant_tbl_no))
            return false;
        if (info.arith_code)
            continue;
        if (info.Ss == 0 && info.Ah == 0 && !defined(info.dc_huff_tbl_ptrs, component.dc_tbl_no))
            return false;
        if (info.Se != 0 && !defined(info.ac_huff_tbl_ptrs, component.ac_tbl_no))
            return false;
    }
    return true;
}

ImageDimensions DimensionsOf(const jpeg_decompress_struct& info)
{
    return ImageDimensions{ int(info.image_width), int(info.image_height), info.num_components };
}

// The colour libjpeg is asked for, and the channel count it then writes.
struct OutputSpace {
    J_COLOR_SPACE Space;
    int Channels;
};

OutputSpace ChooseOutput(const jpeg_decompress_struct& info, int channels)
{
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        return { JCS_CMYK, 4 };
    // libjpeg's own colour-to-grey weights differ from the library's.
    if (channels == 1 && info.jpeg_color_space == JCS_RGB)
        return { JCS_EXT_RGB, 3 };
    switch (channels) {
    case 1:
        return { JCS_GRAYSCALE, 1 };
    case 3:
        return { JCS_EXT_RGB, 3 };
    default:
        return { JCS_EXT_RGBA, 4 };
    }
}

// CMYK as Adobe writes it (inverted: 255 is no ink) multiplied out to RGB.
void CmykToRgb(uint8_t* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = row + size_t(x) * 4;
        for (int c = 0; c < 3; ++c) {
            const unsigned t = unsigned(p[c]) * p[3] + 128;
            p[c] = uint8_t((t + (t >> 8)) >> 8);
        }
        p[3] = 255;
    }
}

[[gnu::noinline]] bool ReadHeader(Decompressor& state, ImageDimensions& dimensions)
{
    if (setjmp(state.Errors.Escape))
        return false;
    if (jpeg_read_header(&state.Info, TRUE) != JPEG_HEADER_OK)
        return false;
    dimensions = DimensionsOf(state.Info);
    return true;
}

// Holds the escape point: its frame has only trivially destructible locals
// that are not read after it, so the escape skips nothing.
[[gnu::noinline]] bool DecodeInto(Decompressor& state, int channels, ImageDimensions& dimensions, DecodeBlocks& blocks)
{
    jpeg_decompress_struct& info = state.Info;
    if (setjmp(state.Errors.Escape))
        return false;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    const uint32_t width = info.image_width;
    const uint32_t height = info.image_height;
    if (width == 0 || height == 0 || width > MaxImageDimension || height > MaxImageDimension ||
        !FirstScanTablesDefined(info))
        return false;
    dimensions = DimensionsOf(info);

    const OutputSpace output = ChooseOutput(info, channels);
    info.out_color_space = output.Space;
    jpeg_start_decompress(&info);
    if (info.output_width != width || info.output_height != height || info.output_components != output.Channels)
        return false;

    const size_t stride = size_t(width) * size_t(channels);
    blocks.Pixels = static_cast<uint8_t*>(LibraryAllocate(stride * height, PlainAlignment));
    if (!blocks.Pixels)
        return false;
    if (output.Channels != channels || output.Space == JCS_CMYK) {
        blocks.Row = static_cast<uint8_t*>(LibraryAllocate(size_t(width) * size_t(output.Channels), PlainAlignment));
        if (!blocks.Row)
            return false;
    }
    while (info.output_scanline < height) {
        uint8_t* target = blocks.Pixels + size_t(info.output_scanline) * stride;
        JSAMPROW row = blocks.Row ? blocks.Row : target;
        if (jpeg_read_scanlines(&info, &row, 1) != 1 || state.Errors.LostData)
            return false;
        if (!blocks.Row)
            continue;
        if (output.Space == JCS_CMYK)
            CmykToRgb(blocks.Row, width);
        ConvertChannels(blocks.Row, output.Channels, target, channels, width);
    }
    // What follows the last row (often a missing end marker) cannot change
    // the pixels, so it is not read.
    return !state.Errors.LostData;
}

void Start(Decompressor& state, const uint8_t* data, uint32_t size)
{
    state.Info.err = jpeg_std_error(&state.Errors.Base);
    state.Errors.Base.error_exit = Escape;
    state.Errors.Base.emit_message = NoteMessage;
    state.Errors.Base.output_message = IgnoreOutput;
    state.Errors.LostData = false;
    jpeg_create_decompress(&state.Info);
    state.Progress = jpeg_progress_mgr{};
    state.Progress.progress_monitor = WatchProgress;
    state.Info.progress = &state.Progress;
    jpeg_mem_src(&state.Info, data, size);
}

// Creation allocates, and may escape.
[[gnu::noinline]] bool Create(Decompressor& state, const uint8_t* data, uint32_t size)
{
    if (setjmp(state.Errors.Escape))
        return false;
    Start(state, data, size);
    return true;
}

class Session {
public:
    Session(const uint8_t* data, uint32_t size) { m_Created = Create(m_State, data, size); }
    ~Session() { jpeg_destroy_decompress(&m_State.Info); }
    bool IsValid() const { return m_Created; }
    Decompressor& State() { return m_State; }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    Decompressor m_State{};
    bool m_Created = false;
};

} // namespace

bool IsJpeg(const uint8_t* data, uint32_t size)
{
    return data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

bool ReadInfo(const uint8_t* data, uint32_t size, ImageDimensions& dimensions)
{
    Session session(data, size);
    return session.IsValid() && ReadHeader(session.State(), dimensions);
}

uint8_t* Decode(const uint8_t* data, uint32_t size, int channels, ImageDimensions& dimensions)
{
    Session session(data, size);
    if (!session.IsValid())
        return nullptr;
    DecodeBlocks blocks;
    if (!DecodeInto(session.State(), channels, dimensions, blocks))
        return nullptr;
    uint8_t* pixels = blocks.Pixels;
    blocks.Pixels = nullptr;
    return pixels;
}

} // namespace mirzel::JpegDecoder
