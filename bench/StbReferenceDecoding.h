#pragma once

#include <cstddef>
#include <cstdint>

namespace mirzel::bench {

// stb_image's own decoders on the C heap: how the library decoded PNG and
// JPEG before libpng and libjpeg-turbo. Returns the first byte of the image
// decoded to RGBA, or -1 when stb refuses it.
int64_t DecodeWithStb(const uint8_t* data, size_t size);

} // namespace mirzel::bench
