#pragma once

#include "image/StbImage.h"

#include <cstdint>

namespace mirzel::StbInputChecks {

// Whether a file that stb reads as `format` holds all the pixel data its
// header promises. stb fills what a truncated file lacks with zeros and
// reports success; the library treats such a file as damaged. Checked for
// TGA (raw and run-length), BMP and HDR; true for the other formats, whose
// decoders stop on missing data or are watched for it (PSD).
bool HoldsPromisedData(StbImage::Format format, const uint8_t* data, uint32_t size);

} // namespace mirzel::StbInputChecks
