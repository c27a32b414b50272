#pragma once

#include "image/ImageDimensions.h"
#include "image/StbImage.h"

#include <cstdint>

// Picks the decoder for an encoded image that is not a GPU container: libpng
// for PNG, libjpeg-turbo for JPEG, stb for the rest, with binary PNM headers
// read before stb sees them.
namespace mirzel::StillImageCodecs {

enum class Codec { Unknown, Png, Jpeg, Stb };

struct Source {
    const uint8_t* Bytes = nullptr;
    uint32_t Size = 0;
    Codec Kind = Codec::Unknown;
    StbImage::Format StbFormat = StbImage::Format::None; // with Codec::Stb
};

// `size` must fit an int (stb reads lengths as int).
Source Identify(const uint8_t* bytes, uint32_t size);

inline bool IsGif(const Source& source)
{
    return source.Kind == Codec::Stb && source.StbFormat == StbImage::Format::Gif;
}

// Header-only look; false when the decoder does not recognise the header.
bool ReadHeader(const Source& source, ImageDimensions& dimensions);

// Decodes a still image (not a GIF) whose header passed the size limits to
// `channels` (1, 3 or 4) per pixel. Returns a block from the library
// allocator holding only pixels the decoder wrote, or null with nothing
// allocated when the file is damaged or truncated.
uint8_t* Decode(const Source& source, int channels, ImageDimensions& dimensions);

} // namespace mirzel::StillImageCodecs
