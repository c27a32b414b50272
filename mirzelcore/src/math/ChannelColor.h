#pragma once

#include <mirzel/PixelFormat.h>

#include <cstdint>
#include <type_traits>

namespace mirzel {

// Four colour channels as records store them; in records channel 0 is alpha.
struct ChannelColor {
    float Channels[4];
};
static_assert(sizeof(ChannelColor) == 16 && std::is_trivially_copyable_v<ChannelColor>);

// Channel i = byte i of `packed` (byte 0 the least significant) / 255.
ChannelColor UnpackColorRGBA8(uint32_t packed);

// Texture-record flag: the texels are already linear.
inline constexpr uint32_t TextureFlagLinearTexels = 0x800;

// Whether texels sampled from a texture record with these flags and this
// pixel format must be converted from sRGB to linear by the shader: not when
// the record says its texels are linear, nor for RGBA16F, RGBA32F, ETC2_SRGB8,
// ETC2_SRGB8_A8, the ASTC_*_SRGB family and RenderTarget4Byte; yes for every
// other value, unknown ones included.
bool TextureNeedsLinearization(uint32_t recordFlags, PixelFormat format);

} // namespace mirzel
