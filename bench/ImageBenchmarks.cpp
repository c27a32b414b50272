#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace mirzel {
namespace {

constexpr uint32_t Width = 2048;
constexpr uint32_t Height = 1536; // 3.1 megapixels

// A photo-like test image: smooth gradients with a little noise, encoded
// once as PNG and as JPEG when the first benchmark runs.
class EncodedImages {
public:
    static EncodedImages& Get()
    {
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
        m_Library = IRenderingLibrary::Initialize(params);
        if (!m_Library)
            std::abort();

        std::vector<uint8_t> rgba(size_t(Width) * Height * 4);
        std::mt19937 random(7);
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x) {
                uint8_t* p = &rgba[(size_t(y) * Width + x) * 4];
                const uint32_t noise = random() % 8;
                p[0] = uint8_t((x * 255 / Width + noise) & 0xFF);
                p[1] = uint8_t((y * 255 / Height + noise) & 0xFF);
                p[2] = uint8_t(((x + y) / 16 + noise) & 0xFF);
                p[3] = 255;
            }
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
        const ImageDecodeResult result = Library::DecodeImageMemory(encoded.data(), uint32_t(encoded.size()), 0, 1,
                                                                    premultiply, info, first, count, &frame,
                                                                    PixelFormat::RGBA8);
        if (result == ImageDecodeResult::Failure) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(frame.Pixels);
        Library::FreeDecodedImage(frame.Pixels);
    }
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

BENCHMARK(DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePngPremultiplied)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
