#pragma once

#include "shading/ShadingReference.h"
#include "support/GLTestHarness.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirzel::testing {

using shading::Float2;

// A texture slot the stage does not sample: bound as no view, so no back end
// looks up a texture that was never created.
inline constexpr uint32_t UnusedSlot = InvalidBackendId;

// A small texture with its texels as the GPU reads them (0..1), for the CPU
// side of the pixel tests; nearest sampling with clamp or repeat addressing.
struct CpuImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    PixelFormat Format = PixelFormat::RGBA8;
    std::vector<uint8_t> Bytes;

    Float4 Texel(uint32_t x, uint32_t y) const
    {
        if (Format == PixelFormat::R8) {
            const float r = Bytes[y * Width + x] / 255.0f;
            return { r, 0, 0, 1 };
        }
        const uint8_t* t = &Bytes[(y * Width + x) * 4];
        return { t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f };
    }

    Float4 Sample(Float2 uv, bool repeat = false) const
    {
        auto index = [repeat](float coordinate, uint32_t size) {
            int i = int(std::floor(coordinate * float(size)));
            if (repeat)
                return uint32_t(((i % int(size)) + int(size)) % int(size));
            return uint32_t(std::clamp(i, 0, int(size) - 1));
        };
        return Texel(index(uv.x, Width), index(uv.y, Height));
    }
};

inline CpuImage MakeImage(uint32_t width, uint32_t height, PixelFormat format, uint8_t seed)
{
    CpuImage image;
    image.Width = width;
    image.Height = height;
    image.Format = format;
    const uint32_t channels = format == PixelFormat::R8 ? 1 : 4;
    image.Bytes.resize(size_t(width) * height * channels);
    for (size_t i = 0; i < image.Bytes.size(); ++i)
        image.Bytes[i] = uint8_t((seed + i * 53 + (i / channels) * 17) & 0xFF);
    return image;
}

inline Float4 Premultiplied(Float4 c)
{
    return { c.x * c.w, c.y * c.w, c.z * c.w, c.w };
}

} // namespace mirzel::testing
