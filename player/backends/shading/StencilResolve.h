#pragma once

#include <cstddef>
#include <cstdint>

// The stencil resolve-copy of the Direct3D 11 back end ("ResolveCS"), on the
// CPU: each texel of the region receives, in all four channels, the fraction
// of its samples whose stencil differs from 1.
namespace mirzel::shading {

struct StencilResolveRegion {
    uint32_t X = 0, Y = 0;          // offset of the region
    uint32_t Width = 0, Height = 0; // thread groups of 16 x 16 cover it
};

// stencil: width x height texels of sampleCount stencil values each, texel
// after texel. destination: width x height RGBA floats; texels outside the
// region and the texture are left as they are.
void ResolveStencilCoverage(const uint8_t* stencil, uint32_t width, uint32_t height, uint32_t sampleCount,
                            const StencilResolveRegion& region, float* destination);

} // namespace mirzel::shading
