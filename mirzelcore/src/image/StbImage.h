#pragma once

#include "image/ImageDimensions.h"

#include <cstddef>
#include <cstdint>

// The library's one window onto stb_image and stb_image_write, which are
// compiled into StbImage.cpp with their allocations routed to the library
// allocator: every pixel or byte block returned here is freed with the
// library's Free. Pixel blocks start zeroed.
namespace mirzel::StbImage {

using Dimensions = ImageDimensions;

// The formats left to stb, as stb recognises them.
enum class Format { None, Bmp, Gif, Psd, Pic, Pnm, Hdr, Tga };

// Binary PNM is recognised by its magic alone, as stb does: stb must not
// read its header (PnmFile does).
Format Detect(const uint8_t* data, int size);

// Header-only look at the image: false when stb does not recognise it.
bool ReadInfo(const uint8_t* data, int size, Dimensions& dimensions);

// Reads a Radiance HDR header as stb does: its dimensions and where the pixel
// data starts. False when stb does not read it as one.
bool ReadHdrHeader(const uint8_t* data, int size, Dimensions& dimensions, size_t& dataOffset);

// Decodes the first image of a file Detect found to be `format` to `channels`
// (1, 3 or 4) per pixel; null on failure. A PSD file whose data ends before
// its pixels do fails too (stb would read zeros instead).
uint8_t* Decode(Format format, const uint8_t* data, int size, int channels, Dimensions& dimensions);

// Converts RGBA pixels to `channels` (1, 3 or 4) per pixel with the same rules
// as Decode, so GIF frames match still images.
void ConvertRgba(const uint8_t* rgba, uint8_t* destination, uint64_t pixelCount, int channels);

// Receives encoded bytes; may be called many times per image.
using WriteFunction = void (*)(void* context, void* bytes, int size);

bool WriteJpeg(WriteFunction write, void* context, int width, int height, const void* rgba, int quality);
bool WritePng(WriteFunction write, void* context, int width, int height, const void* rgba, int rowStride);

// Reads an animated GIF frame by frame. Each frame is composed on top of the
// previous ones into a full 4-channel canvas of Width() x Height().
class GifFrameReader {
public:
    enum class Step { Frame, End, Error };

    // Borrows `data` for its lifetime. When its state cannot be allocated,
    // the first Next() reports Error.
    GifFrameReader(const uint8_t* data, int size);
    ~GifFrameReader();

    // Decodes the next frame. After Frame, Canvas() holds it until the next
    // call; Width(), Height() and DelayMs() are valid once a frame was read.
    Step Next();
    const uint8_t* Canvas() const;
    uint32_t Width() const;
    uint32_t Height() const;
    uint32_t DelayMs() const;

    GifFrameReader(const GifFrameReader&) = delete;
    GifFrameReader& operator=(const GifFrameReader&) = delete;

private:
    struct State;
    State* m_State;
};

} // namespace mirzel::StbImage
