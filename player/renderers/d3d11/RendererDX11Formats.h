#pragma once
// What the Direct3D 11 window renderer asks of DXGI, as plain numbers so
// every platform can check the tables (the Windows build asserts them
// against the system's headers).
#include <cstdint>

namespace dx11b {

namespace DxgiValue {
constexpr uint32_t R32G32B32A32Float = 2;
constexpr uint32_t R16G16B16A16Float = 10;
constexpr uint32_t R10G10B10A2Unorm = 24;
constexpr uint32_t R8G8B8A8Unorm = 28;
constexpr uint32_t R8G8B8A8UnormSrgb = 29;
constexpr uint32_t R16Unorm = 56;
constexpr uint32_t R8Unorm = 61;
constexpr uint32_t BC1Unorm = 71;
constexpr uint32_t BC2Unorm = 74;
constexpr uint32_t BC3Unorm = 77;
constexpr uint32_t BC4Unorm = 80;
constexpr uint32_t BC5Unorm = 83;
constexpr uint32_t B8G8R8A8Unorm = 87;
constexpr uint32_t BC6HSf16 = 96;
constexpr uint32_t BC7Unorm = 98;
} // namespace DxgiValue

// The texture format of a PixelFormat value. BGRA8 (53) keeps its channel
// order; anything unknown is RGBA8.
uint32_t TextureDxgiFormat(uint32_t pixelFormat);
// The swap chain's format of a back-buffer mode (0 RGBA8, 1 scRGB, 2 HDR10).
uint32_t BackBufferDxgiFormat(uint32_t mode);

// Where one mip level's pixels lie in the caller's initial data.
struct LevelData {
    uint64_t Offset;
    uint32_t RowPitch;
    uint64_t Bytes;
};
constexpr uint32_t MaxInitialLevels = 16;
// The levels of a texture's initial data, one after the other; returns the
// count (at most MaxInitialLevels). Formats above the block table take 0 bytes.
uint32_t InitialDataLevels(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t pixelFormat,
                           LevelData (&levels)[MaxInitialLevels]);

} // namespace dx11b
