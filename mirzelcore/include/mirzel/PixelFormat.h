#pragma once

#include <cstdint>
#include <limits>

namespace mirzel {

// Texel formats shared by the resource code, the image functions and the back
// ends. The values are stored in captures: never renumber.
enum class PixelFormat : uint32_t {
    RGBA8 = 0,
    RGBA16F = 1,
    RGBA32F = 2,
    R8 = 3, // also A8
    R16 = 4,
    BC1 = 5,
    BC2 = 6,
    BC3 = 7,
    BC4 = 8,
    BC5 = 9,
    BC6H = 10,
    BC7 = 11,
    ETC1_RGB8 = 12,
    ETC2_RGB8 = 13,
    ETC2_RGBA8 = 14, // EAC alpha
    ETC2_RGB8A1 = 15,
    EAC_R11 = 16,
    EAC_RG11 = 17,
    EAC_R11_Signed = 18,
    EAC_RG11_Signed = 19,
    ETC2_SRGB8 = 20,
    ETC2_SRGB8A1 = 21,
    ETC2_SRGB8_A8 = 22,
    ASTC_4x4 = 23,
    ASTC_5x4 = 24,
    ASTC_5x5 = 25,
    ASTC_6x5 = 26,
    ASTC_6x6 = 27,
    ASTC_8x5 = 28,
    ASTC_8x6 = 29,
    ASTC_8x8 = 30,
    ASTC_10x5 = 31,
    ASTC_10x6 = 32,
    ASTC_10x8 = 33,
    ASTC_10x10 = 34,
    ASTC_12x10 = 35,
    ASTC_12x12 = 36,
    ASTC_4x4_SRGB = 37,
    ASTC_5x4_SRGB = 38,
    ASTC_5x5_SRGB = 39,
    ASTC_6x5_SRGB = 40,
    ASTC_6x6_SRGB = 41,
    ASTC_8x5_SRGB = 42,
    ASTC_8x6_SRGB = 43,
    ASTC_8x8_SRGB = 44,
    ASTC_10x5_SRGB = 45,
    ASTC_10x6_SRGB = 46,
    ASTC_10x8_SRGB = 47,
    ASTC_10x10_SRGB = 48,
    ASTC_12x10_SRGB = 49,
    ASTC_12x12_SRGB = 50,
    RGB8 = 51,
    RenderTarget4Byte = 52, // accepted for user render targets
    EncodedPNG4Byte = 53,   // PNG-encoded images in captures
};

inline constexpr uint32_t PixelFormatCount = 54;

struct PixelFormatBlock {
    uint8_t Width;
    uint8_t Height;
    uint8_t Bytes;
};

namespace detail {
inline constexpr PixelFormatBlock AstcBlocks[14] = {{4, 4, 16},  {5, 4, 16},  {5, 5, 16},   {6, 5, 16},  {6, 6, 16},
                                                    {8, 5, 16},  {8, 6, 16},  {8, 8, 16},   {10, 5, 16}, {10, 6, 16},
                                                    {10, 8, 16}, {10, 10, 16}, {12, 10, 16}, {12, 12, 16}};

constexpr PixelFormatBlock BlockOf(uint32_t format)
{
    constexpr PixelFormatBlock head[23] = {
        {1, 1, 4},  {1, 1, 8},  {1, 1, 16}, {1, 1, 1},  {1, 1, 2},  {4, 4, 8},  {4, 4, 16}, {4, 4, 16},
        {4, 4, 8},  {4, 4, 16}, {4, 4, 16}, {4, 4, 16}, {4, 4, 8},  {4, 4, 8},  {4, 4, 16}, {4, 4, 8},
        {4, 4, 8},  {4, 4, 16}, {4, 4, 8},  {4, 4, 16}, {4, 4, 8},  {4, 4, 8},  {4, 4, 16},
    };
    if (format < 23)
        return head[format];
    if (format < 37)
        return AstcBlocks[format - 23];
    if (format < 51)
        return AstcBlocks[format - 37];
    if (format == 51)
        return {1, 1, 3};
    return {1, 1, 4};
}
} // namespace detail

// Block width, height and bytes of a format; all zero above the table.
constexpr PixelFormatBlock GetPixelFormatBlock(uint32_t format)
{
    return format < PixelFormatCount ? detail::BlockOf(format) : PixelFormatBlock{0, 0, 0};
}

namespace detail {
constexpr uint64_t SaturatingMultiply(uint64_t a, uint64_t b)
{
    return (b != 0 && a > std::numeric_limits<uint64_t>::max() / b) ? std::numeric_limits<uint64_t>::max() : a * b;
}

constexpr uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
} // namespace detail

// Bytes of a w x h surface: ceil(w / block width) x ceil(h / block height)
// blocks; 0 for values above the table. Computed in 64 bits, so any u32
// extent is counted exactly (at most 2^32 x 2^32 one-texel blocks, saturating
// at the u64 maximum).
constexpr uint64_t ComputeSurfaceByteSize(uint32_t width, uint32_t height, uint32_t format)
{
    const PixelFormatBlock block = GetPixelFormatBlock(format);
    if (block.Bytes == 0)
        return 0;
    const uint64_t columns = (uint64_t(width) + block.Width - 1) / block.Width;
    const uint64_t rows = (uint64_t(height) + block.Height - 1) / block.Height;
    return detail::SaturatingMultiply(columns * rows, block.Bytes); // columns x rows stays below 2^64
}

static_assert(ComputeSurfaceByteSize(5, 5, uint32_t(PixelFormat::BC1)) == 2 * 2 * 8);
static_assert(ComputeSurfaceByteSize(10, 10, uint32_t(PixelFormat::ASTC_12x12_SRGB)) == 16);
static_assert(ComputeSurfaceByteSize(3, 2, uint32_t(PixelFormat::RGB8)) == 18);
static_assert(ComputeSurfaceByteSize(1, 1, PixelFormatCount) == 0);
static_assert(ComputeSurfaceByteSize(0xFFFFFFFFu, 1, uint32_t(PixelFormat::BC1)) == 0x40000000ull * 8);
static_assert(ComputeSurfaceByteSize(65536, 65536, uint32_t(PixelFormat::RGBA8)) == 0x400000000ull);

} // namespace mirzel
