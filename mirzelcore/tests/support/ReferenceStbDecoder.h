#pragma once

#include <cstdint>
#include <vector>

namespace mirzel::testing {

// stb_image's own PNG and JPEG decoders, on the C heap: the pixels the
// library gave for valid files before those formats got decoders of their
// own. Empty when stb refuses the file.
std::vector<uint8_t> DecodeWithStb(const std::vector<uint8_t>& encoded, int channels);

} // namespace mirzel::testing
