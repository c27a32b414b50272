/*
 * Tests the layout arithmetic behind Direct3D 11 texture uploads and read-backs. That covers
 * splitting initial data into mip levels, row and surface sizes in whole compression blocks,
 * block-aligned read-back boxes and 64-bit memory totals. Each function takes a format and sizes
 * and returns numbers, so every case is checked by value. The fixture records log messages so a
 * test can require or forbid them.
 */
#include "d3d11/Dx11TextureLayout.h"

#include "support/BackendTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirzel::dx11 {
namespace {

class Dx11TextureLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { StandardBackendLogger::Instance().SetTarget(&m_Log); }
    void TearDown() override { StandardBackendLogger::Instance().SetTarget(nullptr); }
    testing::BackendLogRecorder m_Log;
};

// Builds a description with only size, mip count, sample count and format set; every other field
// is zero.
TextureDesc Texture(uint32_t width, uint32_t height, uint32_t levels, PixelFormat format, uint32_t samples = 1)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = levels;
    desc.SampleCount = samples;
    desc.Format = format;
    return desc;
}

TEST_F(Dx11TextureLayoutTest, ShortDataIsRefusedBeforeAnyByteIsRead)
{
    // 8 x 8 RGBA8 with four levels: 256 + 64 + 16 + 4 bytes.
    const TextureDesc desc = Texture(8, 8, 4, PixelFormat::RGBA8);
    // One byte short of the 340 the chain needs, so the call must refuse; 42 is the id echoed in
    // the log message.
    const std::vector<uint8_t> bytes(339);
    LevelData levels[MaxInitialLevels];
    EXPECT_FALSE(DescribeInitialLevels(desc, bytes.data(), bytes.size(), 42, levels));
    EXPECT_TRUE(m_Log.Contains(5, "Texture data is shorter than its mip chain: 42"));
}

TEST_F(Dx11TextureLayoutTest, LevelsFollowEachOtherInWholeBlocks)
{
    struct Case {
        const char* Name;
        TextureDesc Desc;
        std::vector<uint32_t> RowPitches;
        std::vector<uint32_t> LevelBytes;
    };
    // R8 5 x 3 halves to 2 x 1 and then 1 x 1, at one byte per texel: 15, 2, 1. BC3 6 x 6 rounds
    // up to 2 x 2 blocks of 16 bytes, which is 32 per row and 64 in all; its 3 x 3 level is one
    // block of 16.
    const Case cases[] = {
        {"RGBA8 8x8, 4 levels", Texture(8, 8, 4, PixelFormat::RGBA8), {32, 16, 8, 4}, {256, 64, 16, 4}},
        {"R8 5x3, 3 levels", Texture(5, 3, 3, PixelFormat::R8), {5, 2, 1}, {15, 2, 1}},
        // 8x8 BC1: 2x2 blocks, then 1 block for 4x4, 2x2 and 1x1.
        {"BC1 8x8, 4 levels", Texture(8, 8, 4, PixelFormat::BC1), {16, 8, 8, 8}, {32, 8, 8, 8}},
        {"BC3 6x6, 2 levels", Texture(6, 6, 2, PixelFormat::BC3), {32, 16}, {64, 16}},
    };
    for (const Case& c : cases) {
        uint64_t total = 0;
        for (uint32_t bytes : c.LevelBytes)
            total += bytes;
        const std::vector<uint8_t> data(total);
        LevelData levels[MaxInitialLevels];
        ASSERT_TRUE(DescribeInitialLevels(c.Desc, data.data(), data.size(), 1, levels)) << c.Name;
        uint64_t offset = 0;
        for (size_t level = 0; level < c.RowPitches.size(); ++level) {
            // Each level's data starts right after the previous level's bytes, with no padding; in
            // the RGBA8 case level 2 starts at 256 + 64 = 320.
            EXPECT_EQ(levels[level].Data, data.data() + offset) << c.Name << " level " << level;
            EXPECT_EQ(levels[level].RowPitch, c.RowPitches[level]) << c.Name << " level " << level;
            EXPECT_EQ(levels[level].SlicePitch, c.LevelBytes[level]) << c.Name << " level " << level;
            offset += c.LevelBytes[level];
        }
    }
    EXPECT_TRUE(m_Log.Messages.empty());
}

TEST_F(Dx11TextureLayoutTest, UpdatePitchesCountWholeBlocks)
{
    // A 3-texel-wide BC1 update covers one 8-byte block, not 3 x 4 / 8 bytes.
    EXPECT_EQ(BlockRowBytes(5, 3), 8u);
    EXPECT_EQ(BlockRowBytes(7, 5), 32u);
    // Format 0 is RGBA8, as the read-back cases below name it, so 3 texels take 3 x 4 = 12 bytes.
    EXPECT_EQ(BlockRowBytes(0, 3), 12u);
    EXPECT_EQ(BlockSurfaceBytes(5, 3, 3), 8u);
    EXPECT_EQ(BlockSurfaceBytes(11, 5, 5), 64u);
    EXPECT_EQ(BlockSurfaceBytes(3, 5, 3), 15u);
}

TEST_F(Dx11TextureLayoutTest, ReadBackBoxesAreBlockAligned)
{
    struct Case {
        const char* Name;
        uint32_t PixelFormat;
        TexelBox Region;
        uint32_t Level;
        TexelBox Expected;
    };
    // Regions are given in level-0 texels and come back in the level's own texels. BC1 {3, 5, 9,
    // 10} widens outwards to multiples of 4: 0, 4, 12, 12. RGBA8 at level 2 divides {4, 8, 12, 16}
    // by 4 to get {1, 2, 3, 4}.
    const Case cases[] = {
        {"BC1 3x3 at the origin", 5, {0, 0, 3, 3}, 0, {0, 0, 4, 4}},
        {"BC1 inside one block", 5, {1, 2, 3, 3}, 0, {0, 0, 4, 4}},
        {"BC1 across blocks", 5, {3, 5, 9, 10}, 0, {0, 4, 12, 12}},
        {"BC1 level 1", 5, {8, 8, 24, 16}, 1, {4, 4, 12, 8}},
        {"RGBA8 keeps its texels", 0, {3, 5, 9, 10}, 0, {3, 5, 9, 10}},
        {"RGBA8 level 2", 0, {4, 8, 12, 16}, 2, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const TexelBox box = ReadBackBox(c.PixelFormat, c.Region, c.Level);
        EXPECT_EQ(box.Left, c.Expected.Left) << c.Name;
        EXPECT_EQ(box.Top, c.Expected.Top) << c.Name;
        EXPECT_EQ(box.Right, c.Expected.Right) << c.Name;
        EXPECT_EQ(box.Bottom, c.Expected.Bottom) << c.Name;
    }
    // The 3 x 3 BC1 read-back writes one row of one block: 8 bytes.
    EXPECT_EQ(BlockSurfaceBytes(5, 3, 3), 8u);
}

TEST_F(Dx11TextureLayoutTest, GpuBytesAre64BitAndCountSamples)
{
    // 256 + 64 + 16 + 4 = 340 bytes for the whole mip chain.
    EXPECT_EQ(TextureGpuBytes(Texture(8, 8, 4, PixelFormat::RGBA8)), 340u);
    // One 8 x 8 BC1 level is 32 bytes, counted once per sample.
    EXPECT_EQ(TextureGpuBytes(Texture(8, 8, 1, PixelFormat::BC1, 4)), 4u * 32u);
    // 65536 x 65536 RGBA32F is 64 GiB: past any 32-bit total.
    EXPECT_EQ(TextureGpuBytes(Texture(65536, 65536, 1, PixelFormat::RGBA32F)), uint64_t(1) << 36);
}

} // namespace
} // namespace mirzel::dx11
