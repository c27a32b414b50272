/*
 * Table-driven tests of the decoder's container readers for DDS, KTX 1.1, KTX 2.0, PKM and ASTC,
 * fed with byte images from the ContainerFileBuilders types. ContainerReaderTest wraps
 * DecodeImageMemory and GetImageInfo. It copies and frees the decoded frame at once and gathers
 * error-level log lines, so each test can check allocations and messages afterwards. AcceptedFiles
 * lists valid files with the format, size, flags and data slice each must produce; every row is
 * decoded whole and also at every shorter length. RefusedFiles changes one field of a valid file
 * per case and expects a single exact error message and no allocation. The remaining tests cover
 * byte order, level order, channel swapping, header flags, allocation failure and writing the
 * accepted files out as fuzz seeds.
 */
#include "ContainerFileBuilders.h"
#include "ImageTestSupport.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/PixelFormat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::AstcFile;
using testing::Bytes;
using testing::CountingBytes;
using testing::DdsFile;
using testing::FourCC;
using testing::Ktx2File;
using testing::KtxFile;
using testing::PkmFile;

// Shared harness: tests decode only through Decode or Info and check the log only through Errors,
// and then compare the allocator counters against the fixture's values.
class ContainerReaderTest : public testing::ImageCodecTest {
protected:
    // One decode's outcome. Frame stays empty unless exactly one frame came back with pixels.
    struct Read {
        ImageDecodeResult Result = ImageDecodeResult::Failure;
        ImageInfo Info;
        uint32_t FramesDecoded = 0;
        Bytes Frame; // the first `expected` bytes of frame 0
    };

    // Decodes the whole file to RGBA8, copies the first frameBytes bytes of frame 0 and frees the
    // decoder's buffer straight away, so a later Live() or allocator check sees only what the
    // decoder kept. frameBytes must not exceed the frame's size; 0 copies nothing, which is what
    // the refusal and truncation tests pass.
    Read Decode(const Bytes& file, size_t frameBytes)
    {
        Read read;
        FrameResult frame;
        uint32_t firstOut = 0;
        // The size is narrowed to uint32_t, which the small built files fit.
        read.Result = Library::DecodeImageMemory(file.data(), uint32_t(file.size()), 0, 1, false, read.Info, firstOut,
                                                 read.FramesDecoded, &frame, PixelFormat::RGBA8);
        // Both checks guard the copy: a failed decode can leave FramesDecoded at 0 or Pixels null,
        // and Frame then stays empty.
        if (read.FramesDecoded == 1 && frame.Pixels) {
            const auto* bytes = static_cast<const uint8_t*>(frame.Pixels);
            read.Frame.assign(bytes, bytes + frameBytes);
            // Freed here rather than by the caller, so Read holds plain bytes and the decoder's
            // buffer never outlives this call.
            Library::FreeDecodedImage(frame.Pixels);
        }
        return read;
    }

    // The header-only path: it fills info without decoding pixels. The accepted-file test expects
    // it to fail for ASTC rows and to succeed for every other row.
    ImageDecodeResult Info(const Bytes& file, ImageInfo& info)
    {
        return Library::GetImageInfo(file.data(), uint32_t(file.size()), info);
    }

    // Keeps the text of each message at Error severity or above, in logged order, so a refusal
    // test can demand exactly one specific message.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const auto& message : m_Log.Messages())
            if (message.Severity >= Logging::Error)
                errors.push_back(message.Text);
        return errors;
    }
};

// --- Accepted files: format mapping, sizes, flags and the data handed out ---

struct Accepted {
    // Used as the gtest parameter name, so it must be unique and contain only letters, digits and
    // underscores.
    std::string Name;
    // Builds the file again on each call, so each test works on its own copy that it can cut or
    // write out.
    std::function<Bytes()> File;
    PixelFormat Format;
    // Width and Height as the decoder must report them, which can be rounded up from the file's
    // sides: Ktx30x30 stores 30 and expects 32.
    int32_t Width;
    uint32_t Height;
    uint16_t Mips;
    // The expected ImageInfo::Flags. In this table only LegacyDxt2 and LegacyDxt4 expect a nonzero
    // value, 4.
    int32_t Flags;
    // 1 on the generated ASTC rows and 0 everywhere else; the accepted test also uses it to decide
    // that GetImageInfo must fail.
    uint32_t OriginKind;
    // 0 on the KTX2 rows, whose level order in the file differs from the frame's, and that value
    // skips the byte comparison.
    size_t DataOffset; // where the frame's bytes start in the file
    // The length of frame 0 to compare, summed over all mip levels: DdsMips needs 32 + 8 + 8 = 48.
    size_t DataBytes;
};

// A DDS file with the DX10 extension, the given DXGI number and a counting payload of `bytes`
// bytes. mips defaults to 0, and rows built with it still expect one level.
Bytes DdsDx10(uint32_t dxgi, uint32_t width, uint32_t height, size_t bytes, uint32_t mips = 0)
{
    DdsFile dds;
    dds.Extended = DdsFile::Extension::Dx10;
    dds.Dxgi = dxgi;
    dds.Width = width;
    dds.Height = height;
    dds.MipCount = mips;
    dds.Payload = CountingBytes(bytes);
    return dds.Build();
}

// A DDS file without the extension, described by flags, FourCC, bit count and channel masks. The
// masks fill Masks from index 0; an empty list leaves Masks as the builder set them.
Bytes DdsLegacy(uint32_t pixelFlags, uint32_t fourCC, uint32_t bitCount, std::initializer_list<uint32_t> masks,
                size_t bytes, uint32_t width = 4, uint32_t height = 4)
{
    DdsFile dds;
    dds.PixelFlags = pixelFlags;
    dds.FourCode = fourCC;
    dds.BitCount = bitCount;
    std::copy(masks.begin(), masks.end(), dds.Masks);
    dds.Width = width;
    dds.Height = height;
    dds.Payload = CountingBytes(bytes);
    return dds.Build();
}

// Adds 12 key/value bytes (seed 99) ahead of the data, which KtxData accounts for. bigEndian
// switches the builder to the other byte order.
Bytes Ktx11(uint32_t internalFormat, uint32_t width, uint32_t height, size_t bytes, bool bigEndian = false)
{
    KtxFile ktx;
    ktx.GlInternalFormat = internalFormat;
    ktx.Width = width;
    ktx.Height = height;
    ktx.BigEndian = bigEndian;
    ktx.KeyValues = CountingBytes(12, 99);
    ktx.Payload = CountingBytes(bytes);
    return ktx.Build();
}

// One level per entry, entry 0 being level 0. Level i's counting bytes start at 10 * i + 1, giving
// the seeds 1, 11 and 21 that Ktx2LevelsAreJoinedInIndexOrder rebuilds.
Bytes Ktx2(uint32_t vkFormat, std::vector<size_t> levelBytes, uint32_t width = 4, uint32_t height = 4)
{
    Ktx2File ktx;
    ktx.VkFormat = vkFormat;
    ktx.Width = width;
    ktx.Height = height;
    ktx.Levels = uint32_t(levelBytes.size());
    for (size_t i = 0; i < levelBytes.size(); ++i)
        ktx.LevelData.push_back(CountingBytes(levelBytes[i], uint8_t(10 * i + 1)));
    return ktx.Build();
}

Bytes Pkm(uint16_t format, uint16_t width, uint16_t height, size_t bytes)
{
    PkmFile pkm;
    pkm.Format = format;
    pkm.Width = width;
    pkm.Height = height;
    pkm.Payload = CountingBytes(bytes);
    return pkm.Build();
}

// bx and by set the block footprint; the caller sizes the payload at 16 bytes per block.
Bytes Astc(uint8_t bx, uint8_t by, uint32_t width, uint32_t height, size_t bytes)
{
    AstcFile astc;
    astc.BlockX = bx;
    astc.BlockY = by;
    astc.Width = width;
    astc.Height = height;
    astc.Payload = CountingBytes(bytes);
    return astc.Build();
}

// Where frame data starts in each builder's output: DDS at 128, DX10 DDS 20 bytes later at 148.
// KTX 1.1 data follows its 64-byte header, the 12 key/value bytes from Ktx11 and a 4-byte field.
// PKM and ASTC data follow 16-byte headers.
constexpr size_t DdsData = 128, Dx10Data = 148, KtxData = 64 + 12 + 4, PkmData = 16, AstcData = 16;
// Pixel-format flag values that DdsLegacy passes as PixelFlags.
constexpr uint32_t Rgb = 0x40, Luminance = 0x20000, Alpha = 0x2, Four = 0x4;

std::vector<Accepted> AcceptedFiles()
{
    using F = PixelFormat;
    // Each row lists, in Accepted's field order: name, builder, format, width, height, mips,
    // flags, origin kind, data offset and data length.
    std::vector<Accepted> cases = {
        // DX10 header: every listed DXGI number.
        {"Dds2", [] { return DdsDx10(2, 2, 2, 64); }, F::RGBA32F, 2, 2, 1, 0, 0, Dx10Data, 64},
        {"Dds10", [] { return DdsDx10(10, 2, 2, 32); }, F::RGBA16F, 2, 2, 1, 0, 0, Dx10Data, 32},
        {"Dds27", [] { return DdsDx10(27, 2, 2, 16); }, F::RGBA8, 2, 2, 1, 0, 0, Dx10Data, 16},
        {"Dds28", [] { return DdsDx10(28, 2, 2, 16); }, F::RGBA8, 2, 2, 1, 0, 0, Dx10Data, 16},
        {"Dds29", [] { return DdsDx10(29, 2, 2, 16); }, F::RGBA8, 2, 2, 1, 0, 0, Dx10Data, 16},
        {"Dds31", [] { return DdsDx10(31, 2, 2, 16); }, F::RGBA8, 2, 2, 1, 0, 0, Dx10Data, 16},
        {"Dds56", [] { return DdsDx10(56, 2, 2, 8); }, F::R16, 2, 2, 1, 0, 0, Dx10Data, 8},
        {"Dds61", [] { return DdsDx10(61, 2, 2, 4); }, F::R8, 2, 2, 1, 0, 0, Dx10Data, 4},
        {"Dds65", [] { return DdsDx10(65, 2, 2, 4); }, F::R8, 2, 2, 1, 0, 0, Dx10Data, 4},
        {"Dds70", [] { return DdsDx10(70, 4, 4, 8); }, F::BC1, 4, 4, 1, 0, 0, Dx10Data, 8},
        {"Dds71", [] { return DdsDx10(71, 4, 4, 8); }, F::BC1, 4, 4, 1, 0, 0, Dx10Data, 8},
        {"Dds73", [] { return DdsDx10(73, 4, 4, 16); }, F::BC2, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds74", [] { return DdsDx10(74, 4, 4, 16); }, F::BC2, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds76", [] { return DdsDx10(76, 4, 4, 16); }, F::BC3, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds77", [] { return DdsDx10(77, 4, 4, 16); }, F::BC3, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds79", [] { return DdsDx10(79, 4, 4, 8); }, F::BC4, 4, 4, 1, 0, 0, Dx10Data, 8},
        {"Dds80", [] { return DdsDx10(80, 4, 4, 8); }, F::BC4, 4, 4, 1, 0, 0, Dx10Data, 8},
        {"Dds82", [] { return DdsDx10(82, 4, 4, 16); }, F::BC5, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds83", [] { return DdsDx10(83, 4, 4, 16); }, F::BC5, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds94", [] { return DdsDx10(94, 4, 4, 16); }, F::BC6H, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds95", [] { return DdsDx10(95, 4, 4, 16); }, F::BC6H, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds96", [] { return DdsDx10(96, 4, 4, 16); }, F::BC6H, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds97", [] { return DdsDx10(97, 4, 4, 16); }, F::BC7, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds98", [] { return DdsDx10(98, 4, 4, 16); }, F::BC7, 4, 4, 1, 0, 0, Dx10Data, 16},
        {"Dds99", [] { return DdsDx10(99, 4, 4, 16); }, F::BC7, 4, 4, 1, 0, 0, Dx10Data, 16},
        // A 6 x 5 BC1 chain: 2x2 + 1x1 + 1x1 blocks of 8 bytes.
        {"DdsMips", [] { return DdsDx10(71, 6, 5, 48, 3); }, F::BC1, 6, 5, 3, 0, 0, Dx10Data, 48},
        // Legacy pixel formats.
        {"LegacyDxt1", [] { return DdsLegacy(Four, FourCC('D', 'X', 'T', '1'), 0, {}, 8); }, F::BC1, 4, 4, 1, 0, 0,
         DdsData, 8},
        {"LegacyDxt2", [] { return DdsLegacy(Four, FourCC('D', 'X', 'T', '2'), 0, {}, 16); }, F::BC2, 4, 4, 1, 4, 0,
         DdsData, 16},
        {"LegacyDxt3", [] { return DdsLegacy(Four, FourCC('D', 'X', 'T', '3'), 0, {}, 16); }, F::BC2, 4, 4, 1, 0, 0,
         DdsData, 16},
        {"LegacyDxt4", [] { return DdsLegacy(Four, FourCC('D', 'X', 'T', '4'), 0, {}, 16); }, F::BC3, 4, 4, 1, 4, 0,
         DdsData, 16},
        {"LegacyDxt5", [] { return DdsLegacy(Four, FourCC('D', 'X', 'T', '5'), 0, {}, 16); }, F::BC3, 4, 4, 1, 0, 0,
         DdsData, 16},
        {"LegacyAti1", [] { return DdsLegacy(Four, FourCC('A', 'T', 'I', '1'), 0, {}, 8); }, F::BC4, 4, 4, 1, 0, 0,
         DdsData, 8},
        {"LegacyBc4u", [] { return DdsLegacy(Four, FourCC('B', 'C', '4', 'U'), 0, {}, 8); }, F::BC4, 4, 4, 1, 0, 0,
         DdsData, 8},
        {"LegacyAti2", [] { return DdsLegacy(Four, FourCC('A', 'T', 'I', '2'), 0, {}, 16); }, F::BC5, 4, 4, 1, 0, 0,
         DdsData, 16},
        {"LegacyBc5u", [] { return DdsLegacy(Four, FourCC('B', 'C', '5', 'U'), 0, {}, 16); }, F::BC5, 4, 4, 1, 0, 0,
         DdsData, 16},
        {"LegacyD3dHalf", [] { return DdsLegacy(Four, 113, 0, {}, 128); }, F::RGBA16F, 4, 4, 1, 0, 0, DdsData, 128},
        {"LegacyD3dFloat", [] { return DdsLegacy(Four, 116, 0, {}, 256); }, F::RGBA32F, 4, 4, 1, 0, 0, DdsData, 256},
        {"LegacyRgba",
         [] { return DdsLegacy(Rgb, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 64); }, F::RGBA8, 4, 4, 1, 0, 0,
         DdsData, 64},
        {"LegacyLuminance8", [] { return DdsLegacy(Luminance, 0, 8, {0xFF, 0, 0, 0}, 16); }, F::R8, 4, 4, 1, 0, 0,
         DdsData, 16},
        {"LegacyLuminance16", [] { return DdsLegacy(Luminance, 0, 16, {0xFFFF, 0, 0, 0}, 32); }, F::R16, 4, 4, 1, 0,
         0, DdsData, 32},
        {"LegacyAlpha8", [] { return DdsLegacy(Alpha, 0, 8, {0, 0, 0, 0xFF}, 16); }, F::R8, 4, 4, 1, 0, 0, DdsData,
         16},
        // KTX 1.1, every internal format; 30 x 30 reports 32 x 32.
        {"Ktx36196", [] { return Ktx11(36196, 4, 4, 8); }, F::ETC1_RGB8, 4, 4, 1, 0, 0, KtxData, 8},
        {"Ktx37492", [] { return Ktx11(37492, 4, 4, 8); }, F::ETC2_RGB8, 4, 4, 1, 0, 0, KtxData, 8},
        {"Ktx37496", [] { return Ktx11(37496, 4, 4, 16); }, F::ETC2_RGBA8, 4, 4, 1, 0, 0, KtxData, 16},
        {"Ktx37494", [] { return Ktx11(37494, 4, 4, 8); }, F::ETC2_RGB8A1, 4, 4, 1, 0, 0, KtxData, 8},
        {"Ktx37488", [] { return Ktx11(37488, 4, 4, 8); }, F::EAC_R11, 4, 4, 1, 0, 0, KtxData, 8},
        {"Ktx37490", [] { return Ktx11(37490, 4, 4, 16); }, F::EAC_RG11, 4, 4, 1, 0, 0, KtxData, 16},
        {"Ktx37489", [] { return Ktx11(37489, 4, 4, 8); }, F::EAC_R11_Signed, 4, 4, 1, 0, 0, KtxData, 8},
        {"Ktx37491", [] { return Ktx11(37491, 4, 4, 16); }, F::EAC_RG11_Signed, 4, 4, 1, 0, 0, KtxData, 16},
        {"Ktx37493", [] { return Ktx11(37493, 4, 4, 8); }, F::ETC2_SRGB8, 4, 4, 1, 0, 0, KtxData, 8},
        {"Ktx37495", [] { return Ktx11(37495, 4, 4, 8); }, F::ETC2_SRGB8A1, 4, 4, 1, 0, 0, KtxData, 8},
        {"Ktx37497", [] { return Ktx11(37497, 4, 4, 16); }, F::ETC2_SRGB8_A8, 4, 4, 1, 0, 0, KtxData, 16},
        {"Ktx30x30", [] { return Ktx11(36196, 30, 30, 512); }, F::ETC1_RGB8, 32, 32, 1, 0, 0, KtxData, 512},
        {"KtxBigEndian", [] { return Ktx11(36196, 30, 30, 512, true); }, F::ETC1_RGB8, 32, 32, 1, 0, 0, KtxData,
         512},
        // KTX 2.0, every VkFormat; levels joined level 0 first.
        {"Ktx2_9", [] { return Ktx2(9, {16}); }, F::R8, 4, 4, 1, 0, 0, 0, 16},
        {"Ktx2_37", [] { return Ktx2(37, {64}); }, F::RGBA8, 4, 4, 1, 0, 0, 0, 64},
        {"Ktx2_70", [] { return Ktx2(70, {32}); }, F::R16, 4, 4, 1, 0, 0, 0, 32},
        {"Ktx2_97", [] { return Ktx2(97, {128}); }, F::RGBA16F, 4, 4, 1, 0, 0, 0, 128},
        {"Ktx2_109", [] { return Ktx2(109, {256}); }, F::RGBA32F, 4, 4, 1, 0, 0, 0, 256},
        {"Ktx2_133", [] { return Ktx2(133, {8}); }, F::BC1, 4, 4, 1, 0, 0, 0, 8},
        {"Ktx2_135", [] { return Ktx2(135, {16}); }, F::BC2, 4, 4, 1, 0, 0, 0, 16},
        {"Ktx2_137", [] { return Ktx2(137, {16}); }, F::BC3, 4, 4, 1, 0, 0, 0, 16},
        {"Ktx2_139", [] { return Ktx2(139, {8}); }, F::BC4, 4, 4, 1, 0, 0, 0, 8},
        {"Ktx2_141", [] { return Ktx2(141, {16}); }, F::BC5, 4, 4, 1, 0, 0, 0, 16},
        {"Ktx2_144", [] { return Ktx2(144, {16}); }, F::BC6H, 4, 4, 1, 0, 0, 0, 16},
        {"Ktx2_145", [] { return Ktx2(145, {16}); }, F::BC7, 4, 4, 1, 0, 0, 0, 16},
        {"Ktx2Mips", [] { return Ktx2(133, {32, 8, 8}, 8, 8); }, F::BC1, 8, 8, 3, 0, 0, 0, 48},
        // PKM, every format byte.
        {"Pkm0", [] { return Pkm(0, 4, 4, 8); }, F::ETC1_RGB8, 4, 4, 1, 0, 0, PkmData, 8},
        {"Pkm1", [] { return Pkm(1, 4, 4, 8); }, F::ETC2_RGB8, 4, 4, 1, 0, 0, PkmData, 8},
        {"Pkm3", [] { return Pkm(3, 4, 4, 16); }, F::ETC2_RGBA8, 4, 4, 1, 0, 0, PkmData, 16},
        {"Pkm4", [] { return Pkm(4, 4, 4, 8); }, F::ETC2_RGB8A1, 4, 4, 1, 0, 0, PkmData, 8},
        {"Pkm5", [] { return Pkm(5, 4, 4, 8); }, F::EAC_R11, 4, 4, 1, 0, 0, PkmData, 8},
        {"Pkm6", [] { return Pkm(6, 4, 4, 16); }, F::EAC_RG11, 4, 4, 1, 0, 0, PkmData, 16},
        {"Pkm7", [] { return Pkm(7, 4, 4, 8); }, F::EAC_R11_Signed, 4, 4, 1, 0, 0, PkmData, 8},
        {"Pkm8", [] { return Pkm(8, 8, 4, 32); }, F::EAC_RG11_Signed, 8, 4, 1, 0, 0, PkmData, 32},
    };
    // ASTC, the 14 footprints, each over a 13 x 11 image.
    const uint8_t footprints[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                       {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    // The ASTC rows are generated, and each expects ASTC_4x4 plus the footprint's index, so the
    // PixelFormat values must follow the order of `footprints`.
    for (int i = 0; i < 14; ++i) {
        const uint8_t bx = footprints[i][0], by = footprints[i][1];
        // Whole blocks per side, rounded up, times 16 bytes a block: 4x4 gives 4 * 3 * 16 = 192
        // and 12x12 gives 2 * 1 * 16 = 32.
        const size_t bytes = size_t((13 + bx - 1) / bx) * ((11 + by - 1) / by) * 16;
        // [=] copies bx, by and bytes, so each generated builder keeps its own footprint after the
        // loop moves on.
        cases.push_back({"Astc" + std::to_string(bx) + "x" + std::to_string(by),
                         [=] { return Astc(bx, by, 13, 11, bytes); },
                         PixelFormat(uint32_t(PixelFormat::ASTC_4x4) + uint32_t(i)), 13, 11, 1, 0, 1, AstcData,
                         bytes});
    }
    return cases;
}

class AcceptedContainer : public ContainerReaderTest, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedContainer, ReportsItsFormatAndHandsOutItsDataUnchanged)
{
    const Accepted& c = GetParam();
    // Built once, so Decode, Info and the expected slice all read the same bytes.
    const Bytes file = c.File();
    // Exactly DataBytes bytes are copied, so a row's DataBytes must not exceed its decoded frame.
    const Read read = Decode(file, c.DataBytes);
    // On failure the logged errors are printed, so a broken row shows its reason.
    ASSERT_EQ(read.Result, ImageDecodeResult::Success) << ::testing::PrintToString(Errors());
    EXPECT_THAT(Errors(), IsEmpty());
    EXPECT_EQ(read.Info.Format, c.Format);
    EXPECT_EQ(read.Info.Width, c.Width);
    EXPECT_EQ(read.Info.Height, c.Height);
    // ContentWidth must equal the reported Width, even on rows where Width was rounded up.
    EXPECT_EQ(read.Info.ContentWidth, c.Width);
    EXPECT_EQ(read.Info.MipLevelCount, c.Mips);
    EXPECT_EQ(read.Info.Flags, c.Flags);
    EXPECT_EQ(read.Info.OriginKind, c.OriginKind);
    // Stops the test here, so the comparison below only runs when exactly one frame was decoded.
    ASSERT_EQ(read.FramesDecoded, 1u);
    // KTX2 levels are stored smallest first: compare against the index.
    if (c.DataOffset != 0) {
        // For one-level rows this is the payload itself; for DdsMips it spans all three levels as
        // stored.
        const Bytes expected(file.begin() + long(c.DataOffset), file.begin() + long(c.DataOffset + c.DataBytes));
        EXPECT_EQ(read.Frame, expected);
    }
    // Decode has already freed the frame, so Live() must be back to 0.
    EXPECT_EQ(Live(), 0u);

    ImageInfo info;
    const bool astc = c.OriginKind == 1;
    // Reads headers only and must agree with Decode on format and width for every container except
    // ASTC.
    EXPECT_EQ(Info(file, info), astc ? ImageDecodeResult::Failure : ImageDecodeResult::Success)
        << "image information reads every container but ASTC";
    if (!astc) {
        EXPECT_EQ(info.Format, c.Format);
        EXPECT_EQ(info.Width, c.Width);
    }
    // Neither path may keep an allocation: the allocator must be back at the fixture's baseline.
    EXPECT_EQ(m_Allocator.Outstanding(), m_Baseline);
}

// Any file cut short of the header and data it describes is refused, with
// nothing allocated for it.
TEST_P(AcceptedContainer, EveryTruncationIsRefusedWithNothingAllocated)
{
    // Every strict prefix, from empty to one byte short, is decoded in turn.
    const Bytes file = GetParam().File();
    const uint64_t allocationsBefore = m_Allocator.TotalAllocations();
    for (size_t length = 0; length < file.size(); ++length) {
        const Bytes cut(file.begin(), file.begin() + long(length));
        // frameBytes is 0 because no cut file may produce a frame.
        const Read read = Decode(cut, 0);
        // PKM, KTX and DDS cuts inside the data of a larger chain stay
        // readable only when the data still covers the image: never here.
        EXPECT_EQ(read.Result, ImageDecodeResult::Failure) << "cut at " << length;
        EXPECT_EQ(read.FramesDecoded, 0u);
    }
    // Compares total allocations, not outstanding ones, so even an allocation that is freed again
    // before returning fails the test.
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocationsBefore);
}

// Test names come from Accepted::Name, so a duplicate name breaks instantiation.
INSTANTIATE_TEST_SUITE_P(Files, AcceptedContainer, ::testing::ValuesIn(AcceptedFiles()),
                         [](const auto& testCase) { return testCase.param.Name; });

TEST_F(ContainerReaderTest, KtxTwinsOfBothByteOrdersReadAlike)
{
    // The table gives this format 16 bytes per 4 x 4 block, so 8 x 8 is four blocks and 64 bytes,
    // the whole frame.
    const Read little = Decode(Ktx11(37496, 8, 8, 64, false), 64);
    const Read big = Decode(Ktx11(37496, 8, 8, 64, true), 64);
    ASSERT_EQ(little.Result, ImageDecodeResult::Success);
    ASSERT_EQ(big.Result, ImageDecodeResult::Success);
    EXPECT_EQ(little.Frame, big.Frame);
    // Compares the whole struct byte for byte, so every field must match across the two byte
    // orders, not just format and size.
    EXPECT_EQ(0, std::memcmp(&little.Info, &big.Info, sizeof(ImageInfo)));
}

// Files store the smallest level first; the frame holds level 0 first.
TEST_F(ContainerReaderTest, Ktx2LevelsAreJoinedInIndexOrder)
{
    // An 8 x 8 BC1 chain with levels of 32, 8 and 8 bytes gives 48 bytes in the frame.
    const Read read = Decode(Ktx2(133, {32, 8, 8}, 8, 8), 48);
    ASSERT_EQ(read.Result, ImageDecodeResult::Success);
    // Level 0 was written with seed 1 and levels 1 and 2 with seeds 11 and 21 (Ktx2's 10 * i + 1),
    // appended in that order.
    Bytes expected = CountingBytes(32, 1);
    for (uint8_t seed : {uint8_t(11), uint8_t(21)}) {
        const Bytes level = CountingBytes(8, seed);
        expected.insert(expected.end(), level.begin(), level.end());
    }
    EXPECT_EQ(read.Frame, expected);
}

TEST_F(ContainerReaderTest, BgraDdsArrivesAsRgbaWithRedAndBlueExchanged)
{
    // Runs the same check on a legacy header described by masks and on a DX10 header.
    for (const bool legacy : {true, false}) {
        // 2 x 2 texels of 4 bytes give 16 bytes of payload.
        const Bytes file = legacy ? DdsLegacy(Rgb, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 2 * 2 * 4, 2, 2)
                                  : DdsDx10(87, 2, 2, 2 * 2 * 4);
        const Read read = Decode(file, 16);
        ASSERT_EQ(read.Result, ImageDecodeResult::Success);
        EXPECT_EQ(read.Info.Format, PixelFormat::RGBA8);
        // The payload starts right after whichever header was built.
        const size_t start = legacy ? DdsData : Dx10Data;
        // Worked case, texel 1: the source bytes sit at start + 4 to start + 7, and output bytes 4
        // to 7 must hold source bytes 6, 5, 4 and 7.
        for (size_t texel = 0; texel < 4; ++texel) {
            const uint8_t* source = &file[start + 4 * texel];
            const uint8_t* out = &read.Frame[4 * texel];
            EXPECT_EQ(out[0], source[2]);
            EXPECT_EQ(out[1], source[1]);
            EXPECT_EQ(out[2], source[0]);
            EXPECT_EQ(out[3], source[3]);
        }
    }
}

TEST_F(ContainerReaderTest, HeaderExtensionsCarryTheirFlags)
{
    DdsFile dds;
    dds.Extended = DdsFile::Extension::Dx10;
    dds.Dxgi = 98;
    // AlphaMode 2 must set the Premultiplied flag and nothing else.
    dds.AlphaMode = 2;
    dds.Payload = CountingBytes(16);
    Read read = Decode(dds.Build(), 16);
    ASSERT_EQ(read.Result, ImageDecodeResult::Success);
    EXPECT_EQ(read.Info.Flags, ImageInfo::Premultiplied);

    // The console header: tile mode and alignment, its data size is the
    // length copied (padding included).
    dds.Extended = DdsFile::Extension::Console;
    // AlphaMode 3 is expected to set Premultiplied too, alongside ConsoleLayoutSet.
    dds.AlphaMode = 3;
    dds.TileMode = 14;
    dds.BaseAlignment = 256;
    // DataSize and the payload are both 48 bytes, and all 48 must be copied.
    dds.DataSize = 48;
    dds.Payload = CountingBytes(48);
    const Bytes file = dds.Build();
    // Reassigns read; every field comes from the second decode.
    read = Decode(file, 48);
    ASSERT_EQ(read.Result, ImageDecodeResult::Success);
    EXPECT_EQ(read.Info.Flags, ImageInfo::Premultiplied | ImageInfo::ConsoleLayoutSet);
    EXPECT_EQ(read.Info.TileMode, 14);
    EXPECT_EQ(read.Info.BaseAlignment, 256);
    // The frame is everything after the console header, from byte 164 to the end of the file.
    EXPECT_EQ(read.Frame, Bytes(file.begin() + 164, file.end()));
}

// --- Refusals: each message, nothing handed out or kept ---

struct Refused {
    const char* Name;
    std::function<Bytes()> File;
    // The only error-level message the decode may log, matched exactly.
    const char* Message;
};

// Returns a builder that copies the captured valid file, applies one change and builds it. The
// shared original stays unchanged, and each call gets fresh bytes.
template <class File, class Change>
std::function<Bytes()> Spoiled(File file, Change change)
{
    return [=] {
        File spoiled = file;
        change(spoiled);
        return spoiled.Build();
    };
}

// A default DdsFile with an 8-byte payload, the base that the DDS refusal cases change.
DdsFile ValidDds()
{
    DdsFile dds;
    dds.Payload = CountingBytes(8);
    return dds;
}

KtxFile ValidKtx()
{
    KtxFile ktx;
    ktx.Payload = CountingBytes(8);
    return ktx;
}

Ktx2File ValidKtx2()
{
    Ktx2File ktx;
    ktx.LevelData = {CountingBytes(8)};
    return ktx;
}

std::vector<Refused> RefusedFiles()
{
    // Copied into each Spoiled lambda by value, so the returned cases do not refer to these
    // locals.
    const DdsFile dds = ValidDds();
    const KtxFile ktx = ValidKtx();
    const Ktx2File ktx2 = ValidKtx2();
    PkmFile pkm;
    pkm.Payload = CountingBytes(8);
    AstcFile astc;
    astc.Payload = CountingBytes(16);
    // All cases except the two hand-built short DDS files change one field of a valid file. PKM
    // format bytes 2 and 9 lie outside the accepted 0, 1 and 3 to 8.
    return {
        {"DdsShort", [] { return Bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0}; }, "Invalid DDS file!"},
        {"DdsHeaderSize", Spoiled(dds, [](DdsFile& f) { f.HeaderSize = 128; }), "Invalid DDS file!"},
        {"DdsPixelFormatSize", Spoiled(dds, [](DdsFile& f) { f.PixelFormatSize = 24; }), "Invalid DDS file!"},
        {"DdsDx10Short",
         [] {
             // With no payload, removing one byte leaves the file ending inside its headers.
             Bytes file = DdsDx10(71, 4, 4, 0);
             file.pop_back();
             return file;
         },
         "Invalid DDS file!"},
        {"DdsDimension", Spoiled(dds,
                                 [](DdsFile& f) {
                                     f.Extended = DdsFile::Extension::Dx10;
                                     f.Dimension = 4;
                                 }),
         "Unsupported resource dimension in DDS file!"},
        {"DdsConsoleDimension", Spoiled(dds,
                                        [](DdsFile& f) {
                                            f.Extended = DdsFile::Extension::Console;
                                            // DataSize 8 matches the payload, so the dimension is
                                            // the only field changed from a readable file.
                                            f.DataSize = 8;
                                            f.Dimension = 2;
                                        }),
         "Unsupported resource dimension in DDS file!"},
        {"DdsCubeMap", Spoiled(dds, [](DdsFile& f) { f.Caps2 = 0x200 | 0xFC00; }),
         "Only plain texture 2D are supported in DDS files!"},
        {"DdsVolume", Spoiled(dds, [](DdsFile& f) { f.HeaderFlags |= 0x800000; }),
         "Only plain texture 2D are supported in DDS files!"},
        {"DdsUnknownFourCC", Spoiled(dds, [](DdsFile& f) { f.FourCode = FourCC('A', 'B', 'C', 'D'); }),
         "Unsupported info.Format in DDS file!"},
        {"DdsUnmappedLegacy", Spoiled(dds,
                                      [](DdsFile& f) {
                                          f.PixelFlags = 0x40; // B5G6R5: a DXGI number without a format here
                                          f.BitCount = 16;
                                          f.Masks[0] = 0xF800;
                                          f.Masks[1] = 0x07E0;
                                          f.Masks[2] = 0x001F;
                                      }),
         "Unsupported info.Format in DDS file!"},
        {"DdsUnmappedDxgi", Spoiled(dds,
                                    [](DdsFile& f) {
                                        f.Extended = DdsFile::Extension::Dx10;
                                        f.Dxgi = 72; // BC1 sRGB is not listed
                                    }),
         "Unsupported info.Format in DDS file!"},
        {"DdsZeroWidth", Spoiled(dds, [](DdsFile& f) { f.Width = 0; }), "DDS images with zero size are not supported!"},
        {"DdsMipsPastTheChain", Spoiled(dds, [](DdsFile& f) { f.MipCount = 4; }), "Invalid DDS file!"},
        {"DdsDataShort", Spoiled(dds, [](DdsFile& f) { f.Payload.pop_back(); }), "Invalid DDS file!"},
        {"DdsMipDataShort", Spoiled(dds,
                                    [](DdsFile& f) {
                                        // 8 x 8 with 4 levels of 8-byte blocks needs 32 + 8 + 8 +
                                        // 8 = 56 bytes, and 55 are given.
                                        f.Width = f.Height = 8;
                                        f.MipCount = 4;
                                        f.Payload = CountingBytes(32 + 8 + 8 + 7);
                                    }),
         "Invalid DDS file!"},
        {"DdsConsoleSizeBelowTheChain", Spoiled(dds,
                                                [](DdsFile& f) {
                                                    f.Extended = DdsFile::Extension::Console;
                                                    // DataSize 4 is less than the 8 bytes the payload
                                                    // covers.
                                                    f.DataSize = 4;
                                                }),
         "Invalid DDS file!"},
        {"DdsConsoleSizePastTheFile", Spoiled(dds,
                                              [](DdsFile& f) {
                                                  f.Extended = DdsFile::Extension::Console;
                                                  // A data size near 2^32, far past the end of the
                                                  // file.
                                                  f.DataSize = 0xFFFFFFF0u;
                                              }),
         "Invalid DDS file!"},
        {"DdsHugeSides", Spoiled(dds, [](DdsFile& f) { f.Width = f.Height = 0xFFFFFFF0u; }), "Invalid DDS file!"},
        {"KtxEndianness", Spoiled(ktx, [](KtxFile& f) { f.Endianness = 0x01020305; }),
         "Invalid endianness value in KTX image"},
        {"KtxTwoMips", Spoiled(ktx, [](KtxFile& f) { f.MipLevels = 2; }),
         "Not supported KTX, only ETC1 ETC2 compression with no mipmaps is supported!"},
        {"KtxGlType", Spoiled(ktx, [](KtxFile& f) { f.GlType = 0x1401; }),
         "Not supported KTX, only ETC1 ETC2 compression with no mipmaps is supported!"},
        {"KtxTypeSize", Spoiled(ktx, [](KtxFile& f) { f.GlTypeSize = 4; }),
         "Not supported KTX, only ETC1 ETC2 compression with no mipmaps is supported!"},
        {"KtxGlFormat", Spoiled(ktx, [](KtxFile& f) { f.GlFormat = 0x1908; }),
         "Not supported KTX, only ETC1 ETC2 compression with no mipmaps is supported!"},
        {"KtxArray", Spoiled(ktx, [](KtxFile& f) { f.ArrayElements = 2; }),
         "Not supported KTX, only ETC1 ETC2 compression with no mipmaps is supported!"},
        {"KtxCube", Spoiled(ktx, [](KtxFile& f) { f.Faces = 6; }),
         "Not supported KTX, only ETC1 ETC2 compression with no mipmaps is supported!"},
        {"KtxFormat", Spoiled(ktx, [](KtxFile& f) { f.GlInternalFormat = 0x83F1; }),
         "Unsupported KTX compression format!"},
        {"KtxKeyValuesPastTheFile", Spoiled(ktx, [](KtxFile& f) { f.Payload.clear(); f.KeyValues.resize(8); }),
         "Invalid KTX file!"},
        {"KtxDataShort", Spoiled(ktx, [](KtxFile& f) { f.Payload.resize(7); }), "Invalid KTX file!"},
        {"KtxZeroWidth", Spoiled(ktx, [](KtxFile& f) { f.Width = 0; }), "Invalid KTX file!"},
        {"Ktx2Depth", Spoiled(ktx2, [](Ktx2File& f) { f.Depth = 1; }), "Only 2D texture types are supported!"},
        {"Ktx2Layers", Spoiled(ktx2, [](Ktx2File& f) { f.Layers = 2; }), "Only 2D texture types are supported!"},
        {"Ktx2Faces", Spoiled(ktx2, [](Ktx2File& f) { f.Faces = 6; }), "Only 2D texture types are supported!"},
        {"Ktx2ZeroHeight", Spoiled(ktx2, [](Ktx2File& f) { f.Height = 0; }), "Only 2D texture types are supported!"},
        {"Ktx2Format", Spoiled(ktx2, [](Ktx2File& f) { f.VkFormat = 131; }), "Unsupported KTX2 compression format!"},
        {"Ktx2BlockLevels", Spoiled(ktx2, [](Ktx2File& f) { f.Levels = 0; }),
         "Level Count 0 is not allowed for block-compressed formats!"},
        {"Ktx2BlockTypeSize", Spoiled(ktx2, [](Ktx2File& f) { f.TypeSize = 4; }),
         "For formats whose Vulkan names have the suffix _BLOCK typesize must equal 1!"},
        {"Ktx2Supercompression", Spoiled(ktx2, [](Ktx2File& f) { f.Supercompression = 2; }),
         "KTX2 Supercompression is not supported yet!"},
        {"Ktx2KvdOffset", Spoiled(ktx2, [](Ktx2File& f) { f.KvdOffset = 80; }),
         "kvdByteOffset must be 0 when kvdByteLength is 0!"},
        {"Ktx2SgdOffset", Spoiled(ktx2, [](Ktx2File& f) { f.SgdOffset = 80; }),
         "SgdByteOffset must be 0 when SgdByteLength is 0!"},
        {"Ktx2SgdLength", Spoiled(ktx2,
                                  [](Ktx2File& f) {
                                      f.SgdOffset = 104;
                                      f.SgdLength = 4;
                                  }),
         "For Supercompression Schemes that don't have Global Data Format SgdByteLength must be 0!"},
        {"Ktx2DfdTotal", Spoiled(ktx2, [](Ktx2File& f) { f.DfdTotalSize = 40; }),
         "dfdByteLength must equal dfdTotalSize!"},
        {"Ktx2DfdPastTheFile", Spoiled(ktx2, [](Ktx2File& f) { f.DfdOffset = 0x7FFFFFF0; }), "The file is invalid!"},
        {"Ktx2LevelIndexPastTheFile", Spoiled(ktx2, [](Ktx2File& f) { f.Levels = 3; }), "The file is invalid!"},
        {"Ktx2LevelPastTheFile", Spoiled(ktx2, [](Ktx2File& f) { f.Level0LengthOverride = int64_t(1) << 62; }),
         "The file is invalid!"},
        {"Ktx2LevelShorterThanItsSurface", Spoiled(ktx2, [](Ktx2File& f) { f.Level0LengthOverride = 4; }),
         "The file is invalid!"},
        {"Ktx2MipsPastTheChain", Spoiled(ktx2,
                                         [](Ktx2File& f) {
                                             // Every level gets 8 bytes of data, so only the level
                                             // count separates this file from a readable one.
                                             f.Levels = 4;
                                             f.LevelData = {CountingBytes(8), CountingBytes(8), CountingBytes(8),
                                                            CountingBytes(8)};
                                         }),
         "The file is invalid!"},
        {"PkmFormat2", Spoiled(pkm, [](PkmFile& f) { f.Format = 2; }), "Unsupported PKM compression format!"},
        {"PkmFormat9", Spoiled(pkm, [](PkmFile& f) { f.Format = 9; }), "Unsupported PKM compression format!"},
        {"PkmDataShort", Spoiled(pkm, [](PkmFile& f) { f.Payload.resize(1); }), "Invalid PKM file!"},
        {"PkmZeroWidth", Spoiled(pkm, [](PkmFile& f) { f.Width = 0; }), "Invalid PKM file!"},
        {"AstcZ2", Spoiled(astc, [](AstcFile& f) { f.BlockZ = 2; }),
         "Invalid z dimention on astc file. Mirzel do not support astc files with z dimention > 1"},
        {"AstcFootprint", Spoiled(astc, [](AstcFile& f) { f.BlockX = 12; f.BlockY = 4; }), "Invalid ASTC file!"},
        {"AstcThreeDimensionalFootprint", Spoiled(astc, [](AstcFile& f) { f.BlockX = f.BlockY = 3; }),
         "Invalid ASTC file!"},
        {"AstcZeroHeight", Spoiled(astc, [](AstcFile& f) { f.Height = 0; }), "Invalid ASTC file!"},
        {"AstcBlocksPastTheFile", Spoiled(astc, [](AstcFile& f) { f.Width = f.Height = 0xFFFFFF; }),
         "Invalid ASTC file!"},
    };
}

class RefusedContainer : public ContainerReaderTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedContainer, LogsItsMessageAndHandsOutNothing)
{
    const Refused& c = GetParam();
    // Counted before decoding, so a refusal may not allocate at all, not even briefly.
    const uint64_t allocationsBefore = m_Allocator.TotalAllocations();
    const Read read = Decode(c.File(), 0);
    EXPECT_EQ(read.Result, ImageDecodeResult::Failure);
    EXPECT_EQ(read.FramesDecoded, 0u);
    // Exactly one error-level line, with no other messages at Error or above.
    EXPECT_THAT(Errors(), ElementsAre(c.Message));
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocationsBefore);
}

// Wraps the const char* Name in std::string for gtest's name generator.
INSTANTIATE_TEST_SUITE_P(Files, RefusedContainer, ::testing::ValuesIn(RefusedFiles()),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(ContainerReaderTest, AFailedBlockLeavesNothingBehind)
{
    // Allocation failure is switched on just for this decode and off again right after, so the
    // expectations and teardown run with a working allocator.
    m_Allocator.FailAfter(0);
    const Read read = Decode(DdsDx10(97, 8, 8, 64), 0);
    m_Allocator.NeverFail();
    EXPECT_EQ(read.Result, ImageDecodeResult::Failure);
    EXPECT_EQ(read.FramesDecoded, 0u);
    // Anything the decoder allocated before it failed must have been returned.
    EXPECT_EQ(Live(), 0u);
}

// With MIRZEL_FUZZ_SEEDS set to a folder, writes every accepted file into
// its container_fuzzer/ folder, the fuzz target's seed corpus.
TEST_F(ContainerReaderTest, WritesFuzzSeedsWhenAsked)
{
    // Opt-in: without the variable the test is reported as skipped rather than passed.
    const char* seedRoot = std::getenv("MIRZEL_FUZZ_SEEDS");
    if (!seedRoot)
        GTEST_SKIP() << "MIRZEL_FUZZ_SEEDS is not set";
    const std::filesystem::path folder = std::filesystem::path(seedRoot) / "container_fuzzer";
    // create_directories also succeeds when the folder exists, so later runs overwrite the same
    // seed files.
    std::filesystem::create_directories(folder);
    for (const Accepted& file : AcceptedFiles()) {
        const Bytes bytes = file.File();
        // One file per accepted row, named after the row. The stream is a temporary, closed at the
        // end of the statement.
        std::ofstream(folder / file.Name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

} // namespace
} // namespace mirzel
