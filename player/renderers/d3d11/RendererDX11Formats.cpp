/*
 * Maps the program's pixel-format numbers and back-buffer modes to DXGI format values, and works
 * out where each mip level lies in a texture's initial data. The two format functions are plain
 * switches that fall back to RGBA8. InitialDataLevels takes the block size from mirzel's
 * PixelFormatBlock and places each level directly after the previous one.
 */
#include "renderers/d3d11/RendererDX11Formats.h"

#include <mirzel/PixelFormat.h>

namespace dx11b {

uint32_t TextureDxgiFormat(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case 1:
        return DxgiValue::R16G16B16A16Float;
    case 2:
        return DxgiValue::R32G32B32A32Float;
    case 3:
        return DxgiValue::R8Unorm;
    case 4:
        return DxgiValue::R16Unorm;
    case 5:
        return DxgiValue::BC1Unorm;
    case 6:
        return DxgiValue::BC2Unorm;
    case 7:
        return DxgiValue::BC3Unorm;
    case 8:
        return DxgiValue::BC4Unorm;
    case 9:
        return DxgiValue::BC5Unorm;
    case 10:
        return DxgiValue::BC6HSf16;
    case 11:
        return DxgiValue::BC7Unorm;
    case 52:
        return DxgiValue::R8G8B8A8UnormSrgb;
    case 53:
        return DxgiValue::B8G8R8A8Unorm;
    default:
        return DxgiValue::R8G8B8A8Unorm;
    }
}

uint32_t BackBufferDxgiFormat(uint32_t mode)
{
    switch (mode) {
    case 1:
        return DxgiValue::R16G16B16A16Float;
    case 2:
        return DxgiValue::R10G10B10A2Unorm;
    default:
        return DxgiValue::R8G8B8A8Unorm;
    }
}

uint32_t InitialDataLevels(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t pixelFormat,
                           LevelData (&levels)[MaxInitialLevels])
{
    mirzel::PixelFormatBlock block = mirzel::GetPixelFormatBlock(pixelFormat);
    // A zero block width, as for formats outside the block table, is replaced by a one-pixel block
    // so the divisions below never divide by zero.
    if (block.Width == 0)
        block = mirzel::PixelFormatBlock{1, 1, 0};
    // Levels beyond MaxInitialLevels are dropped; a mipCount of 0 writes nothing and returns 0.
    const uint32_t count = mipCount < MaxInitialLevels ? mipCount : MaxInitialLevels;
    uint64_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Each level halves the size but never goes below 1: a width of 10 gives 10, 5, 2, 1, 1.
        const uint32_t w = (width >> i) > 0 ? (width >> i) : 1;
        const uint32_t h = (height >> i) > 0 ? (height >> i) : 1;
        // Sizes round up to whole blocks. For a 4x4 block of 8 bytes, a 10x6 level has rowPitch 3
        // × 8 = 24 and 2 block rows, which is 48 bytes; the next level, 5x3, starts at offset 48
        // with rowPitch 16 and takes 16 bytes.
        const uint32_t rowPitch = (w + block.Width - 1) / block.Width * block.Bytes;
        // The row count is widened to 64 bits before the multiply, so a large level can't overflow
        // 32 bits.
        const uint64_t bytes = uint64_t{(h + block.Height - 1) / block.Height} * rowPitch;
        levels[i] = LevelData{offset, rowPitch, bytes};
        offset += bytes;
    }
    return count;
}

} // namespace dx11b
