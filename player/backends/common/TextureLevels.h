#pragma once

#include <mirzel/PixelFormat.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

// The layout of a texture's texel data as the library hands it over: every
// mip level in order, level i being max(1, extent >> i) in each direction, in
// whole blocks of the format. Shared by every back end's uploads.
constexpr uint32_t MipExtent(uint32_t extent, uint32_t level)
{
    const uint32_t shifted = level < 32 ? extent >> level : 0;
    return shifted > 1 ? shifted : 1;
}

constexpr uint64_t MipLevelByteSize(const TextureDesc& desc, uint32_t level)
{
    return ComputeSurfaceByteSize(MipExtent(desc.Width, level), MipExtent(desc.Height, level),
                                  static_cast<uint32_t>(desc.Format));
}

// Bytes of levels 0 to levelCount - 1.
constexpr uint64_t MipChainByteSize(const TextureDesc& desc, uint32_t levelCount)
{
    uint64_t total = 0;
    for (uint32_t level = 0; level < levelCount; ++level)
        total += MipLevelByteSize(desc, level);
    return total;
}

static_assert(MipExtent(256, 8) == 1 && MipExtent(256, 9) == 1 && MipExtent(5, 1) == 2);

} // namespace mirzel
