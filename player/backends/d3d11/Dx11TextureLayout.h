#pragma once
// Where a texture's bytes lie for Direct3D 11: initial data per mip level,
// update pitches, read-back boxes and GPU-memory sizes. Whole blocks
// throughout, so block-compressed formats move as the GPU stores them.
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel::dx11 {

inline constexpr uint32_t MaxInitialLevels = 16;

// One mip level's initial data (D3D11_SUBRESOURCE_DATA's fields).
struct LevelData {
    const void* Data;
    uint32_t RowPitch;
    uint32_t SlicePitch;
};

// A box on one mip level, in texels (D3D11_BOX without front and back, which
// are always 0 and 1 here).
struct TexelBox {
    uint32_t Left;
    uint32_t Top;
    uint32_t Right;
    uint32_t Bottom;
};

// Bytes of one row of blocks of a surface `width` texels wide, and of a whole
// surface; 0 for formats outside the table.
uint32_t BlockRowBytes(uint32_t pixelFormat, uint32_t width);
uint64_t BlockSurfaceBytes(uint32_t pixelFormat, uint32_t width, uint32_t height);

// Fills `levels` (desc.MipLevels entries, at most MaxInitialLevels) from one
// block holding mip 0 first and each smaller level after it. False, with
// "Texture data is shorter than its mip chain: <id>" (level 5), when `size`
// does not cover every level; the data is then never read.
bool DescribeInitialLevels(const TextureDesc& desc, const void* data, uint64_t size, uint32_t id,
                           LevelData (&levels)[MaxInitialLevels]);

// The box read back from mip `level` for `region` (level 0 texels): the
// region scaled down to the level, widened outward to whole blocks.
TexelBox ReadBackBox(uint32_t pixelFormat, const TexelBox& region, uint32_t level);

// GPU bytes of a texture: every level, every sample, in whole blocks.
uint64_t TextureGpuBytes(const TextureDesc& desc);

} // namespace mirzel::dx11
