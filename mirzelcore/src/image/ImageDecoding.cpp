/*
 * Implements the library's image decoding and image-information entry points. Both reset the info,
 * check that the library allocator exists and test the data for a compressed container. Containers
 * go through ReadContainer; everything else goes through the stb-backed still-image codecs, with
 * GIF data passed to the budgeted frame decoder. DecodeImageMemory gathers pixel blocks into the
 * caller's array through DecodedFrames and may premultiply them. Both entry points end by filling
 * the content size and zeroing the reserved fields, on failure as well.
 */
#include "image/CompressedContainers.h"
#include "image/DecodedFrames.h"
#include "image/GifDecoding.h"
#include "image/PixelOperations.h"
#include "image/StillImageCodecs.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/ImageCodec.h>

#include <climits>
#include <cstddef>

namespace mirzel::Library {
namespace {

using Logging::LibraryLogger;

// GetImageInfo stores this value first; each of its paths that reads the data then sets 0, and
// DecodeEncoded clears it only when it still holds this value.
constexpr uint32_t OriginKindUnread = 2;

// The channel count the decoders decode to for a required format; 0 when
// unsupported.
int ChannelsFor(PixelFormat required)
{
    // RGBA8, RGB8 and R8 decode to 4, 3 and 1 channels; any other format gives 0 and is refused by
    // the caller.
    switch (required) {
    case PixelFormat::RGBA8:
        return 4;
    case PixelFormat::RGB8:
        return 3;
    case PixelFormat::R8:
        return 1;
    default:
        return 0;
    }
}

// stb reads lengths as int.
bool FitsStb(const uint8_t* bytes, uint32_t size)
{
    // A null pointer fails without logging.
    if (!bytes)
        return false;
    if (size > uint32_t(INT_MAX)) {
        LibraryLogger::LogParts(Logging::Error, "Image data of ", size, " bytes is too large to decode!");
        return false;
    }
    return true;
}

bool WithinDecodingLimits(const ImageDimensions& dimensions)
{
    // Negative sides turn into large unsigned values, but the positivity test below refuses them
    // first.
    const auto width = static_cast<uint32_t>(dimensions.Width);
    const auto height = static_cast<uint32_t>(dimensions.Height);
    // Both sides must be positive and within MaxImageDimension, and their product, taken in 64
    // bits, within MaxImagePixels.
    if (dimensions.Width > 0 && dimensions.Height > 0 && width <= MaxImageDimension && height <= MaxImageDimension &&
        uint64_t(width) * height <= MaxImagePixels)
        return true;
    LibraryLogger::LogParts(Logging::Error, "Image of ", width, " x ", height, " pixels exceeds the decoding limit!");
    return false;
}

ImageDecodeResult DecodeStill(const StillImageCodecs::Source& source, int channels, ImageInfo& info,
                              DecodedFrames& frames)
{
    ImageDimensions dimensions;
    uint8_t* pixels = StillImageCodecs::Decode(source, channels, dimensions);
    if (!pixels)
        return ImageDecodeResult::Failure;
    // The info takes the size of the decoded image.
    info.Width = dimensions.Width;
    info.Height = static_cast<uint32_t>(dimensions.Height);
    frames.Add(pixels, 0);
    return ImageDecodeResult::Success;
}

ImageDecodeResult DecodeEncoded(const uint8_t* bytes, uint32_t size, uint32_t firstFrame, ImageInfo& info,
                                uint32_t& firstFrameOut, DecodedFrames& frames, PixelFormat required)
{
    // A value left by GetImageInfo is cleared; any other value is kept.
    if (info.OriginKind == OriginKindUnread)
        info.OriginKind = 0;
    const int channels = ChannelsFor(required);
    if (channels == 0) {
        LibraryLogger::LogError("DecodeImageMemory with required format != RGBA8 or RGB8 or R8/A8");
        return ImageDecodeResult::Failure;
    }

    ImageDecodeResult result = ImageDecodeResult::Failure;
    if (FitsStb(bytes, size)) {
        const StillImageCodecs::Source source = StillImageCodecs::Identify(bytes, size);
        ImageDimensions header;
        if (StillImageCodecs::ReadHeader(source, header) && WithinDecodingLimits(header)) {
            if (StillImageCodecs::IsGif(source)) {
                // For GIF the info takes the header size, and the budget is counted against the
                // header's pixel count.
                info.Width = header.Width;
                info.Height = static_cast<uint32_t>(header.Height);
                const uint64_t canvasPixels = uint64_t(header.Width) * uint64_t(header.Height);
                result = DecodeGifFrames(bytes, size, canvasPixels, firstFrame, channels, firstFrameOut, frames,
                                         GifPixelBudgetPerCall);
            } else {
                result = DecodeStill(source, channels, info, frames);
            }
        }
    }
    // Set on failure too, so the info names the required format whatever the result.
    info.Format = required;
    return result;
}

ImageDecodeResult DecodeContainer(ContainerKind kind, const uint8_t* bytes, uint32_t size, ImageInfo& info,
                                  DecodedFrames& frames)
{
    void* pixels = nullptr;
    // The container's block holds every mip level and becomes frame 0; info.Format is the one the
    // container reader chose.
    if (ReadContainer(kind, bytes, size, info, &pixels) != 0)
        return ImageDecodeResult::Failure;
    frames.Add(pixels, 0);
    return ImageDecodeResult::Success;
}

void FinishInfo(ImageInfo& info)
{
    // The content size always equals the full image size.
    info.ContentWidth = info.Width;
    info.ContentHeight = static_cast<int32_t>(info.Height);
    for (uint8_t& byte : info.Reserved0)
        byte = 0;
    for (uint8_t& byte : info.Reserved2)
        byte = 0;
    info.Reserved1 = 0;
}

} // namespace

ImageDecodeResult DecodeImageMemory(const void* data, uint32_t size, uint32_t firstFrame, uint32_t frameCount,
                                    bool premultiply, ImageInfo& info, uint32_t& firstFrameOut, uint32_t& framesDecoded,
                                    FrameResult* frames, PixelFormat required)
{
    info.Format = PixelFormat::RGBA8;
    info.Flags = 0;
    info.MipLevelCount = 1;
    firstFrameOut = 0;
    framesDecoded = 0;
    // Every pixel block comes from the library allocator, so decoding stops here without one.
    if (!GetLibraryAllocator()) {
        ReportLibraryNotInitialized("mirzel::Library::DecodeImageMemory");
        return ImageDecodeResult::Failure;
    }
    if (!frames || frameCount == 0) {
        LibraryLogger::LogAssert("DecodeImageMemory needs room for at least one frame!");
        return ImageDecodeResult::Failure;
    }
    // Every slot is cleared first, so slots that receive no frame hold empty results whatever the
    // outcome.
    for (uint32_t i = 0; i < frameCount; ++i)
        frames[i] = FrameResult{};

    const auto* bytes = static_cast<const uint8_t*>(data);
    DecodedFrames list(frames, frameCount, framesDecoded);
    // ASTC is recognised only here, when pixels are decoded.
    const ContainerKind kind = DetectContainer(bytes, size, true);
    // The container path never writes firstFrameOut, so it stays 0 for containers.
    const ImageDecodeResult result = kind != ContainerKind::None
                                         ? DecodeContainer(kind, bytes, size, info, list)
                                         : DecodeEncoded(bytes, size, firstFrame, info, firstFrameOut, list, required);

    // Data that arrives premultiplied (containers can say so) is left alone.
    if (result != ImageDecodeResult::Failure && framesDecoded > 0 && premultiply && info.Format == PixelFormat::RGBA8 &&
        !(info.Flags & ImageInfo::Premultiplied)) {
        info.Flags |= ImageInfo::Premultiplied;
        // Bytes of one RGBA8 frame: 3 x 2 pixels give 24.
        const uint64_t bytesPerFrame = uint64_t(static_cast<uint32_t>(info.Width)) * info.Height * 4;
        for (uint32_t i = 0; i < framesDecoded; ++i)
            PremultiplyAlpha(static_cast<uint8_t*>(frames[i].Pixels), bytesPerFrame);
    }
    FinishInfo(info);
    return result;
}

ImageDecodeResult GetImageInfo(const void* data, uint32_t size, ImageInfo& info)
{
    info.Format = PixelFormat::RGBA8;
    info.Flags = 0;
    // Kept only when the allocator check fails; every path that reads the data replaces it.
    info.OriginKind = OriginKindUnread;
    info.MipLevelCount = 1;
    if (!GetLibraryAllocator()) {
        ReportLibraryNotInitialized("mirzel::Library::GetImageInfo");
        return ImageDecodeResult::Failure;
    }

    const auto* bytes = static_cast<const uint8_t*>(data);
    ImageDecodeResult result = ImageDecodeResult::Failure;
    // ASTC is not recognised here, so ASTC data goes to the still-image codecs like any other
    // file.
    const ContainerKind kind = DetectContainer(bytes, size, false);
    if (kind != ContainerKind::None) {
        if (ReadContainer(kind, bytes, size, info, nullptr) == 0)
            result = ImageDecodeResult::Success;
    } else {
        info.OriginKind = 0;
        ImageDimensions header;
        // Sides past the limit are refused here too, silently: only decoding
        // explains a refusal.
        if (FitsStb(bytes, size) && StillImageCodecs::ReadHeader(StillImageCodecs::Identify(bytes, size), header) &&
            header.Width > 0 && header.Height > 0 && uint32_t(header.Width) <= MaxImageDimension &&
            uint32_t(header.Height) <= MaxImageDimension) {
            // Only the side limits apply here; the pixel-count limit is checked only when
            // decoding.
            info.Width = header.Width;
            info.Height = static_cast<uint32_t>(header.Height);
            // Single-channel files report R8; any other channel count reports RGBA8.
            info.Format = header.Channels == 1 ? PixelFormat::R8 : PixelFormat::RGBA8;
            result = ImageDecodeResult::Success;
        }
    }
    // Runs on failure too, so the content size mirrors whatever width and height were set.
    FinishInfo(info);
    return result;
}

} // namespace mirzel::Library
