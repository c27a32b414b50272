/*
 * Starts the rendering library once per process, then runs each input through GetImageInfo and a
 * one-frame RGBA8 decode. When a frame comes back, it sums every byte ImpliedBytes derives from
 * the decoded info, then frees the frame.
 */
#include "support/FuzzSupport.h"

#include <mirzel/Allocator.h>
#include <mirzel/ImageCodec.h>
#include <mirzel/PixelFormat.h>
#include <mirzel/RenderingLibrary.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Feeds compressed-container files to DecodeImageMemory and GetImageInfo and
// reads every byte the returned information implies (every mip level in its
// format), so that a reader handing out a block shorter than the image it
// describes is caught.
namespace {

using namespace mirzel;
using fuzzing::HeapAllocator;
using fuzzing::SilentLog;

void StartLibrary()
{
    static HeapAllocator allocator;
    static SilentLog log;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &log;
    params.LogLevel = Logging::Error;
    // Being a static local, Initialize runs only on the first call; later calls just recheck the
    // kept pointer.
    static IRenderingLibrary* const library = IRenderingLibrary::Initialize(params);
    if (!library)
        std::abort();
}

uint64_t ImpliedBytes(const ImageInfo& info)
{
    uint64_t total = 0;
    const auto width = uint32_t(info.Width);
    // The level < 32 bound keeps the shifts below the width of uint32_t. Sides that reach zero are
    // clamped to 1, so for width 10, level 3 gives 1 and level 4 gives 0, which becomes 1.
    for (uint32_t level = 0; level < info.MipLevelCount && level < 32; ++level) {
        const uint32_t w = width >> level, h = info.Height >> level;
        total += ComputeSurfaceByteSize(w > 1 ? w : 1, h > 1 ? h : 1, uint32_t(info.Format));
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartLibrary();
    // Lengths go to the library as uint32_t, so larger inputs would be cut short.
    if (size > UINT32_MAX)
        return 0;
    const auto length = static_cast<uint32_t>(size);
    ImageInfo header;
    Library::GetImageInfo(data, length, header);

    FrameResult frame;
    ImageInfo info;
    uint32_t firstOut = 0, decoded = 0;
    const ImageDecodeResult result =
        Library::DecodeImageMemory(data, length, 0, 1, false, info, firstOut, decoded, &frame, PixelFormat::RGBA8);
    // A failed decode must report no decoded frame.
    if (result == ImageDecodeResult::Failure && decoded != 0)
        std::abort();
    if (decoded == 1) {
        if (!frame.Pixels || info.Width < 0)
            std::abort();
        const auto* pixels = static_cast<const uint8_t*>(frame.Pixels);
        const uint64_t bytes = ImpliedBytes(info);
        // The volatile sink keeps the byte reads from being optimized away.
        volatile uint8_t sink = 0;
        uint8_t sum = 0;
        for (uint64_t at = 0; at < bytes; ++at)
            sum = uint8_t(sum + pixels[at]);
        sink = sink + sum;
        Library::FreeDecodedImage(frame.Pixels);
    }
    return 0;
}
