/*
 * Checks how the image decoder handles damaged, oversized and unusual files, using stb's decoder
 * as the reference where the two should agree. Each test builds its input in memory with the file
 * builders or the library's own encoders. It then decodes through the fixture's Decode. Decode
 * copies the one decoded frame and frees it at once, so Live() can be read right after each
 * attempt. Damaged files must fail with no frame and nothing left allocated. Complete files must
 * match stb's pixels, exactly or, for JPEG, within JpegRounding. The last test can write the same
 * inputs out as a fuzz seed corpus and regression set.
 */
#include "ImageFileBuilders.h"
#include "ImageTestSupport.h"
#include "ReferenceStbDecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mirzel {
namespace {

using testing::Bytes;
using ::testing::Contains;
using ::testing::IsEmpty;
namespace Files = testing::ImageFiles;

// What one decode of one frame yields. Result defaults to Failure and FramesDecoded to zero, so a
// value left untouched reads as a refusal.
struct Outcome {
    ImageDecodeResult Result = ImageDecodeResult::Failure;
    uint32_t FramesDecoded = 0;
    Bytes Pixels; // copied, the block freed
};

// Bytes per pixel of a required format: RGBA8 gives 4 and RGB8 gives 3. R8, and any other value,
// gives 1.
int ChannelsOf(PixelFormat format)
{
    return format == PixelFormat::RGBA8 ? 4 : format == PixelFormat::RGB8 ? 3 : 1;
}

class HostileImageTest : public testing::ImageCodecTest {
protected:
    // Decodes only the first frame, without premultiplication, into the required format. Every
    // test in this file goes through here, so each frame is freed before the test looks at Live().
    Outcome Decode(const Bytes& bytes, PixelFormat required = PixelFormat::RGBA8)
    {
        Outcome outcome;
        ImageInfo info;
        uint32_t first = 0;
        FrameResult frame;
        outcome.Result = Library::DecodeImageMemory(bytes.data(), uint32_t(bytes.size()), 0, 1, false, info, first,
                                                    outcome.FramesDecoded, &frame, required);
        if (outcome.FramesDecoded == 1) {
            const auto* pixels = static_cast<const uint8_t*>(frame.Pixels);
            // Width goes through uint32_t before it is widened, and the product is taken in size_t
            // so large sides cannot wrap in 32 bits. For example, a 5 x 4 image in RGB8 gives 5 *
            // 4 * 3 = 60 bytes.
            const size_t size = size_t(uint32_t(info.Width)) * info.Height * size_t(ChannelsOf(required));
            outcome.Pixels.assign(pixels, pixels + size);
            // Freed at once, so a later Live() of zero means the decoder itself left nothing
            // behind.
            Library::FreeDecodedImage(frame.Pixels);
        } else {
            // Whenever the count is not exactly one, the output slot must still be null. A failed
            // decode must not hand back a pointer.
            EXPECT_EQ(frame.Pixels, nullptr);
        }
        return outcome;
    }

    // Texts of every logged message at Error severity or above, in the order they were logged.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const auto& message : m_Log.Messages())
            if (message.Severity >= Logging::Error)
                errors.push_back(message.Text);
        return errors;
    }

    // A JPEG of a smooth gradient from the library's own encoder, at the given quality.
    Bytes Jpeg(uint32_t width, uint32_t height, int quality)
    {
        const Bytes rgba = testing::MakeSmoothRgba(width, height);
        return Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), width, height, quality));
    }
};

// BGR triples of a w x h image whose bytes all differ from their neighbours.
Bytes PatternBgr(uint32_t width, uint32_t height)
{
    Bytes bgr(size_t(width) * height * 3);
    for (size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = uint8_t(i * 23 + 7);
    return bgr;
}

// RGBE quadruples with a small exponent, so that every component stays in
// range after stb's tone mapping.
Bytes PatternRgbe(uint32_t width, uint32_t height)
{
    // Takes the BGR pattern of a four-times-taller image, which is width * height * 12 bytes, and
    // trims it to width * height * 4. For 5 x 4, 80 bytes remain, and bytes 3, 7, ..., 79 then
    // become the exponent 128.
    Bytes rgbe = PatternBgr(width, height * 4);
    rgbe.resize(size_t(width) * height * 4);
    for (size_t i = 3; i < rgbe.size(); i += 4)
        rgbe[i] = 128;
    return rgbe;
}

std::vector<uint16_t> WideSamples(size_t count)
{
    std::vector<uint16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = uint16_t(i * 7919 + 255);
    return samples;
}

struct FaultCase {
    std::string Name;
    Bytes Data;
};

// Every input damaged the way hostile files were found to be, each built
// from a valid file that the first check shows decoding.
std::vector<FaultCase> FaultInputs(const Bytes& jpeg)
{
    // A 5 x 4 image needs 60 samples with three channels and 20 with one. These match the sample
    // vectors passed here.
    const Bytes ppm = Files::Pnm(3, 5, 4, 255, std::vector<uint16_t>(60, 100));
    const Bytes pgm = Files::Pnm(1, 5, 4, 255, std::vector<uint16_t>(20, 100));
    const Bytes widePgm = Files::Pnm(1, 5, 4, 65535, WideSamples(20));
    const Bytes tga = Files::Tga(5, 4, PatternBgr(5, 4), false);
    const Bytes rleTga = Files::Tga(5, 4, PatternBgr(5, 4), true);
    const Bytes bmp = Files::Bmp(5, 4, PatternBgr(5, 4));
    const Bytes psd = Files::Psd(5, 4, PatternBgr(5, 4), false);
    const Bytes rlePsd = Files::Psd(5, 4, PatternBgr(5, 4), true);
    const Bytes hdr = Files::Hdr(5, 4, PatternRgbe(5, 4));
    // The run-length HDR is nine pixels wide, the other five. The same two widths appear among the
    // valid sources in DamagedFilesFailWithNothingAllocated.
    const Bytes rleHdr = Files::Hdr(9, 4, PatternRgbe(9, 4));
    // Each Name is also the file name under which WritesFuzzSeedsWhenAsked writes the input to the
    // regressions folder.
    return {
        {"png_distance_code_30", Files::HandBuiltPng(30, false)},
        {"png_distance_code_31", Files::HandBuiltPng(31, false)},
        {"ppm_truncated", Files::Truncated(ppm, 1)},
        {"pgm_truncated", Files::Truncated(pgm, 7)},
        {"pgm16_truncated", Files::Truncated(widePgm, 1)},
        {"tga_truncated", Files::Truncated(tga, 1)},
        {"tga_rle_truncated", Files::Truncated(rleTga, 2)},
        {"bmp_truncated", Files::Truncated(bmp, 4)},
        {"psd_truncated", Files::Truncated(psd, 1)},
        {"psd_rle_truncated", Files::Truncated(rlePsd, 1)},
        {"hdr_truncated", Files::Truncated(hdr, 1)},
        {"hdr_rle_truncated", Files::Truncated(rleHdr, 10)}, // stb loops for ever on it
        {"jpeg_without_dqt", Files::WithoutSegments(jpeg, 0xDB)},
        {"jpeg_without_dht", Files::WithoutSegments(jpeg, 0xC4)},
        {"jpeg_without_chroma_dc_table", Files::WithoutHuffmanTable(jpeg, 0x01)},
        {"jpeg_truncated", Files::Truncated(jpeg, jpeg.size() / 3)},
    };
}

TEST_F(HostileImageTest, DamagedFilesFailWithNothingAllocated)
{
    // This JPEG is passed to FaultInputs, so the damaged JPEGs come from the very file asserted to
    // decode below.
    const Bytes jpeg = Jpeg(24, 16, 90);
    const Bytes sources[] = {
        Files::HandBuiltPng(0, false),
        Files::Pnm(3, 5, 4, 255, std::vector<uint16_t>(60, 100)),
        Files::Pnm(1, 5, 4, 65535, WideSamples(20)),
        Files::Tga(5, 4, PatternBgr(5, 4), false),
        Files::Tga(5, 4, PatternBgr(5, 4), true),
        Files::Bmp(5, 4, PatternBgr(5, 4)),
        Files::Psd(5, 4, PatternBgr(5, 4), false),
        Files::Psd(5, 4, PatternBgr(5, 4), true),
        Files::Hdr(5, 4, PatternRgbe(5, 4)),
        Files::Hdr(9, 4, PatternRgbe(9, 4)),
        jpeg,
    };
    // Each undamaged source must decode first. A later failure then comes from the damage, not
    // from the builder.
    for (const Bytes& source : sources)
        ASSERT_EQ(Decode(source).Result, ImageDecodeResult::Success) << "the undamaged file";

    for (const FaultCase& fault : FaultInputs(jpeg)) {
        SCOPED_TRACE(fault.Name);
        // Every fault is tried in all three required formats, since channel conversion runs on
        // separate paths.
        for (const PixelFormat required : {PixelFormat::RGBA8, PixelFormat::RGB8, PixelFormat::R8}) {
            const Outcome outcome = Decode(fault.Data, required);
            EXPECT_EQ(outcome.Result, ImageDecodeResult::Failure);
            EXPECT_EQ(outcome.FramesDecoded, 0u);
            // Live() must be back at zero after every failed attempt.
            EXPECT_EQ(Live(), 0u);
        }
    }
}

TEST_F(HostileImageTest, PngWhoseFirstDataChunkIsEmptyDecodes)
{
    // The expected bytes are four opaque pixels of grey 65 in RGBA8.
    const Outcome outcome = Decode(Files::HandBuiltPng(0, true));
    ASSERT_EQ(outcome.Result, ImageDecodeResult::Success);
    EXPECT_EQ(outcome.Pixels, (Bytes{65, 65, 65, 255, 65, 65, 65, 255, 65, 65, 65, 255, 65, 65, 65, 255}));
}

TEST_F(HostileImageTest, WidePnmSamplesAreBigEndianAndScaledToTheMaximum)
{
    struct Case {
        int Channels;
        uint32_t MaxValue;
        std::vector<uint16_t> Samples; // one pixel
        PixelFormat Required;
        Bytes Expected;
    };
    // Worked values: 0x1280 at maximum 65535 gives 0x12, and 0xFF7F gives 0xFF. 500 of 1000 gives
    // 128 (127.5 rounded up), and 4000 is clamped to 255. For R8 of (1, 128, 255): 77 + 19200 +
    // 7395 = 26672, and 26672 >> 8 = 104.
    const Case cases[] = {
        {1, 65535, {0x1280}, PixelFormat::R8, {0x12}},
        {1, 65535, {0xFF7F}, PixelFormat::RGBA8, {0xFF, 0xFF, 0xFF, 0xFF}},
        {1, 1000, {500}, PixelFormat::RGB8, {128, 128, 128}},
        {1, 1000, {4000}, PixelFormat::R8, {255}}, // above the maximum
        {3, 65535, {0x0100, 0x8000, 0xFFFF}, PixelFormat::RGB8, {1, 128, 255}},
        {3, 65535, {0x0100, 0x8000, 0xFFFF}, PixelFormat::RGBA8, {1, 128, 255, 255}},
        {3, 65535, {0x0100, 0x8000, 0xFFFF}, PixelFormat::R8, {uint8_t((1 * 77 + 128 * 150 + 255 * 29) >> 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Channels << " channels, maximum " << c.MaxValue);
        std::vector<uint16_t> samples;
        // The image is 3 x 2, so the one-pixel sample list is repeated six times.
        for (int copy = 0; copy < 6; ++copy) // 3 x 2 pixels
            samples.insert(samples.end(), c.Samples.begin(), c.Samples.end());
        const Outcome outcome = Decode(Files::Pnm(c.Channels, 3, 2, c.MaxValue, samples), c.Required);
        ASSERT_EQ(outcome.Result, ImageDecodeResult::Success);
        ASSERT_EQ(outcome.Pixels.size(), c.Expected.size() * 6);
        // Each of the six pixels is compared on its own, so a failure points at one pixel.
        for (size_t pixel = 0; pixel < 6; ++pixel)
            EXPECT_EQ(Bytes(outcome.Pixels.begin() + long(pixel * c.Expected.size()),
                            outcome.Pixels.begin() + long((pixel + 1) * c.Expected.size())),
                      c.Expected);
    }
}

TEST_F(HostileImageTest, SidesBeyondTheLimitAreRefusedWithTheMessage)
{
    Bytes gif = testing::GifWriter(4, 4).Frame(testing::GifFrameLayout{0, 0, 4, 4, 1, 0}).Finish();
    // Bytes 6 and 7 of a GIF hold the logical screen width, low byte first. Both set to 0xFF give
    // the width 65535 named in the message.
    gif[6] = gif[7] = 0xFF;
    // Only the header, with no pixel data. It must be refused on its sides alone.
    const std::string pnmHeader = "P5 16385 2 255\n";
    struct Case {
        const char* Name;
        Bytes Data;
        const char* Message;
    };
    const Case cases[] = {
        {"png wide", testing::MakePngHeaderOnly(16385, 1), "Image of 16385 x 1 pixels exceeds the decoding limit!"},
        {"png tall", testing::MakePngHeaderOnly(3, 20000), "Image of 3 x 20000 pixels exceeds the decoding limit!"},
        {"jpeg", Files::WithFrameSize(Jpeg(16, 16, 90), 16385, 16),
         "Image of 16385 x 16 pixels exceeds the decoding limit!"},
        {"gif", gif, "Image of 65535 x 4 pixels exceeds the decoding limit!"},
        {"pnm", Bytes(pnmHeader.begin(), pnmHeader.end()), "Image of 16385 x 2 pixels exceeds the decoding limit!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The log is cleared for each case, so ElementsAre sees only that case's single message.
        m_Log.Clear();
        const Outcome outcome = Decode(c.Data);
        EXPECT_EQ(outcome.Result, ImageDecodeResult::Failure);
        EXPECT_THAT(Errors(), ::testing::ElementsAre(c.Message));
        ImageInfo info;
        // GetImageInfo must refuse the same header too.
        EXPECT_EQ(Library::GetImageInfo(c.Data.data(), uint32_t(c.Data.size()), info), ImageDecodeResult::Failure);
    }
    EXPECT_EQ(Live(), 0u);
}

TEST_F(HostileImageTest, PngDecodesToStbsPixelsForEveryKindOfFile)
{
    struct Kind {
        int ColourType;
        std::vector<int> Depths;
        bool CanHaveTransparency;
    };
    // Only the types without an alpha channel are also tried with transparency. The loop below
    // skips the rest.
    const Kind kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true}, {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB, {8, 16}, true},           {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
    };
    for (const Kind& kind : kinds)
        for (const int depth : kind.Depths)
            for (const bool transparency : {false, true})
                for (const bool interlaced : {false, true}) {
                    if (transparency && !kind.CanHaveTransparency)
                        continue;
                    SCOPED_TRACE(::testing::Message()
                                 << "type " << kind.ColourType << ", depth " << depth
                                 << (transparency ? ", transparency" : "") << (interlaced ? ", interlaced" : ""));
                    // 13 x 7 is not a multiple of 8, so interlacing and sub-byte depths end rows
                    // part-way through a byte.
                    const Bytes png = Files::WritePng({13, 7, kind.ColourType, depth, interlaced, transparency});
                    ASSERT_FALSE(png.empty());
                    for (const PixelFormat required : {PixelFormat::RGBA8, PixelFormat::RGB8, PixelFormat::R8}) {
                        // stb is asked for the same channel count, so its output has the same
                        // layout and can be compared byte for byte.
                        const Bytes expected = testing::DecodeWithStb(png, ChannelsOf(required));
                        ASSERT_FALSE(expected.empty());
                        const Outcome outcome = Decode(png, required);
                        ASSERT_EQ(outcome.Result, ImageDecodeResult::Success)
                            << "required format " << uint32_t(required);
                        EXPECT_EQ(outcome.Pixels, expected) << "required format " << uint32_t(required);
                    }
                }
}

// The formats left to stb decode as stb does when their data is complete:
// the checks for missing data never refuse a whole file.
TEST_F(HostileImageTest, CompleteFilesLeftToStbDecodeToStbsPixels)
{
    // The core-header BMP is a 14-byte file header plus a 12-byte core header, 26 bytes before the
    // pixels at offset 26. One 24-bit pixel of 3 bytes brings the total to 29.
    const std::pair<const char*, Bytes> files[] = {
        {"tga", Files::Tga(6, 3, PatternBgr(6, 3), false)},
        {"tga run-length", Files::Tga(6, 3, PatternBgr(6, 3), true)},
        {"bmp", Files::Bmp(6, 3, PatternBgr(6, 3))},
        // 12-byte core header: 29 bytes in all, the last row unpadded
        {"bmp core header",
         {'B', 'M', 29, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30}},
        {"psd", Files::Psd(6, 3, PatternBgr(6, 3), false)},
        {"psd run-length", Files::Psd(6, 3, PatternBgr(6, 3), true)},
        {"hdr", Files::Hdr(6, 3, PatternRgbe(6, 3))},
        {"hdr run-length", Files::Hdr(12, 3, PatternRgbe(12, 3))},
        {"ppm", Files::Pnm(3, 6, 3, 255, std::vector<uint16_t>(54, 200))},
    };
    // Every file is tried in every required format and compared with stb exactly.
    for (const auto& [name, file] : files)
        for (const PixelFormat required : {PixelFormat::RGBA8, PixelFormat::RGB8, PixelFormat::R8}) {
            SCOPED_TRACE(::testing::Message() << name << ", format " << uint32_t(required));
            const Bytes expected = testing::DecodeWithStb(file, ChannelsOf(required));
            ASSERT_FALSE(expected.empty());
            const Outcome outcome = Decode(file, required);
            ASSERT_EQ(outcome.Result, ImageDecodeResult::Success);
            EXPECT_EQ(outcome.Pixels, expected);
        }
}

// libjpeg-turbo's inverse transform and upsampling round differently from
// stb's: a sample may differ by up to two levels.
constexpr int JpegRounding = 2;

TEST_F(HostileImageTest, JpegDecodesToStbsPixelsWithinRounding)
{
    struct Case {
        uint32_t Width, Height;
        int Quality; // 90 and below subsample the colour
    };
    // 37 x 19 is not a multiple of any block size, and 8 x 8 is a single block. Quality 75
    // subsamples the colour, while 95 and 100 do not.
    for (const Case c : {Case{32, 24, 95}, Case{37, 19, 75}, Case{8, 8, 100}}) {
        const Bytes jpeg = Jpeg(c.Width, c.Height, c.Quality);
        for (const PixelFormat required : {PixelFormat::RGBA8, PixelFormat::RGB8, PixelFormat::R8}) {
            SCOPED_TRACE(::testing::Message()
                         << c.Width << " x " << c.Height << " at " << c.Quality << ", format " << uint32_t(required));
            const Bytes expected = testing::DecodeWithStb(jpeg, ChannelsOf(required));
            const Outcome outcome = Decode(jpeg, required);
            ASSERT_EQ(outcome.Result, ImageDecodeResult::Success);
            // The sizes must match before the loop below indexes both buffers by the same i.
            ASSERT_EQ(outcome.Pixels.size(), expected.size());
            // Keeps the largest absolute difference over all samples, so one bad sample is enough
            // to fail.
            int largest = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                largest = std::max(largest, std::abs(int(outcome.Pixels[i]) - int(expected[i])));
            EXPECT_LE(largest, JpegRounding);
        }
    }
}

// With MIRZEL_FUZZ_SEEDS set to a folder, writes the valid files the image
// tests decode into its image_decoding_fuzzer/ folder, the fuzz target's
// seed corpus. With MIRZEL_FUZZ_REGRESSIONS set, writes the damaged files
// there (the fuzz target's regressions/ folder holds them).
TEST_F(HostileImageTest, WritesFuzzSeedsWhenAsked)
{
    const char* seedRoot = std::getenv("MIRZEL_FUZZ_SEEDS");
    const char* regressions = std::getenv("MIRZEL_FUZZ_REGRESSIONS");
    // Without either variable the test is skipped, so ordinary runs write nothing.
    if (!seedRoot && !regressions)
        GTEST_SKIP() << "neither MIRZEL_FUZZ_SEEDS nor MIRZEL_FUZZ_REGRESSIONS is set";
    // Creates the folder, with any parents, before writing the bytes in binary mode under the
    // given name.
    auto write = [](const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const Bytes rgba = testing::MakeRgba(12, 9);
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"png_rgba", Take(Library::EncodeRGBAImageMemoryToPNG(rgba.data(), 12, 9))},
        {"png_palette_interlaced", Files::WritePng({9, 7, PNG_COLOR_TYPE_PALETTE, 4, true, true})},
        {"png_grey16_transparency", Files::WritePng({6, 5, PNG_COLOR_TYPE_GRAY, 16, false, true})},
        {"png_hand_built", Files::HandBuiltPng(0, true)},
        {"jpeg_444", Jpeg(24, 16, 95)},
        {"jpeg_420", Jpeg(24, 16, 75)},
        {"gif_two_frames", testing::GifWriter(4, 4)
                               .Frame(testing::GifFrameLayout{0, 0, 4, 4, 1, 10})
                               .Frame(testing::GifFrameLayout{1, 1, 2, 2, 2, 20, 3})
                               .Finish()},
        {"ppm", Files::Pnm(3, 5, 4, 255, std::vector<uint16_t>(60, 100))},
        {"pgm16", Files::Pnm(1, 5, 4, 65535, WideSamples(20))},
        {"tga", Files::Tga(5, 4, PatternBgr(5, 4), false)},
        {"tga_rle", Files::Tga(5, 4, PatternBgr(5, 4), true)},
        {"bmp", Files::Bmp(5, 4, PatternBgr(5, 4))},
        {"psd", Files::Psd(5, 4, PatternBgr(5, 4), false)},
        {"psd_rle", Files::Psd(5, 4, PatternBgr(5, 4), true)},
        {"hdr", Files::Hdr(5, 4, PatternRgbe(5, 4))},
        {"hdr_rle", Files::Hdr(9, 4, PatternRgbe(9, 4))},
    };
    for (const auto& [name, bytes] : seeds) {
        // Checked even when only regressions are requested, so an empty seed fails the test either
        // way.
        ASSERT_FALSE(bytes.empty()) << name;
        // Seeds go into image_decoding_fuzzer under the root folder; regressions go straight into
        // the given folder.
        if (seedRoot)
            write(std::filesystem::path(seedRoot) / "image_decoding_fuzzer", name, bytes);
    }
    if (regressions)
        for (const FaultCase& fault : FaultInputs(Jpeg(24, 16, 90)))
            write(regressions, fault.Name, fault.Data);
}

} // namespace
} // namespace mirzel
