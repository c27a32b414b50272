/*
 * Compares three ways of decoding a generated 4000 x 3000 photo to RGBA: the library's
 * DecodeImageMemory, libpng or libjpeg-turbo called directly with malloc, and
 * bench::DecodeWithStb. PhotoFiles encodes the image once, on the first Get, with libpng's
 * simplified writer and libjpeg-turbo's compressor, and every benchmark decodes those same bytes.
 * DecodeWithLibrary starts and shuts down its own library instance around the timed loop, using a
 * malloc allocator and a silent log. The direct decoders return malloc'd pixels, which
 * DecodeDirectly frees on every iteration.
 */
#include "BenchAllocator.h"
#include "StbReferenceDecoding.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// Decoding a 4000 x 3000 photo to RGBA: the library's entry point against
// libpng and libjpeg-turbo called directly with the C heap, and against stb's
// decoders, which the library used before.
namespace mirzel {
namespace {

constexpr uint32_t Width = 4000;
// The RGB source is 4000 * 3000 * 3 = 36,000,000 bytes, and each RGBA output is 48,000,000 bytes.
constexpr uint32_t Height = 3000;

// Smooth gradients with a little noise, opaque RGB, encoded once by libpng
// (zlib's default level) and libjpeg-turbo (quality 90, colour subsampled).
class PhotoFiles {
public:
    static const PhotoFiles& Get()
    {
        // This const static is built once on first use and only read afterwards. The constructor
        // aborts if either encoding comes out empty.
        static const PhotoFiles files;
        return files;
    }

    std::vector<uint8_t> Png;
    std::vector<uint8_t> Jpeg;

private:
    PhotoFiles()
    {
        std::vector<uint8_t> rgb(size_t(Width) * Height * 3);
        // The fixed seed keeps the photo, and so each encoded file, identical between runs.
        std::mt19937 random(7);
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x) {
                uint8_t* p = &rgb[(size_t(y) * Width + x) * 3];
                const uint32_t noise = random() % 8;
                // Each channel is a ramp plus 0..7 of noise. x * 255 peaks at 3999 * 255 =
                // 1,019,745, well inside uint32_t, and the & 0xFF wraps the blue ramp.
                p[0] = uint8_t((x * 255 / Width + noise) & 0xFF);
                p[1] = uint8_t((y * 255 / Height + noise) & 0xFF);
                p[2] = uint8_t(((x + y) / 16 + noise) & 0xFF);
            }
        EncodePng(rgb);
        EncodeJpeg(rgb);
        if (Png.empty() || Jpeg.empty())
            std::abort();
    }

    void EncodePng(const std::vector<uint8_t>& rgb)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = Width;
        image.height = Height;
        image.format = PNG_FORMAT_RGB;
        png_alloc_size_t size = 0;
        // With a null buffer, libpng only reports the needed size in size; the second call then
        // writes into the vector sized to it. A row stride of 0 lets libpng derive the stride from
        // the width and format.
        if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
            return;
        Png.resize(size);
        // If the write fails, the vector is cleared so that the constructor's emptiness check
        // aborts.
        if (!png_image_write_to_memory(&image, Png.data(), &size, 0, rgb.data(), 0, nullptr))
            Png.clear();
    }

    void EncodeJpeg(const std::vector<uint8_t>& rgb)
    {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // libjpeg-turbo allocates and grows buffer itself and reports its length in size. The
        // buffer is released with std::free once its bytes have been copied.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = Width;
        info.image_height = Height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        // TRUE limits the scaled quantization tables to the baseline range. Calling
        // jpeg_set_defaults first leaves the default chroma subsampling in place.
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        // One row is fed per call, and next_scanline advances as each row is consumed. The
        // const_cast is needed only because JSAMPROW is non-const.
        while (info.next_scanline < Height) {
            JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(info.next_scanline) * Width * 3]);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        // The bytes are copied before the buffer is freed, because jpeg_destroy_compress releases
        // libjpeg's state but not this destination buffer.
        Jpeg.assign(buffer, buffer + size);
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

class SilentLog final : public Logging::ILogHandler {
public:
    void WriteLog(int, const char*, size_t) override { }
};

void DecodeWithLibrary(benchmark::State& state, const std::vector<uint8_t>& encoded)
{
    // The library is set up outside the timed loop, so only the decodes are timed.
    bench::MallocAllocator allocator;
    SilentLog log;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &log;
    params.LogLevel = Logging::Error;
    // A failed start skips this benchmark instead of aborting, so the other benchmarks still run.
    IRenderingLibrary* library = IRenderingLibrary::Initialize(params);
    if (!library) {
        state.SkipWithError("the library did not start");
        return;
    }
    for (auto _ : state) {
        ImageInfo info;
        uint32_t first = 0, count = 0;
        FrameResult frame;
        if (Library::DecodeImageMemory(encoded.data(), uint32_t(encoded.size()), 0, 1, false, info, first, count,
                                       &frame, PixelFormat::RGBA8) == ImageDecodeResult::Failure) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(frame.Pixels);
        Library::FreeDecodedImage(frame.Pixels);
    }
    // This also runs after a break, so a failed decode still shuts the library down.
    library->Uninitialize();
}

// libpng as its manual reads a file to RGBA.
void* DecodePngDirectly(const std::vector<uint8_t>& encoded)
{
    struct Source {
        const uint8_t* Data;
        size_t Left;
    } source{ encoded.data(), encoded.size() };
    // With null error functions, libpng's errors longjmp back to the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    // setjmp returns nonzero when libpng reports an error, including the read callback's
    // truncation. If that happens before allocation, pixels and rows are still null, and
    // std::free(nullptr) does nothing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(pixels);
        std::free(rows);
        return nullptr;
    }
    // The lambda captures nothing, so it converts to libpng's read function pointer. It hands out
    // the encoded bytes in order, advancing source.
    png_set_read_fn(png, &source, [](png_structp reader, png_bytep out, size_t length) {
        auto* from = static_cast<Source*>(png_get_io_ptr(reader));
        if (length > from->Left)
            png_error(reader, "truncated");
        std::copy(from->Data, from->Data + length, out);
        from->Data += length;
        from->Left -= length;
    });
    png_read_info(png, info);
    // These transforms turn any PNG into 8-bit RGBA: 16-bit samples are cut to 8, palette and
    // low-bit gray are expanded, gray becomes RGB, and an opaque 0xFF alpha is added where none
    // exists. png_read_update_info applies them, so the width and height read next describe the
    // output.
    png_set_strip_16(png);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The output has four bytes per pixel after the transforms: 48,000,000 bytes for this photo.
    pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4));
    rows = static_cast<png_bytep*>(std::malloc(height * sizeof(png_bytep)));
    // The row pointers index one contiguous block, so png_read_image, with interlace handling on,
    // fills the whole image in one call.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * width * 4;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return pixels;
}

// libjpeg-turbo as its manual reads a file to RGBA.
void* DecodeJpegDirectly(const std::vector<uint8_t>& encoded)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, encoded.data(), encoded.size());
    jpeg_read_header(&info, TRUE);
    // JCS_EXT_RGBA is libjpeg-turbo's extension that writes four bytes per pixel with opaque
    // alpha. It must be set between jpeg_read_header and jpeg_start_decompress, which computes the
    // output size.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(info.output_width) * info.output_height * 4));
    // jpeg_read_scanlines advances output_scanline, which ends the loop after the last row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// The decoder is a template argument, so each instantiation calls its decoder directly. Both
// decoders return malloc'd pixels, hence std::free.
template <void* (*Decode)(const std::vector<uint8_t>&)>
void DecodeDirectly(benchmark::State& state, const std::vector<uint8_t>& encoded)
{
    for (auto _ : state) {
        void* pixels = Decode(encoded);
        if (!pixels) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

void DecodeWithStb(benchmark::State& state, const std::vector<uint8_t>& encoded)
{
    // A negative return is treated as failure and ends the run.
    for (auto _ : state)
        if (bench::DecodeWithStb(encoded.data(), encoded.size()) < 0) {
            state.SkipWithError("decoding failed");
            break;
        }
}

void PhotoPngLibrary(benchmark::State& state)
{
    DecodeWithLibrary(state, PhotoFiles::Get().Png);
}

void PhotoPngLibpngDirectly(benchmark::State& state)
{
    DecodeDirectly<DecodePngDirectly>(state, PhotoFiles::Get().Png);
}

void PhotoPngStbBefore(benchmark::State& state)
{
    DecodeWithStb(state, PhotoFiles::Get().Png);
}

void PhotoJpegLibrary(benchmark::State& state)
{
    DecodeWithLibrary(state, PhotoFiles::Get().Jpeg);
}

void PhotoJpegLibjpegTurboDirectly(benchmark::State& state)
{
    DecodeDirectly<DecodeJpegDirectly>(state, PhotoFiles::Get().Jpeg);
}

void PhotoJpegStbBefore(benchmark::State& state)
{
    DecodeWithStb(state, PhotoFiles::Get().Jpeg);
}

// All six benchmarks decode the shared encoded bytes, so the PNG rows and the JPEG rows each
// compare the three paths on identical input.
BENCHMARK(PhotoPngLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoPngLibpngDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoPngStbBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoJpegLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoJpegLibjpegTurboDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoJpegStbBefore)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
