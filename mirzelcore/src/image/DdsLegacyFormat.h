#pragma once

#include <cstdint>

namespace mirzel::containers {

// The pixel-format block of a DDS header without the DX10 extension.
struct DdsPixelFormat {
    uint32_t Flags = 0;
    uint32_t FourCC = 0;
    uint32_t BitCount = 0;
    uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
};

inline constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// The DXGI number the legacy loaders give the block; 0 (unknown) when none.
uint32_t LegacyDxgiFormat(const DdsPixelFormat& format);

} // namespace mirzel::containers
