#pragma once

#include "image/ImageDimensions.h"

#include <cstdint>

// PNG files through libpng, whose allocations go to the library allocator.
namespace mirzel::PngDecoder {

bool IsPng(const uint8_t* data, uint32_t size);

// Reads the header chunks up to the image data; false when they are damaged.
bool ReadInfo(const uint8_t* data, uint32_t size, ImageDimensions& dimensions);

// Decodes to `channels` (1, 3 or 4) per pixel with 8 bits per channel: 16-bit
// samples keep their high byte, palettes and transparency chunks are expanded
// and colour becomes grey with LumaOf. Returns a block from the library
// allocator that every pixel of the image was written to, or null with
// nothing allocated when the file is damaged or truncated, memory runs out or
// a side exceeds MaxImageDimension.
uint8_t* Decode(const uint8_t* data, uint32_t size, int channels, ImageDimensions& dimensions);

} // namespace mirzel::PngDecoder
