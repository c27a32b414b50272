/*
 * Checks three small math helpers against tables of cases: unpacking a 32-bit packed colour into
 * four float channels, deciding from flags and pixel format whether a texture's texels need
 * linearizing, and setting an id to the invalid value.
 */
#include "math/BackendId.h"
#include "math/ChannelColor.h"

#include <gtest/gtest.h>

#include <set>

namespace mirzel {
namespace {

TEST(UnpackColorRGBA8, ByteIBecomesChannelI)
{
    struct Case {
        uint32_t Packed;
        float Expected[4];
    };
    // Byte i counts from the low end: in 0xFF000080 the low byte 0x80 gives channel 0 = 128/255
    // and the high byte 0xFF gives channel 3 = 1, while 0x01020304 comes out as 4, 3, 2, 1 over
    // 255.
    const Case cases[] = {
        {0xFF000080u, {128.0f / 255.0f, 0, 0, 1}},
        {0x00000000u, {0, 0, 0, 0}},
        {0xFFFFFFFFu, {1, 1, 1, 1}},
        {0x01020304u, {4.0f / 255.0f, 3.0f / 255.0f, 2.0f / 255.0f, 1.0f / 255.0f}},
    };
    for (const Case& c : cases) {
        const ChannelColor color = UnpackColorRGBA8(c.Packed);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(color.Channels[i], c.Expected[i]) << std::hex << c.Packed << " channel " << i;
    }
}

TEST(TextureNeedsLinearization, LinearFlagWinsThenTheFormatDecides)
{
    const std::set<uint32_t> exempt = {1, 2, 20, 22, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 52};
    // The loop runs two values past PixelFormatCount so out-of-range formats are covered too; they
    // are not in the exempt set, so with the linear flag clear they expect linearization.
    for (uint32_t value = 0; value < PixelFormatCount + 2; ++value) {
        const auto format = static_cast<PixelFormat>(value);
        EXPECT_FALSE(TextureNeedsLinearization(TextureFlagLinearTexels, format)) << "format " << value;
        // All bits set includes the linear flag, so this must answer false like the flag alone.
        EXPECT_FALSE(TextureNeedsLinearization(0xFFFFFFFFu, format)) << "format " << value;
        const bool expected = exempt.count(value) == 0;
        EXPECT_EQ(TextureNeedsLinearization(0, format), expected) << "format " << value;
        // Every other flag bit is set here and only the linear flag is clear, which must not
        // change the format's answer.
        EXPECT_EQ(TextureNeedsLinearization(~TextureFlagLinearTexels, format), expected) << "format " << value;
    }
}

TEST(MakeInvalidId, StoresAllBitsSet)
{
    uint32_t id = 7;
    MakeInvalidId(id);
    EXPECT_EQ(id, 0xFFFFFFFFu);
}

} // namespace
} // namespace mirzel
