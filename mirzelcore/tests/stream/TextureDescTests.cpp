/*
 * Tests TextureDesc::ComputeByteSize and ComputeSurfaceByteSize. Each mip level is rounded up to
 * whole blocks, the levels are summed, and the sum is multiplied by the sample count, all in 64
 * bits, saturating at the uint64_t maximum. An out-of-table format, zero mip levels or zero
 * samples gives 0. The size must also be computable in a constant expression.
 */
#include <mirzel/TextureDesc.h>

#include <gtest/gtest.h>

#include <limits>

namespace mirzel {
namespace {

// Takes the format as a raw number so that values outside the enum, such as PixelFormatCount, can
// be tested. It is constexpr so that static_assert can use it.
constexpr TextureDesc Describe(uint32_t width, uint32_t height, uint32_t mips, uint32_t samples, uint32_t format)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mips;
    desc.SampleCount = samples;
    desc.Format = static_cast<PixelFormat>(format);
    return desc;
}

constexpr uint32_t RGBA8 = uint32_t(PixelFormat::RGBA8);
constexpr uint32_t RGBA16F = uint32_t(PixelFormat::RGBA16F);
constexpr uint32_t RGBA32F = uint32_t(PixelFormat::RGBA32F);
constexpr uint32_t R8 = uint32_t(PixelFormat::R8);
constexpr uint32_t BC1 = uint32_t(PixelFormat::BC1);
constexpr uint32_t ASTC_4x4 = uint32_t(PixelFormat::ASTC_4x4);
constexpr uint32_t ASTC_12x12_SRGB = uint32_t(PixelFormat::ASTC_12x12_SRGB);

TEST(TextureDescByteSize, DegenerateDescriptionsAndHugeSizes)
{
    struct Case {
        const char* Name;
        TextureDesc Desc;
        uint64_t Expected;
    };
    // Worked numbers: 65536 x 32768 x 8 bytes = 2^34. 16384^2 x 8 samples x 4 bytes = 2^33. For
    // 2^31 x 1, the 32 halvings down to 1 give 2^32 - 1 texels, and the 8 further 1 x 1 levels add
    // 8 more texels.
    const Case cases[] = {
        {"format above the table", Describe(16, 16, 1, 1, PixelFormatCount), 0},
        {"no mip levels", Describe(16, 16, 0, 1, RGBA8), 0},
        {"no samples", Describe(16, 16, 1, 0, RGBA8), 0},
        {"past 4 GiB", Describe(65536, 32768, 1, 1, RGBA16F), 17179869184ull},
        {"past 4 GiB through samples", Describe(16384, 16384, 1, 8, RGBA8), 8589934592ull},
        // Levels past the 1 x 1 one each still count one block.
        {"absurd mip count", Describe(2, 2, 0xFFFFFFFFu, 1, RGBA8), 16 + 4ull * (0xFFFFFFFFull - 1)},
        {"2^31 wide: 31 halvings, then 1 x 1 levels", Describe(0x80000000u, 1, 40, 1, RGBA8),
         4ull * ((1ull << 32) - 2 + 9)},
        {"saturates", Describe(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, RGBA32F),
         std::numeric_limits<uint64_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Desc.ComputeByteSize(), c.Expected) << c.Name;
}

TEST(TextureDescByteSize, SumsEveryLevelRoundedUpToWholeBlocks)
{
    struct Case {
        const char* Name;
        TextureDesc Desc;
        uint64_t Expected;
    };
    // A 25 x 13 texture in 12 x 12 blocks needs 3 x 2 blocks, and its 12 x 6 second level needs
    // one block, giving 7 x 16 bytes. BC1 at 5 x 3 rounds up to 2 x 1 blocks of 8 bytes.
    const Case cases[] = {
        {"4x4 blocks, three levels of one block each", Describe(4, 4, 3, 1, ASTC_4x4), 48},
        {"partial blocks", Describe(5, 3, 1, 1, BC1), 2 * 1 * 8},
        {"full chain", Describe(256, 256, 9, 1, RGBA8), 4ull * (65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1)},
        {"non-square chain", Describe(8, 2, 4, 1, RGBA8), 4ull * (16 + 4 + 2 + 1)},
        {"samples multiply", Describe(16, 16, 1, 4, RGBA8), 4096},
        {"12x12 blocks", Describe(25, 13, 2, 1, ASTC_12x12_SRGB), 16ull * (3 * 2 + 1 * 1)},
        {"three-byte texels", Describe(3, 2, 1, 1, uint32_t(PixelFormat::RGB8)), 18},
        {"capture format", Describe(2, 2, 1, 1, uint32_t(PixelFormat::EncodedPNG4Byte)), 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Desc.ComputeByteSize(), c.Expected) << c.Name;
}

TEST(SurfaceByteSize, CountsEveryU32ExtentWithoutWrapping)
{
    struct Case {
        const char* Name;
        uint32_t Width, Height, Format;
        uint64_t Expected;
    };
    constexpr uint32_t Max = 0xFFFFFFFFu;
    // At width 0xFFFFFFFF, rounding up to whole blocks must not wrap in 32 bits. For BC1 that is
    // 2^30 blocks, and 12 x 12 blocks give 357913942 per side. Max x Max x 16 bytes exceeds 2^64,
    // so the result saturates.
    const Case cases[] = {
        {"partial blocks round up", 5, 5, BC1, 2 * 2 * 8},
        {"widest BC1 row", Max, 1, BC1, (1ull << 30) * 8},
        {"widest 12x12 row", Max, Max, ASTC_12x12_SRGB, 357913942ull * 357913942ull * 16},
        {"past 4 GiB", 65536, 65536, RGBA32F, 1ull << 36},
        {"one-texel blocks, every extent at most", Max, Max, R8, uint64_t(Max) * Max},
        {"saturates", Max, Max, RGBA32F, std::numeric_limits<uint64_t>::max()},
        {"format above the table", Max, Max, PixelFormatCount, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeSurfaceByteSize(c.Width, c.Height, c.Format), c.Expected) << c.Name;
}

// Fails at compile time if ComputeByteSize stops being constexpr.
TEST(TextureDescByteSize, AvailableAtCompileTime)
{
    static_assert(Describe(4, 4, 3, 1, ASTC_4x4).ComputeByteSize() == 48);
}

} // namespace
} // namespace mirzel
