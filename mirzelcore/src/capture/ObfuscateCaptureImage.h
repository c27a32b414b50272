#pragma once

#include <mirzel/PixelFormat.h>

#include <cstdint>

namespace mirzel {

// Overwrites one mip level of `width` x `height` pixels in `format` with a
// flat colour, so that a capture can be shared without its picture content.
// Each format family takes the next entry of its own table, process-wide, so
// consecutive levels and images differ. Uncompressed formats with alpha
// keep it when `keepAlpha` is set and become opaque otherwise; the alpha of
// block formats is never touched. Formats without a rule are left alone.
// Any thread.
void ObfuscateCaptureImage(bool keepAlpha, uint8_t* pixels, uint32_t width, uint32_t height, PixelFormat format);

} // namespace mirzel
