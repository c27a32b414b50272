/*
 * Converts packed 8-bit colours to float channels and decides whether the shader must convert a
 * texture record's texels from sRGB to linear.
 */
#include "math/ChannelColor.h"

namespace mirzel {

ChannelColor UnpackColorRGBA8(uint32_t packed)
{
    ChannelColor color;
    for (int i = 0; i < 4; ++i)
        color.Channels[i] = static_cast<float>((packed >> (8 * i)) & 0xFFu) / 255.0f;
    return color;
}

bool TextureNeedsLinearization(uint32_t recordFlags, PixelFormat format)
{
    if (recordFlags & TextureFlagLinearTexels)
        return false;
    using enum PixelFormat;
    // The range test assumes the ASTC sRGB values are declared contiguously from ASTC_4x4_SRGB to
    // ASTC_12x12_SRGB.
    const bool srgbFamily = format >= ASTC_4x4_SRGB && format <= ASTC_12x12_SRGB;
    const bool exempt = format == RGBA16F || format == RGBA32F || format == ETC2_SRGB8 || format == ETC2_SRGB8_A8 ||
                        srgbFamily || format == RenderTarget4Byte;
    return !exempt;
}

} // namespace mirzel
