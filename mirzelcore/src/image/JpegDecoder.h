#pragma once

#include "image/ImageDimensions.h"

#include <cstdint>

// JPEG files through libjpeg-turbo. Its working memory is its own and is
// released before every return; the pixels go to a block of the library
// allocator.
namespace mirzel::JpegDecoder {

bool IsJpeg(const uint8_t* data, uint32_t size);

// Reads the markers up to the first scan; false when they are damaged.
bool ReadInfo(const uint8_t* data, uint32_t size, ImageDimensions& dimensions);

// Decodes to `channels` (1, 3 or 4) per pixel: grey is the file's luma, CMYK
// is multiplied out to RGB. Returns a block from the library allocator that
// every pixel was decoded into, or null with nothing allocated when the file
// is damaged, truncated, uses a table it never defines, has more scans than
// a real encoder writes, memory runs out or a side exceeds
// MaxImageDimension.
uint8_t* Decode(const uint8_t* data, uint32_t size, int channels, ImageDimensions& dimensions);

} // namespace mirzel::JpegDecoder
