#pragma once

#include <mirzel/PixelFormat.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

// Description of a texture, carried by the texture commands to the back end
// and stored in captures: the layout is fixed. For an image texture the fields
// from Flags on are copied from the image's information record.
struct TextureDesc {
    uint32_t Width;
    uint32_t Height;
    uint32_t MipLevels;
    uint32_t SampleCount; // 1 = not multisampled
    uint32_t Flags;       // for image textures the image's flags; back ends test 0x10 and 0x80
    uint8_t RenderTarget; // non-zero: usable as render target
    uint8_t UnorderedAccess;
    uint8_t Padding[2];
    PixelFormat Format;
    int16_t TileMode; // the image's two 16-bit values
    int16_t BaseAlignment;
    uint8_t Reserved[8];
    uint32_t ContentWidth;
    uint32_t ContentHeight;
    uint32_t OriginKind;

    // Bytes of all mip levels: level i is max(1, Width >> i) x max(1, Height >> i)
    // texels in Format, each level counted SampleCount times. 64-bit, so textures
    // past 4 GiB are counted exactly; saturates at the u64 maximum. 0 for a
    // format above the table, no mip levels or no samples.
    constexpr uint64_t ComputeByteSize() const;
};

static_assert(sizeof(TextureDesc) == 52 && alignof(TextureDesc) == 4);
static_assert(std::is_trivially_copyable_v<TextureDesc> && std::is_standard_layout_v<TextureDesc>);
static_assert(offsetof(TextureDesc, Width) == 0 && offsetof(TextureDesc, Height) == 4 &&
              offsetof(TextureDesc, MipLevels) == 8 && offsetof(TextureDesc, SampleCount) == 12 &&
              offsetof(TextureDesc, Flags) == 16 && offsetof(TextureDesc, RenderTarget) == 20 &&
              offsetof(TextureDesc, UnorderedAccess) == 21 && offsetof(TextureDesc, Padding) == 22 &&
              offsetof(TextureDesc, Format) == 24 && offsetof(TextureDesc, TileMode) == 28 &&
              offsetof(TextureDesc, BaseAlignment) == 30 && offsetof(TextureDesc, Reserved) == 32 &&
              offsetof(TextureDesc, ContentWidth) == 40 && offsetof(TextureDesc, ContentHeight) == 44 &&
              offsetof(TextureDesc, OriginKind) == 48);

constexpr uint64_t TextureDesc::ComputeByteSize() const
{
    const auto format = static_cast<uint32_t>(Format);
    const uint64_t smallest = ComputeSurfaceByteSize(1, 1, format);
    if (smallest == 0)
        return 0;
    uint64_t total = 0;
    uint32_t level = 0;
    for (; level < MipLevels; ++level) {
        // Both extents reach 1 by level 31 at the latest, so the shift stays below 32.
        const uint32_t w = Width >> level;
        const uint32_t h = Height >> level;
        if (w <= 1 && h <= 1)
            break;
        total = detail::SaturatingAdd(total, ComputeSurfaceByteSize(w > 1 ? w : 1, h > 1 ? h : 1, format));
    }
    // The remaining levels are all one texel: count them at once, so that a
    // bogus mip count does not loop billions of times.
    total = detail::SaturatingAdd(total, detail::SaturatingMultiply(uint64_t(MipLevels - level), smallest));
    return detail::SaturatingMultiply(total, SampleCount);
}

} // namespace mirzel
