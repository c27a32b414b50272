#pragma once

#include <mirzel/Export.h>
#include <mirzel/PixelFormat.h>

#include <cstddef>
#include <cstdint>

namespace mirzel {

// What a decoder knows about an image. The layout crosses the library
// boundary and feeds texture descriptions: never reorder.
struct ImageInfo {
    // Flags
    static constexpr int32_t Premultiplied = 4;
    static constexpr int32_t ConsoleLayoutSet = 16; // TileMode and BaseAlignment carry values

    int32_t Width = 0;
    uint32_t Height = 0;
    int32_t Flags = 0;
    PixelFormat Format = PixelFormat::RGBA8;
    int16_t TileMode = 0;
    int16_t BaseAlignment = 0;
    uint8_t Reserved0[8] = {};
    int32_t ContentWidth = 0;
    int32_t ContentHeight = 0;
    // 2 before a reader ran; readers leave 0, or 1 for ASTC files.
    uint32_t OriginKind = 0;
    uint16_t MipLevelCount = 1;
    uint8_t Reserved2[6] = {}; // named so that no byte of the record is left indeterminate
    uint64_t Reserved1 = 0;
};

static_assert(sizeof(ImageInfo) == 56);
static_assert(offsetof(ImageInfo, Flags) == 8);
static_assert(offsetof(ImageInfo, Format) == 12);
static_assert(offsetof(ImageInfo, TileMode) == 16);
static_assert(offsetof(ImageInfo, BaseAlignment) == 18);
static_assert(offsetof(ImageInfo, Reserved0) == 20);
static_assert(offsetof(ImageInfo, ContentWidth) == 28);
static_assert(offsetof(ImageInfo, ContentHeight) == 32);
static_assert(offsetof(ImageInfo, OriginKind) == 36);
static_assert(offsetof(ImageInfo, MipLevelCount) == 40);
static_assert(offsetof(ImageInfo, Reserved2) == 42);
static_assert(offsetof(ImageInfo, Reserved1) == 48);

// One decoded frame. Pixels come from the library allocator and are released
// with Library::FreeDecodedImage; null when the frame was not decoded.
struct FrameResult {
    void* Pixels = nullptr;
    uint32_t DelayMs = 0; // animated GIF frames only
};

static_assert(sizeof(FrameResult) == 16);

enum class ImageDecodeResult : uint32_t {
    Success = 0,
    SuccessMoreFrames = 1, // an animation has frames after the decoded ones
    Failure = 2,
};

// Encoded bytes from the library allocator, released with
// Library::FreeEncodedImage. {null, 0} when encoding failed.
struct ImageEncodedResult {
    void* Data = nullptr;
    uint32_t Size = 0;
};

// Images larger than these are refused: the bytes often come from pages and
// the network, and a forged header must not make the library allocate
// gigabytes.
inline constexpr uint32_t MaxImageDimension = 16384;
inline constexpr uint64_t MaxImagePixels = uint64_t(1) << 26;

namespace Library {

// All four calls may run on any thread at the same time, between
// IRenderingLibrary::Initialize and Uninitialize. The input is only read, and
// nothing of it is kept.

// Decodes an encoded image. Compressed GPU containers (DDS, KTX, KTX2, PKM,
// ASTC, recognised by their magic) come back as their data, every mip level
// in one frame; anything else is decoded to `required`, which must be RGBA8,
// RGB8 or R8. A GIF yields up to `frameCount` full-canvas frames starting
// with frame `firstFrame`; other images have one frame. `frames` must hold
// `frameCount` entries (at least one).
//
// On return `framesDecoded` entries of `frames` own pixel blocks the caller
// frees with FreeDecodedImage. `firstFrameOut` is the index in the animation
// of frames[0] (0 for still images and containers; for a GIF that ends before
// `firstFrame`, its frame count). With `premultiply` and RGBA8 pixels, the
// colour channels are multiplied by alpha and the Premultiplied flag is set.
// A failure returns Failure with nothing allocated.
MIRZEL_API ImageDecodeResult DecodeImageMemory(const void* data, uint32_t size, uint32_t firstFrame,
                                               uint32_t frameCount, bool premultiply, ImageInfo& info,
                                               uint32_t& firstFrameOut, uint32_t& framesDecoded, FrameResult* frames,
                                               PixelFormat required);

// Reads width, height and format without decoding pixels. Returns Success or
// Failure.
MIRZEL_API ImageDecodeResult GetImageInfo(const void* data, uint32_t size, ImageInfo& info);

// `rgba` holds width x height 4-byte pixels, rows packed. Quality 1 to 100;
// 0 means 90, values outside the range are clamped.
MIRZEL_API ImageEncodedResult EncodeRGBAImageMemoryToJPEG(const void* rgba, uint32_t width, uint32_t height,
                                                          int32_t quality);
MIRZEL_API ImageEncodedResult EncodeRGBAImageMemoryToPNG(const void* rgba, uint32_t width, uint32_t height);

} // namespace Library
} // namespace mirzel
