#include "support/FakeBackendFixture.h"
#include "support/GLTestHarness.h"

#include "ContainerFileBuilders.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

// Each compressed family read from its container, handed to the back end
// unchanged and sampled on the GPU (llvmpipe decodes every family itself):
// hand-written blocks whose decode is known exactly.
namespace mirzel {
namespace {

using testing::AstcFile;
using testing::ContainerBytes;
using testing::DdsFile;
using testing::Float4;
using testing::FourCC;
using testing::KtxFile;
using testing::PkmFile;
using testing::Quad;

constexpr float Side = 16.0f;

// Two 565 colours, red then blue, rows of texels alternating between them.
std::vector<uint8_t> RedBlueRows()
{
    return {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0x00, 0x55};
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bits written from the least significant bit of byte 0 on.
class BlockBits {
public:
    void Put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++m_Bit)
            if (value >> i & 1u)
                m_Bytes[m_Bit / 8] = uint8_t(m_Bytes[m_Bit / 8] | (1u << (m_Bit % 8)));
    }
    std::vector<uint8_t> Bytes() const { return {m_Bytes.begin(), m_Bytes.end()}; }

private:
    std::array<uint8_t, 16> m_Bytes{};
    uint32_t m_Bit = 0;
};

// BC6H mode 11 (one region, 10-bit endpoints): the largest positive value in
// red and blue, which the RGBA8 target clamps to 1.
std::vector<uint8_t> Bc6hMagenta()
{
    BlockBits bits;
    bits.Put(0x03, 5);
    for (uint32_t endpoint = 0; endpoint < 2; ++endpoint) {
        bits.Put(511, 10);
        bits.Put(0, 10);
        bits.Put(511, 10);
    }
    return bits.Bytes(); // indices all 0
}

// BC7 mode 6: both endpoints (127, 0, 127, 127) with p-bit 1.
std::vector<uint8_t> Bc7Solid()
{
    BlockBits bits;
    bits.Put(1u << 6, 7);
    for (uint32_t value : {127u, 127u, 0u, 0u, 127u, 127u, 127u, 127u})
        bits.Put(value, 7);
    bits.Put(1, 1);
    bits.Put(1, 1);
    return bits.Bytes();
}

// An individual-mode ETC1 block, red 15 | 15, table 0, every index 0 (+2).
const std::vector<uint8_t> EtcRed = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// An EAC block: base, multiplier 0 and table 0, every index 0.
std::vector<uint8_t> Eac(uint8_t base)
{
    return {base, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}
// An ASTC void-extent block of one LDR colour (unorm16 channels).
const std::vector<uint8_t> AstcMagenta = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

ContainerBytes Dds(uint32_t fourCC, std::vector<uint8_t> block)
{
    DdsFile dds;
    dds.FourCode = fourCC;
    dds.Payload = std::move(block);
    return dds.Build();
}

ContainerBytes Dx10(uint32_t dxgi, std::vector<uint8_t> block)
{
    DdsFile dds;
    dds.Extended = DdsFile::Extension::Dx10;
    dds.Dxgi = dxgi;
    dds.Payload = std::move(block);
    return dds.Build();
}

ContainerBytes Ktx(uint32_t internalFormat, std::vector<uint8_t> block, bool bigEndian = false)
{
    KtxFile ktx;
    ktx.GlInternalFormat = internalFormat;
    ktx.BigEndian = bigEndian;
    ktx.Payload = std::move(block);
    return ktx.Build();
}

struct Family {
    std::string Name;
    ContainerBytes File;
    std::function<Float4(uint32_t texelX, uint32_t texelY)> Expected;
};

Float4 Rgba8(float r, float g, float b, float a = 255.0f)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

std::vector<Family> Families()
{
    const auto redBlue = [](uint32_t, uint32_t y) { return y % 2 ? Rgba8(0, 0, 255) : Rgba8(255, 0, 0); };
    const auto solid = [](Float4 color) { return [color](uint32_t, uint32_t) { return color; }; };
    std::vector<Family> families = {
        {"BC1", Dds(FourCC('D', 'X', 'T', '1'), RedBlueRows()), redBlue},
        {"BC2", Dx10(74, Concat(std::vector<uint8_t>(8, 0xFF), RedBlueRows())), redBlue},
        {"BC3", Dx10(77, Concat({255, 0, 0, 0, 0, 0, 0, 0}, RedBlueRows())), redBlue},
        {"BC4", Dds(FourCC('A', 'T', 'I', '1'), {200, 0, 0, 0, 0, 0, 0, 0}), solid(Rgba8(200, 0, 0))},
        {"BC5", Dds(FourCC('A', 'T', 'I', '2'), {200, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0}),
         solid(Rgba8(200, 100, 0))},
        {"BC6H", Dx10(95, Bc6hMagenta()), solid(Rgba8(255, 0, 255))},
        {"BC7", Dx10(98, Bc7Solid()), solid(Rgba8(255, 1, 255))},
        // ETC1 goes up as ETC2 RGB on desktop GL: the same texels.
        {"ETC1", PkmFile{0, 4, 4, EtcRed}.Build(), solid(Rgba8(255, 2, 2))},
        {"ETC2", Ktx(37492, EtcRed, true), solid(Rgba8(255, 2, 2))},
        {"ETC2_EAC", Ktx(37496, Concat(Eac(255), EtcRed)), solid(Rgba8(255, 2, 2))},
        // (128 * 8 + 4 - 3) / 2047
        {"EAC_R11", Ktx(37488, Eac(128)), solid(Float4{1025.0f / 2047.0f, 0, 0, 1})},
    };
    const uint8_t footprints[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                       {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    for (const auto& footprint : footprints) {
        AstcFile astc;
        astc.BlockX = footprint[0];
        astc.BlockY = footprint[1];
        astc.Width = footprint[0];
        astc.Height = footprint[1];
        astc.Payload = AstcMagenta;
        families.push_back({"ASTC_" + std::to_string(footprint[0]) + "x" + std::to_string(footprint[1]),
                            astc.Build(), solid(Rgba8(255, 0, 255))});
    }
    return families;
}

using GLCompressedPixelTest = testing::GLBackendTest;

TEST_F(GLCompressedPixelTest, EveryFamilyUploadsUnchangedAndSamples)
{
    uint32_t id = 600;
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.Name);
        ImageInfo info;
        FrameResult frame;
        uint32_t firstOut = 0, decoded = 0;
        ASSERT_EQ(Library::DecodeImageMemory(family.File.data(), uint32_t(family.File.size()), 0, 1, false, info,
                                             firstOut, decoded, &frame, PixelFormat::RGBA8),
                  ImageDecodeResult::Success);
        ASSERT_EQ(decoded, 1u);
        TextureDesc desc = testing::Texture(uint32_t(info.Width), info.Height, info.Format);
        const uint64_t bytes = desc.ComputeByteSize();
        ASSERT_TRUE(m_Backend->CreateTexture(++id, desc, frame.Pixels, uint32_t(bytes)));
        Library::FreeDecodedImage(frame.Pixels);
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));

        // The texture stretched over the target, point sampled.
        const Quad full(0, 0, Side, Side, {0, 0, 1, 0}, {1 / Side, 0, 0, 0}, {0, 1 / Side, 0, 0});
        const auto pixels = Draw(0, 3, {full}, {{1, 0, 1, 1}, {0, 0, 0, 2}, {0, 0, -1, -1}}, {id});
        const uint32_t width = uint32_t(info.Width), height = info.Height;
        ExpectPixels(pixels, [&](float x, float y) {
            return family.Expected(uint32_t(x / Side * float(width)), uint32_t(y / Side * float(height)));
        });
    }
}

} // namespace
} // namespace mirzel
