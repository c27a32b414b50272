#pragma once

#include <mirzel/PixelFormat.h>

#include <cstdint>

namespace mirzel {

// Bits per texel of a PixelFormat value, block formats as the average over a
// block (BC1: 4); 0 for ASTC, RGB8 and values above the table. The one table
// of the library and the back ends.
constexpr uint32_t PixelFormatBitsPerTexel(uint32_t format)
{
    switch (format) {
    case 0:
    case 52:
    case 53:
        return 32;
    case 1:
        return 64;
    case 2:
        return 128;
    case 4:
        return 16;
    case 3:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 14:
    case 17:
    case 19:
    case 22:
        return 8;
    case 5:
    case 8:
    case 12:
    case 13:
    case 15:
    case 16:
    case 18:
    case 20:
    case 21:
        return 4;
    default:
        return 0;
    }
}

// PixelFormatBitsPerTexel of a typed format.
constexpr uint32_t GetPixelFormatBitsPerPixel(PixelFormat format)
{
    return PixelFormatBitsPerTexel(uint32_t(format));
}

} // namespace mirzel
