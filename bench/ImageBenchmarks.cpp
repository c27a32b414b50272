/*
 * Benchmarks the library's decoding of a generated 2048 x 1536 image as PNG and as JPEG, with and
 * without premultiplication. It also times reading a BC7 DDS mip chain next to a plain
 * malloc-and-memcpy of the same bytes. EncodedImages is a lazily built singleton: the first
 * benchmark that calls Get starts the library with a counting allocator and a silent log handler,
 * then builds and encodes the image. The library then stays up until static destruction. Each
 * timed iteration decodes into a fresh frame and frees its pixels, so allocation and release are
 * part of the measured cost.
 */
#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace mirzel {
namespace {

constexpr uint32_t Width = 2048;
// The RGBA buffer built from these is 2048 * 1536 * 4 = 12,582,912 bytes, and Decode reports
// 3,145,728 pixels per iteration from them.
constexpr uint32_t Height = 1536; // 3.1 megapixels

// A photo-like test image: smooth gradients with a little noise, encoded
// once as PNG and as JPEG when the first benchmark runs.
class EncodedImages {
public:
    static EncodedImages& Get()
    {
        // A function-local static is built on the first call and shared by every later one. Its
        // construction aborts the process if the library fails to start or either encoding comes
        // out empty.
        static EncodedImages images;
        return images;
    }

    std::vector<uint8_t> Png;
    std::vector<uint8_t> Jpeg;

private:
    EncodedImages()
    {
        RenderingLibraryParams params;
        params.Allocator = &m_Allocator;
        params.LogLevel = Logging::Error;
        params.LogHandler = &m_Silent;
        // The instance is released only by the destructor at static destruction, so it stays
        // initialized across every benchmark.
        m_Library = IRenderingLibrary::Initialize(params);
        if (!m_Library)
            std::abort();

        std::vector<uint8_t> rgba(size_t(Width) * Height * 4);
        // The fixed seed keeps the image, and with it the encoded sizes, the same on every run.
        std::mt19937 random(7);
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x) {
                uint8_t* p = &rgba[(size_t(y) * Width + x) * 4];
                const uint32_t noise = random() % 8;
                // Each channel is a ramp plus 0..7 of noise, wrapped to a byte. At x = 1024, red
                // is 1024 * 255 / 2048 = 127 before noise. The blue ramp, (x + y) / 16, passes 255
                // and wraps through the & 0xFF.
                p[0] = uint8_t((x * 255 / Width + noise) & 0xFF);
                p[1] = uint8_t((y * 255 / Height + noise) & 0xFF);
                p[2] = uint8_t(((x + y) / 16 + noise) & 0xFF);
                p[3] = 255;
            }
        // Take copies each encoded buffer into a vector and frees the library's allocation, so the
        // vectors own their bytes.
        Png = Take(Library::EncodeRGBAImageMemoryToPNG(rgba.data(), Width, Height));
        Jpeg = Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), Width, Height, 90));
        if (Png.empty() || Jpeg.empty())
            std::abort();
    }

    ~EncodedImages() { m_Library->Uninitialize(); }

    static std::vector<uint8_t> Take(ImageEncodedResult encoded)
    {
        const auto* bytes = static_cast<const uint8_t*>(encoded.Data);
        std::vector<uint8_t> copy(bytes, bytes + encoded.Size);
        Library::FreeEncodedImage(encoded.Data);
        return copy;
    }

    class SilentLog final : public Logging::ILogHandler {
    public:
        void WriteLog(int, const char*, size_t) override {}
    };

    testing::CountingAllocator m_Allocator;
    SilentLog m_Silent;
    IRenderingLibrary* m_Library = nullptr;
};

void Decode(benchmark::State& state, const std::vector<uint8_t>& encoded, bool premultiply)
{
    for (auto _ : state) {
        ImageInfo info;
        uint32_t first = 0, count = 0;
        FrameResult frame;
        // Of the outputs, only frame.Pixels is used afterwards. It is freed every iteration, so
        // memory does not grow over the run.
        const ImageDecodeResult result = Library::DecodeImageMemory(encoded.data(), uint32_t(encoded.size()), 0, 1,
                                                                    premultiply, info, first, count, &frame,
                                                                    PixelFormat::RGBA8);
        // Only Failure stops the run; any other result counts as a decoded image.
        if (result == ImageDecodeResult::Failure) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(frame.Pixels);
        Library::FreeDecodedImage(frame.Pixels);
    }
    // Items are pixels and bytes are the encoded input size, so the rates read as pixels and
    // compressed bytes per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * Width * Height);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(encoded.size()));
}

void DecodePng(benchmark::State& state)
{
    Decode(state, EncodedImages::Get().Png, false);
}

void DecodeJpeg(benchmark::State& state)
{
    Decode(state, EncodedImages::Get().Jpeg, false);
}

void DecodePngPremultiplied(benchmark::State& state)
{
    Decode(state, EncodedImages::Get().Png, true);
}

// A 2048 x 2048 BC7 DDS (DX10 header) with its full mip chain: the reader
// checks the header and copies the chain; the copy alone is the goal's base.
std::vector<uint8_t> Bc7Dds()
{
    // Twelve levels halve the side from 2048 down to 1.
    constexpr uint32_t Side = 2048, Levels = 12;
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < Levels; ++level) {
        // Each level stores blocks of 16 bytes, with at least one block even when the side is
        // below 4. Level 0 has 512 * 512 blocks = 4,194,304 bytes, and levels 10 and 11 (sides 2
        // and 1) have one block each. The whole chain totals 5,592,432 bytes.
        const uint32_t blocks = std::max(1u, (Side >> level) / 4);
        bytes += uint64_t(blocks) * blocks * 16;
    }
    // Every byte, payload included, starts as 0x5A. The first 148 bytes are the header that the
    // fields below fill in, and the mip chain follows it.
    std::vector<uint8_t> file(148 + bytes, 0x5A);
    const auto put = [&file](size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x21007);
    put(12, Side);
    put(16, Side);
    put(28, Levels);
    put(76, 32);
    put(80, 4);
    std::memcpy(&file[84], "DX10", 4);
    put(128, 98); // BC7_UNORM
    put(132, 3);  // 2D
    put(140, 1);
    return file;
}

void ReadBc7DdsWithMips(benchmark::State& state)
{
    // Called only so that the library is initialized before the first read.
    EncodedImages::Get(); // the library
    const std::vector<uint8_t> file = Bc7Dds();
    for (auto _ : state) {
        ImageInfo info;
        uint32_t first = 0, count = 0;
        FrameResult frame;
        if (Library::DecodeImageMemory(file.data(), uint32_t(file.size()), 0, 1, false, info, first, count, &frame,
                                       PixelFormat::RGBA8) == ImageDecodeResult::Failure) {
            state.SkipWithError("reading failed");
            break;
        }
        benchmark::DoNotOptimize(frame.Pixels);
        Library::FreeDecodedImage(frame.Pixels);
    }
    // Bytes count only the mip chain, not the 148-byte header, so the rate lines up with
    // CopyBc7ChainWithMemcpy.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size() - 148));
}

// The same bytes into a fresh block of the same allocator's kind.
void CopyBc7ChainWithMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t> file = Bc7Dds();
    const size_t bytes = file.size() - 148;
    for (auto _ : state) {
        // The block is allocated and freed inside the loop, just as the decoded frame is allocated
        // and freed on each read above.
        void* block = std::malloc(bytes);
        std::memcpy(block, file.data() + 148, bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The DDS runs report in microseconds and the image decodes in milliseconds.
BENCHMARK(ReadBc7DdsWithMips)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyBc7ChainWithMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePngPremultiplied)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
