/*
 * Computes byte sizes, row pitches and block-aligned regions for formats whose blocks may span
 * several texels. Sizes are counted in whole blocks from GetPixelFormatBlock, so a partial block
 * at an edge counts as a full one. DescribeInitialLevels checks the data length against the whole
 * chain before splitting it into consecutive, tightly packed levels.
 */
#include "d3d11/Dx11TextureLayout.h"

#include "common/BackendLog.h"
#include "common/TextureLevels.h"

#include <mirzel/PixelFormat.h>

namespace mirzel::dx11 {
namespace {

uint32_t BlocksCovering(uint32_t extent, uint32_t blockExtent)
{
    // Ceiling division done in 64 bits so that extent plus blockExtent minus 1 cannot wrap: extent
    // 10 with 4-texel blocks gives 3. A block extent of 0 gives 0.
    return blockExtent == 0 ? 0 : uint32_t((uint64_t(extent) + blockExtent - 1) / blockExtent);
}

uint32_t RoundDown(uint32_t value, uint32_t multiple)
{
    // A multiple of 0 leaves the value as it is; otherwise 10 with 4 gives 8.
    return multiple == 0 ? value : value / multiple * multiple;
}

uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    // 10 with 4 gives 12; a multiple of 0 leaves the value unchanged.
    return multiple == 0 ? value : BlocksCovering(value, multiple) * multiple;
}

} // namespace

uint32_t BlockRowBytes(uint32_t pixelFormat, uint32_t width)
{
    const PixelFormatBlock block = GetPixelFormatBlock(pixelFormat);
    // Width 10 in a format with 4-texel-wide, 16-byte blocks gives 3 blocks, which is 48 bytes.
    return BlocksCovering(width, block.Width) * block.Bytes;
}

uint64_t BlockSurfaceBytes(uint32_t pixelFormat, uint32_t width, uint32_t height)
{
    return ComputeSurfaceByteSize(width, height, pixelFormat);
}

bool DescribeInitialLevels(const TextureDesc& desc, const void* data, uint64_t size, uint32_t id,
                           LevelData (&levels)[MaxInitialLevels])
{
    // Levels beyond MaxInitialLevels are not described, and entries past levelCount are left
    // untouched.
    const uint32_t levelCount = desc.MipLevels < MaxInitialLevels ? desc.MipLevels : MaxInitialLevels;
    // Checked before any level is described, so short data yields no level entries at all.
    if (size < MipChainByteSize(desc, levelCount)) {
        BackendLogWithNumber(BackendLogCritical, "Texture data is shorter than its mip chain: ", int32_t(id));
        return false;
    }
    const auto pixelFormat = uint32_t(desc.Format);
    const PixelFormatBlock block = GetPixelFormatBlock(pixelFormat);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t level = 0; level < levelCount; ++level) {
        const uint32_t width = MipExtent(desc.Width, level);
        const uint32_t height = MipExtent(desc.Height, level);
        const uint32_t rowPitch = BlockRowBytes(pixelFormat, width);
        // Each level starts right after the previous one, with no padding between rows or between
        // levels.
        const uint32_t levelBytes = BlocksCovering(height, block.Height) * rowPitch;
        levels[level] = {bytes, rowPitch, levelBytes};
        bytes += levelBytes;
    }
    return true;
}

TexelBox ReadBackBox(uint32_t pixelFormat, const TexelBox& region, uint32_t level)
{
    const PixelFormatBlock block = GetPixelFormatBlock(pixelFormat);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels give 0 instead.
    const auto shift = [level](uint32_t value) { return level < 32 ? value >> level : 0; };
    // Left and top round down while right and bottom round up, so the box grows to whole blocks.
    // At level 1 with 4-texel blocks, left 5 and right 19 become 2 and 9, then 0 and 12.
    return {RoundDown(shift(region.Left), block.Width), RoundDown(shift(region.Top), block.Height),
            RoundUp(shift(region.Right), block.Width), RoundUp(shift(region.Bottom), block.Height)};
}

uint64_t TextureGpuBytes(const TextureDesc& desc)
{
    uint64_t total = 0;
    // Counts every mip level, including those past MaxInitialLevels, and multiplies each by the
    // sample count.
    for (uint32_t level = 0; level < desc.MipLevels; ++level)
        total += uint64_t(desc.SampleCount) * MipLevelByteSize(desc, level);
    return total;
}

} // namespace mirzel::dx11
