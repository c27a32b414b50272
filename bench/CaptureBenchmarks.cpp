// Frame captures against the work they cannot avoid: writing a capture of
// 200 images and 10,000 commands against PNG-encoding the images alone,
// replaying it against decoding them, and upgrading a version-44 stream of
// 10,000 four-plane image records (each grown to the current layout, its
// images re-pointed) against one copy of the stream; the whole replay of
// that capture too.
#include "BenchAllocator.h"
#include "capture/CapturedBufferAccess.h"
#include "capture/UpgradeCapturedCommands.h"
#include "recording/CommandBufferImpl.h"

#include <mirzel/CaptureBytes.h>
#include <mirzel/CommandBuffer.h>
#include <mirzel/CommandBuffersReplay.h>
#include <mirzel/EngineRenderingLibrary.h>
#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>
#include <mirzel/testing/RecordingBackend.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace mirzel {
namespace {

constexpr uint32_t ImageCount = 200;
constexpr uint32_t ImageSide = 64;
constexpr uint32_t CommandCount = 10000;
constexpr uint32_t YuvaRecords = 10000;
// Each old four-plane record is padded to this many bytes, so the stream is 10,000 × 64 = 640,000
// bytes.
constexpr uint32_t OldYuvaSize = 64;

class SilentLog final : public Logging::ILogHandler {
public:
    // Drops every message, so library logging adds nothing to the timings.
    void WriteLog(int, const char*, size_t) override {}
};

// A library over a recording back end, one scene, and the frame: 200
// images created with pixels, then draws of them and rectangles up to
// 10,000 commands.
struct CaptureBench {
    bench::MallocAllocator Heap;
    SilentLog Log;
    testing::RecordingBackend Backend;
    // Set in the constructor, which aborts if initialization fails, so the benchmarks never see it
    // null.
    IRenderingLibrary* Library = nullptr;
    Scene* SceneObject = nullptr;
    // The 200 RGBA images, each 64 × 64 × 4 = 16,384 bytes, kept so the encode and decode
    // baselines work on the same pixels the frame holds.
    std::vector<std::vector<uint8_t>> Pixels;
    CommandBuffer* Frame = nullptr;

    CaptureBench()
    {
        RenderingLibraryParams params;
        params.Allocator = &Heap;
        params.LogHandler = &Log;
        Library = IRenderingLibrary::Initialize(params);
        if (!Library)
            std::abort();
        // Attaching the back end and creating the scene go through the engine interface, reached
        // by casting the returned library.
        static_cast<IEngineRenderingLibrary*>(Library)->AttachBackend(&Backend);
        SceneObject = static_cast<IEngineRenderingLibrary*>(Library)->CreateScene(nullptr);
        if (!SceneObject)
            std::abort();
        // Smooth ramps with some noise, as page images compress.
        uint32_t seed = 12345;
        Pixels.resize(ImageCount);
        for (uint32_t i = 0; i < ImageCount; ++i) {
            std::vector<uint8_t>& image = Pixels[i];
            image.resize(size_t(ImageSide) * ImageSide * 4);
            for (uint32_t p = 0; p < ImageSide * ImageSide; ++p) {
                // A linear congruential step; only its top bits feed the blue channel.
                seed = seed * 1664525u + 1013904223u;
                // Red ramps across the row and is offset per image, green ramps down the image,
                // blue is noise from 0 to 31 and alpha is opaque; pixel p = 65 of image 3 is
                // column 1, row 1, giving red 7 and green 4.
                image[p * 4 + 0] = uint8_t(p % ImageSide * 4 + i);
                image[p * 4 + 1] = uint8_t(p / ImageSide * 4);
                image[p * 4 + 2] = uint8_t((seed >> 24) & 0x1F);
                image[p * 4 + 3] = 255;
            }
        }
        Frame = Library::CreateBuffer(1u << 20, 0, CommandBuffer::NoOptions);
        if (!Frame)
            std::abort();
        ImageDescription desc;
        desc.Width = desc.Height = desc.ContentWidth = desc.ContentHeight = ImageSide;
        desc.MipLevels = 1;
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < ImageCount; ++i) {
            // Each image takes a new name, kept so the draws below can refer to it.
            ids.push_back(Library::GetImageName().Id);
            Frame->CreateImageWithData(Image{ids.back()}, desc, Pixels[i].data(), uint32_t(Pixels[i].size()), false);
        }
        Paint paint;
        // Counting starts at 200 because the image creations already count as commands, so 9,800
        // draws and fills bring the total to 10,000; odd c draws an image, even c fills a
        // rectangle.
        for (uint32_t c = ImageCount; c < CommandCount; ++c) {
            // Cells sit on a 100-wide grid in steps of 8; c = 201 lands at x 8, y 16 and draws
            // ids[100], since 201 / 2 % 200 = 100.
            const Rect where{float(c % 100) * 8.0f, float(c / 100) * 8.0f, 0, 8, 8};
            if (c % 2)
                Frame->DrawImage(Image{ids[c / 2 % ImageCount]}, Rect{0, 0, 0, float(ImageSide), float(ImageSide)}, where,
                                 paint);
            else
                Frame->FillRect(where, paint);
        }
    }

    ~CaptureBench()
    {
        // Released in reverse order of creation: the frame, then the scene, then the library.
        Frame->Release();
        SceneObject->Destroy();
        Library->Uninitialize();
    }

    std::vector<uint8_t> Capture()
    {
        auto* bytes = static_cast<CaptureBytes*>(SceneObject->CaptureCommandBuffers(&Frame, 1, 0));
        if (!bytes)
            std::abort();
        // The bytes are copied out before the capture object is released, so the returned vector
        // outlives it.
        std::vector<uint8_t> copy(bytes->Data, bytes->Data + bytes->Size);
        bytes->Release();
        return copy;
    }

    void Replay(const std::vector<uint8_t>& bytes)
    {
        auto* replay = static_cast<CommandBuffersReplay*>(SceneObject->ReplayCommandBuffers(bytes.data(), bytes.size()));
        if (!replay)
            std::abort();
        replay->Release();
    }
};

// Built on the first call and shared by every benchmark here, so setup runs once and outside any
// timed loop; it is destroyed at program exit.
CaptureBench& Bench()
{
    static CaptureBench bench;
    return bench;
}

void BM_CaptureFrameOfImages(benchmark::State& state)
{
    CaptureBench& bench = Bench();
    for (auto _ : state) {
        // A new capture each round, released in the same round, so captures do not pile up.
        auto* bytes = static_cast<CaptureBytes*>(bench.SceneObject->CaptureCommandBuffers(&bench.Frame, 1, 0));
        benchmark::DoNotOptimize(bytes->Data);
        bytes->Release();
    }
}
BENCHMARK(BM_CaptureFrameOfImages)->Unit(benchmark::kMillisecond);

void BM_EncodeTheImagesAlone(benchmark::State& state)
{
    CaptureBench& bench = Bench();
    for (auto _ : state) {
        for (const std::vector<uint8_t>& image : bench.Pixels) {
            const ImageEncodedResult png = Library::EncodeRGBAImageMemoryToPNG(image.data(), ImageSide, ImageSide);
            benchmark::DoNotOptimize(png.Data);
            Library::FreeEncodedImage(png.Data);
        }
    }
}
BENCHMARK(BM_EncodeTheImagesAlone)->Unit(benchmark::kMillisecond);

void BM_ReplayFrameOfImages(benchmark::State& state)
{
    CaptureBench& bench = Bench();
    // Captured once before timing; only the replay is measured.
    const std::vector<uint8_t> bytes = bench.Capture();
    uint32_t pngs = 0;
    // Counts each offset holding the PNG chunk tag "IHDR" as a rough count of images stored as
    // PNG; the at + 4 <= size bound keeps the compare inside the buffer.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at)
        pngs += std::memcmp(bytes.data() + at, "IHDR", 4) == 0;
    for (auto _ : state)
        bench.Replay(bytes);
    state.counters["png_images"] = pngs;
    state.counters["capture_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReplayFrameOfImages)->Unit(benchmark::kMillisecond);

void BM_DecodeTheImagesAlone(benchmark::State& state)
{
    CaptureBench& bench = Bench();
    // The images are encoded before timing and copied out, since FreeEncodedImage releases the
    // encoder's block.
    std::vector<std::vector<uint8_t>> encoded;
    for (const std::vector<uint8_t>& image : bench.Pixels) {
        const ImageEncodedResult png = Library::EncodeRGBAImageMemoryToPNG(image.data(), ImageSide, ImageSide);
        const auto* data = static_cast<const uint8_t*>(png.Data);
        encoded.emplace_back(data, data + png.Size);
        Library::FreeEncodedImage(png.Data);
    }
    for (auto _ : state) {
        for (const std::vector<uint8_t>& png : encoded) {
            ImageInfo info{};
            uint32_t first = 0;
            uint32_t decoded = 0;
            FrameResult frame{};
            Library::DecodeImageMemory(png.data(), uint32_t(png.size()), 0, 1, false, info, first, decoded, &frame,
                                       PixelFormat::RGBA8);
            benchmark::DoNotOptimize(frame.Pixels);
            // Each decoded frame is freed within the loop, so memory does not grow across rounds.
            Library::FreeDecodedImage(frame.Pixels);
        }
    }
}
BENCHMARK(BM_DecodeTheImagesAlone)->Unit(benchmark::kMillisecond);

template <class T>
void Put(std::vector<uint8_t>& out, T value)
{
    // Appends the raw bytes of value in host byte order; a Put<uint32_t> on a 5-byte vector leaves
    // it at 9 bytes.
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// The stream of 10,000 version-44 four-plane records, each drawing image 1.
std::vector<uint8_t> OlderYuvaStream()
{
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < YuvaRecords; ++i) {
        const size_t start = stream.size();
        Put<uint8_t>(stream, 36);
        stream.resize(stream.size() + 3);
        Put<int32_t>(stream, 0);
        Put<uint32_t>(stream, 0);
        Put<uint32_t>(stream, 1);
        Put<uint32_t>(stream, 0);
        Put<int32_t>(stream, 1);
        // The written fields take 24 bytes, so resizing to start + 64 zero-fills the last 40.
        stream.resize(start + OldYuvaSize);
    }
    return stream;
}

// A version-44 capture of one root buffer holding `stream` and two 2 x 2
// one-byte images, laid out as that writer did.
std::vector<uint8_t> OlderCapture(const std::vector<uint8_t>& stream)
{
    // The header takes 129 bytes, so the buffer descriptor starts there; paths lies just past the
    // header, the 260-byte descriptor and the stream, where the images go, e.g. 129 + 260 +
    // 640,000 = 640,389.
    const uint64_t buffers = 129;
    const uint64_t paths = buffers + 260 + stream.size();
    std::vector<uint8_t> images;
    for (uint32_t i = 0; i < 2; ++i) {
        ImageDescription desc;
        desc.Width = desc.Height = desc.ContentWidth = desc.ContentHeight = 2;
        desc.Format = 3;
        desc.MipLevels = 1;
        desc.Value36 = 2;
        desc.Value56 = 1;
        const size_t at = images.size();
        images.resize(at + sizeof(desc));
        std::memcpy(images.data() + at, &desc, sizeof(desc));
        Put<uint64_t>(images, 4);
        Put<uint32_t>(images, 0);
        // Each image record is its description, a 64-bit 4 matching the 2 × 2 one-byte pixels, a
        // zero 32-bit value, then those four pixel bytes.
        Put<uint32_t>(images, 0x03020100u);
    }
    const uint64_t textAt = paths + images.size();
    std::vector<uint8_t> file = {'R', 'E', 'N', 'D', 44};
    for (uint32_t value : {1u, 64u, 48u})
        Put(file, value);
    // The first section's count 2 at paths matches the two images appended there, and the fourth's
    // count 1 at 129 matches the single buffer descriptor written just after the header; the last
    // points at the file's end.
    const std::pair<uint32_t, uint64_t> sections[] = {{2, paths},  {0, paths}, {0, 0},     {1, buffers}, {0, paths},
                                                      {0, paths}, {0, paths}, {0, paths}, {0, textAt}};
    for (const auto& [count, at] : sections) {
        Put(file, count);
        // Put writes the 4-byte count and the 8-byte offset with no padding, so each section takes
        // 12 bytes.
        Put(file, at);
    }
    Put<uint32_t>(file, 0);
    // The 5 magic and version bytes, 12 bytes for the three values, 9 × 12 = 108 for the sections
    // and a final 4 make 129; any layout slip aborts instead of handing the replay a bad file.
    if (file.size() != 129)
        std::abort();
    const size_t descriptor = file.size();
    Put<uint64_t>(file, stream.size());
    Put<uint64_t>(file, stream.size());
    Put<uint64_t>(file, YuvaRecords);
    file.resize(file.size() + 16);
    Put<int32_t>(file, -1);
    file.resize(file.size() + 60);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (float value : identity)
        Put(file, value);
    Put(file, 1.0f);
    file.resize(file.size() + 56);
    Put(file, 1.0f);
    file.resize(file.size() + 28);
    // 24 + 16 + 4 + 60 + 64 + 4 + 56 + 4 + 28 = 260, the descriptor size already built into paths.
    if (file.size() - descriptor != 260)
        std::abort();
    file.insert(file.end(), stream.begin(), stream.end());
    // The stream must come before the images, because the images are expected at paths.
    file.insert(file.end(), images.begin(), images.end());
    return file;
}

void BM_ReplayUpgradingFourPlaneRecords(benchmark::State& state)
{
    CaptureBench& bench = Bench();
    // Built once outside timing; each round replays the whole old capture, upgrade included.
    const std::vector<uint8_t> file = OlderCapture(OlderYuvaStream());
    for (auto _ : state)
        bench.Replay(file);
}
BENCHMARK(BM_ReplayUpgradingFourPlaneRecords)->Unit(benchmark::kMicrosecond);

// Each round gives `step` a fresh buffer whose storage is made as the replay
// makes it for a version-44 stream (its capacity and room; the stream
// restored into it when `restored`, else left zero) and times `step` alone.
template <class Step>
void TimeOnFreshBuffers(benchmark::State& state, const std::vector<uint8_t>& stream, bool restored, Step step)
{
    // The storage holds the stream, 16 more bytes and the room UpgradeRoom reports for growing a
    // version-44 stream of this size.
    const uint64_t capacity = stream.size() + 16 + UpgradeRoom(44, stream.size());
    for (auto _ : state) {
        // Making, restoring and releasing the buffer all run with the clock paused, so only step
        // is timed.
        state.PauseTiming();
        CommandBufferImpl* buffer =
            NewCommandBuffer(capacity, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, -1);
        if (!buffer || !CapturedBufferAccess::RestoreStream(*buffer, stream.data(), stream.size(),
                                                            restored ? stream.size() : 0, restored ? YuvaRecords : 0))
            std::abort();
        state.ResumeTiming();
        step(*buffer);
        // Marking the stream as used and clobbering memory keep the compiler from dropping the
        // writes that step made.
        benchmark::DoNotOptimize(CapturedBufferAccess::Stream(*buffer).Data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        buffer->Release();
        state.ResumeTiming();
    }
}

// The upgrade alone, of the stream restored as the replay restores it.
void BM_UpgradeFourPlaneRecords(benchmark::State& state)
{
    // Called only so the shared library exists before any buffer is made.
    Bench();
    const std::vector<uint8_t> stream = OlderYuvaStream();
    // The two captured images are re-pointed to ids 7 and 8 through these tables.
    const uint32_t imageIds[2] = {7, 8};
    CapturedTables tables;
    tables.ImageIds = imageIds;
    tables.ImageCount = 2;
    pyq::dyn_array_vector<SublayerPlacement, LibraryMemory> placements;
    TimeOnFreshBuffers(state, stream, true, [&](CommandBufferImpl& buffer) {
        // Any result other than Done aborts, so a failing upgrade can never pass as a fast one.
        if (UpgradeCapturedCommands(buffer, 44, tables, placements) != UpgradeResult::Done)
            std::abort();
    });
}
BENCHMARK(BM_UpgradeFourPlaneRecords)->Unit(benchmark::kMicrosecond);

// One copy of the same stream into storage made the same way.
void BM_CopyTheFourPlaneStreamOnce(benchmark::State& state)
{
    Bench();
    const std::vector<uint8_t> stream = OlderYuvaStream();
    TimeOnFreshBuffers(state, stream, false, [&](CommandBufferImpl& buffer) {
        // Copies the whole stream into zeroed storage, the baseline the upgrade is measured
        // against.
        std::memcpy(CapturedBufferAccess::Stream(buffer).Data(), stream.data(), stream.size());
    });
}
BENCHMARK(BM_CopyTheFourPlaneStreamOnce)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirzel
