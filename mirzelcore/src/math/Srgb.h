#pragma once

#include <cmath>

namespace mirzel {

// The sRGB transfer function's inverse for one channel in [0, 1].
inline float SrgbToLinear(float channel)
{
    if (channel <= 0.04045f)
        return channel / 12.92f;
    return std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

} // namespace mirzel
