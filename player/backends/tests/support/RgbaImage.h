#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirzel::testing {

// Premultiplied RGBA8 pixels in memory order r, g, b, a; rows top to bottom.
struct RgbaImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Bytes;

    const uint8_t* At(uint32_t x, uint32_t y) const { return &Bytes[(size_t(y) * Width + x) * 4]; }
};

} // namespace mirzel::testing
