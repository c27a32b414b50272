/*
 * Computes on the CPU the coverage fraction each texel of a region gets from its multisampled
 * stencil values. It walks the same 16-aligned grid that a dispatch of 16 x 16 groups would cover,
 * and skips positions outside the texture.
 */
#include "shading/StencilResolve.h"

namespace mirzel::shading {

void ResolveStencilCoverage(const uint8_t* stencil, uint32_t width, uint32_t height, uint32_t sampleCount,
                            const StencilResolveRegion& region, float* destination)
{
    // Whole groups of 16 threads run, as dispatched; threads past the
    // texture write nothing.
    const uint32_t columns = (region.Width + 15) / 16 * 16;
    const uint32_t rows = (region.Height + 15) / 16 * 16;
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < columns; ++i) {
            // Coordinates widen to 64 bits so that X plus a padded column cannot wrap around back
            // into the texture.
            const uint64_t x = uint64_t(region.X) + i;
            const uint64_t y = uint64_t(region.Y) + j;
            if (x >= width || y >= height)
                continue;
            const size_t texel = size_t(y * width + x);
            uint32_t count = 0;
            for (uint32_t s = 0; s < sampleCount; ++s)
                count += stencil[texel * sampleCount + s] != 1;
            const float fraction = float(count) / float(sampleCount);
            for (int c = 0; c < 4; ++c)
                destination[texel * 4 + size_t(c)] = fraction;
        }
    }
}

} // namespace mirzel::shading
