/*
 * Checks the lookups that turn the player's numeric pixel formats, vertex types, index formats,
 * sampler filters, addressing modes, comparisons and stencil operations into Direct3D 11 values,
 * along with bits per texel, vertex strides and index sizes. The fixture sends the standard
 * backend logger into a recorder for each test. Unknown filters, address modes and stencil
 * operations write a message and fall back to a default, while an unknown comparison falls back
 * without writing anything.
 */
#include "d3d11/Dx11Formats.h"
#include "stream/PixelFormatBits.h"

#include "support/BackendTestSupport.h"

#include <gtest/gtest.h>

namespace mirzel::dx11 {
namespace {

class Dx11TranslationTest : public ::testing::Test {
protected:
    void SetUp() override { StandardBackendLogger::Instance().SetTarget(&m_Log); }
    // The logger is detached before the fixture, and with it m_Log, is destroyed, so the singleton
    // never keeps a pointer to a dead recorder.
    void TearDown() override { StandardBackendLogger::Instance().SetTarget(nullptr); }
    testing::BackendLogRecorder m_Log;
};

TEST_F(Dx11TranslationTest, FormatsWithoutADxgiEquivalentCannotBeCreated)
{
    // ETC, EAC, ASTC, RGB8 and values past the table.
    for (uint32_t format : {12u, 16u, 22u, 23u, 50u, 51u, 54u, 1000u})
        EXPECT_EQ(ToDxgiFormat(format), DxgiFormat::Unknown) << format;
}

// Block formats report bits per texel: BC1's 8-byte 4x4 block is 64 bits over 16 texels, which
// gives 4. Formats without a DXGI match report 0 bits.
TEST_F(Dx11TranslationTest, PixelFormatsAndTheirBits)
{
    struct Case {
        uint32_t PixelFormat;
        DxgiFormat Format;
        uint32_t Bits;
    };
    const Case cases[] = {
        {0, DxgiFormat::R8G8B8A8Unorm, 32},
        {1, DxgiFormat::R16G16B16A16Float, 64},
        {2, DxgiFormat::R32G32B32A32Float, 128},
        {3, DxgiFormat::R8Unorm, 8},
        {4, DxgiFormat::R16Unorm, 16},
        {5, DxgiFormat::BC1Unorm, 4},
        {6, DxgiFormat::BC2Unorm, 8},
        {7, DxgiFormat::BC3Unorm, 8},
        {8, DxgiFormat::BC4Unorm, 4},
        {9, DxgiFormat::BC5Unorm, 8},
        {10, DxgiFormat::BC6HSf16, 8},
        {11, DxgiFormat::BC7Unorm, 8},
        {52, DxgiFormat::R8G8B8A8UnormSrgb, 32},
        {53, DxgiFormat::B8G8R8A8Unorm, 32},
        {51, DxgiFormat::Unknown, 0},
        {23, DxgiFormat::Unknown, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToDxgiFormat(c.PixelFormat), c.Format) << c.PixelFormat;
        EXPECT_EQ(PixelFormatBitsPerTexel(c.PixelFormat), c.Bits) << c.PixelFormat;
    }
}

TEST_F(Dx11TranslationTest, StridesAndIndexSizes)
{
    // The array is indexed by vertex type, so types 5 and 6 are expected to have no stride.
    const uint32_t strides[] = {32, 16, 4, 48, 52, 0, 0};
    for (uint32_t type = 0; type < 7; ++type)
        EXPECT_EQ(VertexStride(type), strides[type]) << type;
    // Index format 3 has no element size.
    const uint32_t sizes[] = {1, 2, 4, 0};
    for (uint32_t format = 0; format < 4; ++format)
        EXPECT_EQ(IndexElementSize(format), sizes[format]) << format;
}

TEST_F(Dx11TranslationTest, UnknownValuesLogAndFallBack)
{
    EXPECT_EQ(ToSamplerFilter(3), SamplerFilter::MinMagMipPoint);
    EXPECT_TRUE(m_Log.Contains(5, "Unknown filter"));
    EXPECT_EQ(ToAddressMode(3), AddressMode::Clamp);
    EXPECT_TRUE(m_Log.Contains(5, "Unknown addressing mode"));
    // Stencil operation 8 falls back to 1, the same value "keep" (input 0) maps to.
    EXPECT_EQ(ToStencilOperation(8), 1u);
    EXPECT_TRUE(m_Log.Contains(5, "Unknown stencil op!"));
    // Exactly one message for each of the three unknown values.
    EXPECT_EQ(m_Log.Messages.size(), 3u);
    // An unknown comparison is "always", silently.
    EXPECT_EQ(ToComparison(7), 8u);
    EXPECT_EQ(m_Log.Messages.size(), 3u);
}

TEST_F(Dx11TranslationTest, KnownValuesAreSilent)
{
    EXPECT_EQ(ToSamplerFilter(0), SamplerFilter::MinMagMipPoint);
    EXPECT_EQ(ToSamplerFilter(1), SamplerFilter::MinMagLinearMipPoint);
    EXPECT_EQ(ToSamplerFilter(2), SamplerFilter::MinMagMipLinear);
    EXPECT_EQ(ToAddressMode(0), AddressMode::Wrap);
    EXPECT_EQ(ToAddressMode(1), AddressMode::Mirror);
    EXPECT_EQ(ToAddressMode(2), AddressMode::Clamp);
    // never, less, less-equal, greater, greater-equal, equal, not-equal
    const uint32_t comparisons[] = {1, 2, 4, 5, 7, 3, 6};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(ToComparison(i), comparisons[i]) << i;
    // keep, zero, replace, invert, increment-saturate, decrement-saturate, increment, decrement
    const uint32_t operations[] = {1, 2, 3, 6, 4, 5, 7, 8};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(ToStencilOperation(i), operations[i]) << i;
    // Every valid input goes through without a single log message.
    EXPECT_TRUE(m_Log.Messages.empty());
}

} // namespace
} // namespace mirzel::dx11
