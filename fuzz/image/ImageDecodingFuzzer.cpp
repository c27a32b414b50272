#include "support/FuzzSupport.h"

#include <mirzel/Allocator.h>
#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Feeds each input to GetImageInfo and to DecodeImageMemory with every
// required format, then reads every byte of every frame handed out, so that a
// block shorter than the image it claims to hold is caught.
namespace {

using namespace mirzel;
using fuzzing::HeapAllocator;
using fuzzing::SilentLog;

// The library lives for the whole run.
void StartLibrary()
{
    static HeapAllocator allocator;
    static SilentLog log;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &log;
    params.LogLevel = Logging::Error;
    static IRenderingLibrary* const library = IRenderingLibrary::Initialize(params);
    if (!library)
        std::abort();
}

constexpr uint64_t LargestDecodedPixels = uint64_t(1) << 20;

size_t BytesPerPixel(PixelFormat format)
{
    return format == PixelFormat::RGBA8 ? 4 : format == PixelFormat::RGB8 ? 3 : 1;
}

void Decode(const uint8_t* data, uint32_t size, uint32_t firstFrame, bool premultiply, PixelFormat required)
{
    constexpr uint32_t FrameCount = 2;
    FrameResult frames[FrameCount];
    ImageInfo info;
    uint32_t firstFrameOut = 0, framesDecoded = 0;
    const ImageDecodeResult result = Library::DecodeImageMemory(data, size, firstFrame, FrameCount, premultiply, info,
                                                                firstFrameOut, framesDecoded, frames, required);
    if (result == ImageDecodeResult::Failure && framesDecoded != 0)
        std::abort();
    if (framesDecoded > FrameCount)
        std::abort();
    const size_t frameBytes = size_t(uint32_t(info.Width)) * info.Height * BytesPerPixel(required);
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < framesDecoded; ++i) {
        const auto* pixels = static_cast<const uint8_t*>(frames[i].Pixels);
        if (!pixels)
            std::abort();
        // Containers hand out their own data, whose size the pixel format
        // does not give as simply.
        if (info.Format == required) {
            uint8_t sum = 0;
            for (size_t at = 0; at < frameBytes; ++at)
                sum = uint8_t(sum + pixels[at]);
            sink = sink + sum;
        }
        Library::FreeDecodedImage(frames[i].Pixels);
    }
    for (uint32_t i = framesDecoded; i < FrameCount; ++i)
        if (frames[i].Pixels)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartLibrary();
    if (size > UINT32_MAX)
        return 0;
    const auto length = static_cast<uint32_t>(size);
    // Images past a megapixel are decoded no further than their header: a
    // few bytes can declare one of the largest sides the library accepts, and
    // stb's HDR conversion alone then runs for a minute under the sanitizers,
    // which would read as a hang. The unit tests cover the largest sizes.
    ImageInfo info;
    if (Library::GetImageInfo(data, length, info) == ImageDecodeResult::Success &&
        uint64_t(uint32_t(info.Width)) * info.Height > LargestDecodedPixels)
        return 0;
    Decode(data, length, 0, true, PixelFormat::RGBA8);
    Decode(data, length, 1, false, PixelFormat::RGB8);
    Decode(data, length, 0, false, PixelFormat::R8);
    return 0;
}
