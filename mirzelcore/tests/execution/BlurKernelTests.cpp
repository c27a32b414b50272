/*
 * Tests how a requested blur width is split into passes and how each pass's Gaussian kernel is
 * built. Every row of BlurPassTable must give widths whose squares sum to the row's width squared,
 * because the variances of repeated Gaussian blurs add. ComputeBlurWidths turns a width into up to
 * 17 pass widths, clamps widths over the maximum and logs the clamp. ComputeBlurKernel merges
 * neighbouring texels into taps whose weights sum to one.
 */
#include "SceneTestSupport.h"

#include "execution/BlurKernel.h"

#include <gmock/gmock.h>

#include <cmath>
#include <vector>

namespace mirzel {
namespace {

using testing::SceneTest;
using BlurKernelTest = SceneTest;

std::vector<float> Widths(float width, uint32_t maximum = 94, bool radiusFactor = false)
{
    // Seventeen slots hold the widest split: sixteen passes of 23 and one of 19.
    float out[17];
    const uint32_t count = ComputeBlurWidths(width, maximum, radiusFactor, out);
    return std::vector<float>(out, out + count);
}

TEST(BlurPassTable, EveryRowAddsUpToItsWidthSquared)
{
    for (uint32_t w = BlurTableFirstWidth; w <= BlurTableLastWidth; ++w) {
        const BlurPassRow& row = BlurPassTable[w - BlurTableFirstWidth];
        const int32_t sum = int32_t(row.N) * 23 * 23 + row.W1 * row.W1 + row.W2 * row.W2 + row.W3 * row.W3;
        // The widest row shows the allowed shortfall: 16 × 23² + 19² = 8464 + 361 = 8825, which is
        // 94² - 11.
        const int32_t expected = int32_t(w * w) + (w == 28 || w == 32 || w == 39 ? 1 : 0) - (w == 94 ? 11 : 0);
        EXPECT_EQ(sum, expected) << w;
        EXPECT_LE(row.W1, 23);
        EXPECT_GE(row.W1, row.W2) << w;
        EXPECT_GE(row.W2, row.W3) << w;
    }
}

TEST_F(BlurKernelTest, WidthsFromTheTable)
{
    EXPECT_TRUE(Widths(0.0f).empty());
    EXPECT_TRUE(Widths(-2.0f).empty());
    EXPECT_EQ(CountLogged("Invalid blur width!"), 2u);
    // Widths up to 23.5 stay a single pass. Above that, the fractional part is dropped before the
    // table is read.
    EXPECT_THAT(Widths(23.5f), ::testing::ElementsAre(23.5f));
    // 24.9 reads the row for 24: 16² + 16² + 8² = 576 = 24².
    EXPECT_THAT(Widths(24.9f), ::testing::ElementsAre(16, 16, 8));
    // 46² = 2116 = 4 × 23², so four full passes.
    EXPECT_THAT(Widths(46.0f), ::testing::ElementsAre(23, 23, 23, 23));
    std::vector<float> widest(14, 23.0f);
    widest.insert(widest.end(), {23, 23, 19});
    EXPECT_EQ(Widths(94.0f), widest);
    EXPECT_EQ(CountLogged("Maximum blur radius exceeded!"), 0u);

    EXPECT_EQ(Widths(120.0f), widest);
    EXPECT_EQ(CountLogged("Maximum blur radius exceeded! Clamping to: 57.7529px. Requested: 73.7271px."), 1u);
    m_Log.Clear();
    // The maximum of 40 applies here: 3 × 23² + 3² + 2² = 1587 + 9 + 4 = 1600 = 40².
    EXPECT_THAT(Widths(60.0f, 40, true), ::testing::ElementsAre(23, 23, 23, 3, 2));
    EXPECT_EQ(CountLogged("Clamping to: 12.2879px. Requested: 18.4318px."), 1u);
}

TEST(BlurKernel, TapsPairNeighbouringTexels)
{
    BlurKernel kernel;
    ASSERT_EQ(ComputeBlurKernel(kernel, 2.0f), 2u);
    // sigma 0.8; half weights L0 (halved centre), L1, L2.
    const double sigma = 0.8;
    double w[3], sum = 0;
    for (int c = 0; c <= 2; ++c) {
        w[c] = std::exp(-0.5 * (c / sigma) * (c / sigma));
        sum += c ? 2 * w[c] : w[c];
    }
    const double l0 = w[0] / sum / 2, l1 = w[1] / sum, l2 = w[2] / sum;
    EXPECT_NEAR(double(kernel.Weights[0]), l0, 1e-6);
    EXPECT_EQ(kernel.Offsets[0][0], 0.0f);
    // Taps 1 and 2 share one sample placed between them. Its weight is l1 + l2, and its offset 1 +
    // l2 / (l1 + l2) leans toward texel 2 in proportion to texel 2's weight.
    EXPECT_NEAR(double(kernel.Weights[1]), l1 + l2, 1e-6);
    EXPECT_NEAR(double(kernel.Offsets[1][0]), 1 + l2 / (l1 + l2), 1e-6);

    for (float width : {1.0f, 3.0f, 7.5f, 23.0f, 23.5f}) {
        ASSERT_LE(ComputeBlurKernel(kernel, width), 12u);
        double total = 0;
        // The centre weight is stored halved, so doubling every tap weight and summing must give
        // 1.
        for (uint32_t t = 0; t < 12; ++t)
            total += 2.0 * double(kernel.Weights[t]);
        EXPECT_NEAR(total, 1.0, 1e-5) << width;
    }
    // 23.5 is the width that uses all 12 taps.
    EXPECT_EQ(ComputeBlurKernel(kernel, 23.5f), 12u);
}

} // namespace
} // namespace mirzel
