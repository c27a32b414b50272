#include "image/StbImage.h"

#include "image/PixelOperations.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/ImageCodec.h>

#include <csetjmp>
#include <cstddef>
#include <cstring>

namespace mirzel::StbImage {

// stb leaves pixels it does not reach (data that runs out early, a
// decoder that skips a region) as the block held them: every block starts
// zeroed, so nothing of the heap's previous contents reaches the caller.
static void* StbAllocate(size_t size)
{
    IAllocator* allocator = GetLibraryAllocator();
    void* block = allocator ? allocator->Allocate(size) : nullptr;
    if (block)
        std::memset(block, 0, size);
    return block;
}

static void* StbReallocate(void* pointer, size_t size)
{
    IAllocator* allocator = GetLibraryAllocator();
    return allocator ? allocator->Reallocate(pointer, size) : nullptr;
}

static void StbFree(void* pointer)
{
    IAllocator* allocator = GetLibraryAllocator();
    if (allocator && pointer)
        allocator->Free(pointer);
}

// The image writer assumes its allocations succeed: it asserts, then goes on
// with the buffer it could not grow, and leaks blocks on some failure paths.
// Its blocks live only during one Write call, so they are kept on a
// per-thread list; a failed assertion escapes back to the call, which then
// frees whatever is left.
struct WriteBlock {
    WriteBlock* Previous;
    WriteBlock* Next;
};
// Keeps the blocks handed to the writer 16-byte aligned like the host's.
static_assert(sizeof(WriteBlock) == 16);

struct WriteScope {
    std::jmp_buf Escape;
    WriteBlock* Blocks = nullptr;
};

static thread_local WriteScope* t_WriteScope = nullptr;

static void Link(WriteBlock* block)
{
    WriteScope& scope = *t_WriteScope;
    block->Previous = nullptr;
    block->Next = scope.Blocks;
    if (scope.Blocks)
        scope.Blocks->Previous = block;
    scope.Blocks = block;
}

static void Unlink(WriteBlock* block)
{
    WriteScope& scope = *t_WriteScope;
    if (block->Previous)
        block->Previous->Next = block->Next;
    else
        scope.Blocks = block->Next;
    if (block->Next)
        block->Next->Previous = block->Previous;
}

static void* WriteAllocate(size_t size)
{
    auto* block = static_cast<WriteBlock*>(StbAllocate(sizeof(WriteBlock) + size));
    if (!block)
        return nullptr;
    Link(block);
    return block + 1;
}

static void* WriteReallocate(void* pointer, size_t size)
{
    if (!pointer)
        return WriteAllocate(size);
    WriteBlock* block = static_cast<WriteBlock*>(pointer) - 1;
    Unlink(block);
    auto* grown = static_cast<WriteBlock*>(StbReallocate(block, sizeof(WriteBlock) + size));
    if (!grown) {
        Link(block);
        return nullptr;
    }
    Link(grown);
    return grown + 1;
}

static void WriteFree(void* pointer)
{
    if (!pointer)
        return;
    WriteBlock* block = static_cast<WriteBlock*>(pointer) - 1;
    Unlink(block);
    StbFree(block);
}

[[noreturn]] static void WriteFailed()
{
    std::longjmp(t_WriteScope->Escape, 1);
}

} // namespace mirzel::StbImage

// Only memory in and out; stb's symbols stay inside this file. PNG and JPEG
// have decoders of their own (PngDecoder, JpegDecoder), and binary PNM
// headers are read before stb sees them (PnmFile). stb's own size ceiling
// stays above the library's limits, which are checked, with their message,
// before any decoding.
#define STBI_NO_STDIO
#define STBI_NO_PNG
#define STBI_NO_JPEG
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_WRITE_STATIC
#define STBI_MALLOC(size) ::mirzel::StbImage::StbAllocate(size)
#define STBI_REALLOC(pointer, size) ::mirzel::StbImage::StbReallocate(pointer, size)
#define STBI_FREE(pointer) ::mirzel::StbImage::StbFree(pointer)
#define STBIW_MALLOC(size) ::mirzel::StbImage::WriteAllocate(size)
#define STBIW_REALLOC(pointer, size) ::mirzel::StbImage::WriteReallocate(pointer, size)
#define STBIW_FREE(pointer) ::mirzel::StbImage::WriteFree(pointer)
#define STBIW_ASSERT(condition) ((condition) ? void(0) : ::mirzel::StbImage::WriteFailed())

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace mirzel::StbImage {

// The memory entry points, with the reader's state fully initialised: stb
// leaves the fields for callback input unset when reading from memory.
static stbi__context MemoryContext(const uint8_t* data, int size)
{
    stbi__context context{};
    stbi__start_mem(&context, data, size);
    return context;
}

bool ReadInfo(const uint8_t* data, int size, Dimensions& dimensions)
{
    stbi__context context = MemoryContext(data, size);
    return stbi__info_main(&context, &dimensions.Width, &dimensions.Height, &dimensions.Channels) != 0;
}

bool ReadHdrHeader(const uint8_t* data, int size, Dimensions& dimensions, size_t& dataOffset)
{
    stbi__context context = MemoryContext(data, size);
    if (!stbi__hdr_info(&context, &dimensions.Width, &dimensions.Height, &dimensions.Channels))
        return false;
    // The header's reader stops after the line with the dimensions, where
    // the decoder's stops too.
    dataOffset = size_t(context.img_buffer - context.img_buffer_original);
    return true;
}

// stb reads a byte past the end of memory as zero and goes on. As a file
// reader it asks its callbacks for more once its buffer is used up; these
// callbacks sit behind the last byte of memory, so a call means the data ran
// out. stb's format tests read no further than the magic Detect matched.
static int ReadPastTheEnd(void* ranOut, char*, int)
{
    *static_cast<bool*>(ranOut) = true;
    return 0;
}

static void SkipPastTheEnd(void*, int) { }

static int NothingPastTheEnd(void*)
{
    return 1;
}

static void WatchForTheEnd(stbi__context& context, bool& ranOut)
{
    context.io = stbi_io_callbacks{ReadPastTheEnd, SkipPastTheEnd, NothingPastTheEnd};
    context.io_user_data = &ranOut;
    context.read_from_callbacks = 1;
    context.buflen = sizeof(context.buffer_start);
}

uint8_t* Decode(Format format, const uint8_t* data, int size, int channels, Dimensions& dimensions)
{
    stbi__context context = MemoryContext(data, size);
    // The other formats are checked before decoding (StbInputChecks,
    // PnmFile), or stop at the end themselves (PIC).
    bool ranOut = false;
    if (format == Format::Psd)
        WatchForTheEnd(context, ranOut);
    uint8_t* pixels = stbi__load_and_postprocess_8bit(&context, &dimensions.Width, &dimensions.Height,
                                                      &dimensions.Channels, channels);
    if (pixels && ranOut) {
        StbFree(pixels);
        return nullptr;
    }
    return pixels;
}

Format Detect(const uint8_t* data, int size)
{
    // stb's own order of tests, with the formats that are decoded elsewhere
    // left out.
    stbi__context context = MemoryContext(data, size);
    if (stbi__bmp_test(&context))
        return Format::Bmp;
    if (stbi__gif_test(&context))
        return Format::Gif;
    if (stbi__psd_test(&context))
        return Format::Psd;
    if (stbi__pic_test(&context))
        return Format::Pic;
    if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
        return Format::Pnm;
    if (stbi__hdr_test(&context))
        return Format::Hdr;
    if (stbi__tga_test(&context))
        return Format::Tga;
    return Format::None;
}

void ConvertRgba(const uint8_t* rgba, uint8_t* destination, uint64_t pixelCount, int channels)
{
    ConvertChannels(rgba, 4, destination, channels, pixelCount);
}

// The writers run in frames of their own, never inlined into the one that
// holds the escape point, so none of their locals lives across it.
[[gnu::noinline]] static int WriteJpegUnguarded(WriteFunction write, void* context, int width, int height,
                                                const void* rgba, int quality)
{
    return stbi_write_jpg_to_func(write, context, width, height, 4, rgba, quality);
}

[[gnu::noinline]] static int WritePngUnguarded(WriteFunction write, void* context, int width, int height,
                                               const void* rgba, int rowStride)
{
    return stbi_write_png_to_func(write, context, width, height, 4, rgba, rowStride);
}

// Runs one writer call inside a WriteScope. The writer's frames hold no
// objects with destructors, so escaping over them is sound.
template <class Writer> static bool GuardedWrite(const Writer& writer)
{
    WriteScope scope;
    t_WriteScope = &scope;
    volatile bool written = false;
    if (setjmp(scope.Escape) == 0)
        written = writer() != 0;
    while (scope.Blocks)
        WriteFree(scope.Blocks + 1);
    t_WriteScope = nullptr;
    return written;
}

bool WriteJpeg(WriteFunction write, void* context, int width, int height, const void* rgba, int quality)
{
    return GuardedWrite([&] { return WriteJpegUnguarded(write, context, width, height, rgba, quality); });
}

bool WritePng(WriteFunction write, void* context, int width, int height, const void* rgba, int rowStride)
{
    return GuardedWrite([&] { return WritePngUnguarded(write, context, width, height, rgba, rowStride); });
}

struct GifFrameReader::State {
    stbi__context Context;
    stbi__gif Gif;
    Step Finished; // End or Error once reached; Frame while going on
};

GifFrameReader::GifFrameReader(const uint8_t* data, int size)
    : m_State(LibraryNew<State>())
{
    if (m_State) {
        m_State->Finished = Step::Frame;
        stbi__start_mem(&m_State->Context, data, size);
    }
}

GifFrameReader::~GifFrameReader()
{
    if (!m_State)
        return;
    StbFree(m_State->Gif.out);
    StbFree(m_State->Gif.background);
    StbFree(m_State->Gif.history);
    LibraryDelete(m_State);
}

GifFrameReader::Step GifFrameReader::Next()
{
    if (!m_State)
        return Step::Error;
    State& state = *m_State;
    if (state.Finished != Step::Frame)
        return state.Finished;
    // Without a canvas from two frames back, "restore to previous" undoes the
    // last frame to the canvas as it was before that frame was drawn, which is
    // what the format asks for.
    int channels = 0;
    stbi_uc* canvas = stbi__gif_load_next(&state.Context, &state.Gif, &channels, 4, nullptr);
    if (canvas == reinterpret_cast<stbi_uc*>(&state.Context))
        return state.Finished = Step::End;
    if (!canvas)
        return state.Finished = Step::Error;
    return Step::Frame;
}

const uint8_t* GifFrameReader::Canvas() const
{
    return m_State->Gif.out;
}

uint32_t GifFrameReader::Width() const
{
    return static_cast<uint32_t>(m_State->Gif.w);
}

uint32_t GifFrameReader::Height() const
{
    return static_cast<uint32_t>(m_State->Gif.h);
}

uint32_t GifFrameReader::DelayMs() const
{
    return static_cast<uint32_t>(m_State->Gif.delay);
}

} // namespace mirzel::StbImage
