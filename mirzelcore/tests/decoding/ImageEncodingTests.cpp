/*
 * Tests the library's RGBA-to-PNG and RGBA-to-JPEG encoders, mostly through the ImageCodecTest
 * fixture, which supplies Take, Live, m_Log and m_Allocator. Each test encodes pixels from the
 * testing helpers and then checks one of three things: the output's signature bytes, the pixels
 * decoded back through DecodeImageMemory, or the logged messages together with Live() returning
 * zero. The encoders are also driven with bad arguments, oversized dimensions, injected allocation
 * failures and several threads at once. The last test calls them outside the fixture.
 */
#include "ImageTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace mirzel {
namespace {

using ::testing::HasSubstr;
using testing::Bytes;

class ImageEncodingTest : public testing::ImageCodecTest {
protected:
    // Turns the encoder's result into Bytes with Take, so tests can compare whole JPEG outputs
    // with == and size().
    Bytes Jpeg(const Bytes& rgba, uint32_t width, uint32_t height, int32_t quality)
    {
        return Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), width, height, quality));
    }

    // Decodes RGBA8 and returns the pixels, empty on failure.
    Bytes DecodeRgba(const Bytes& encoded, int32_t& width, uint32_t& height)
    {
        ImageInfo info;
        uint32_t first = 0, count = 0;
        FrameResult frame;
        // Only ImageDecodeResult::Failure counts as an error here; any other result falls through
        // to reading frame.Pixels.
        if (Library::DecodeImageMemory(encoded.data(), uint32_t(encoded.size()), 0, 1, false, info, first, count,
                                       &frame, PixelFormat::RGBA8) == ImageDecodeResult::Failure)
            return {};
        width = info.Width;
        height = info.Height;
        const auto* pixels = static_cast<const uint8_t*>(frame.Pixels);
        // RGBA8 is four bytes per pixel, so a 13 x 7 image copies 364 bytes. The size_t cast keeps
        // the product from being computed in 32 bits, and the copy must happen before
        // FreeDecodedImage releases the buffer.
        Bytes copy(pixels, pixels + size_t(width) * height * 4);
        Library::FreeDecodedImage(frame.Pixels);
        return copy;
    }
};

TEST_F(ImageEncodingTest, PngRoundTripsExactlyWithAlpha)
{
    const Bytes rgba = testing::MakeRgba(13, 7);
    const Bytes png = Take(Library::EncodeRGBAImageMemoryToPNG(rgba.data(), 13, 7));
    ASSERT_GT(png.size(), 8u);
    // The eight-byte PNG signature is checked before any decoding.
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    int32_t width = 0;
    uint32_t height = 0;
    // PNG is lossless, so the decoded pixels, alpha included, must equal the source byte for byte.
    EXPECT_EQ(DecodeRgba(png, width, height), rgba);
    EXPECT_EQ(width, 13);
    EXPECT_EQ(height, 7u);
}

TEST_F(ImageEncodingTest, JpegIsAFrameOfTheRightSize)
{
    const Bytes rgba = testing::MakeSmoothRgba(20, 10);
    const Bytes jpeg = Jpeg(rgba, 20, 10, 90);
    ASSERT_GT(jpeg.size(), 4u);
    // JPEG data starts with the SOI marker FF D8 and ends with the EOI marker FF D9.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    int32_t width = 0;
    uint32_t height = 0;
    // JPEG is lossy, so only the decoded length is compared: 20 x 10 x 4 = 800 bytes.
    EXPECT_EQ(DecodeRgba(jpeg, width, height).size(), rgba.size());
    EXPECT_EQ(width, 20);
}

TEST_F(ImageEncodingTest, JpegQualityZeroMeansNinetyAndOutOfRangeValuesAreClamped)
{
    const Bytes rgba = testing::MakeRgba(24, 16);
    struct Case {
        int32_t Quality, SameAs;
    };
    // Each case pairs a quality with one that must give identical bytes: 0 behaves as 90, anything
    // below 1 as 1, and anything above 100 as 100. INT32_MIN is written as -2147483647 - 1 because
    // 2147483648 is not an int literal.
    for (const Case c : {Case{0, 90}, Case{-7, 1}, Case{-2147483647 - 1, 1}, Case{101, 100}, Case{5000, 100}})
        EXPECT_EQ(Jpeg(rgba, 24, 16, c.Quality), Jpeg(rgba, 24, 16, c.SameAs)) << c.Quality;
    EXPECT_NE(Jpeg(rgba, 24, 16, 90), Jpeg(rgba, 24, 16, 50)) << "quality must change the output";
    EXPECT_GT(Jpeg(rgba, 24, 16, 100).size(), Jpeg(rgba, 24, 16, 1).size());
}

TEST_F(ImageEncodingTest, BadArgumentsGiveAnEmptyResult)
{
    const Bytes rgba = testing::MakeRgba(2, 2);
    struct Case {
        const void* Pixels;
        uint32_t Width, Height;
    };
    // Null pixels, zero width and zero height must each give Data null and Size 0 from both
    // encoders.
    for (const Case c : {Case{nullptr, 2, 2}, Case{rgba.data(), 0, 2}, Case{rgba.data(), 2, 0}}) {
        const ImageEncodedResult png = Library::EncodeRGBAImageMemoryToPNG(c.Pixels, c.Width, c.Height);
        EXPECT_EQ(png.Data, nullptr);
        EXPECT_EQ(png.Size, 0u);
        const ImageEncodedResult jpeg = Library::EncodeRGBAImageMemoryToJPEG(c.Pixels, c.Width, c.Height, 90);
        EXPECT_EQ(jpeg.Data, nullptr);
        EXPECT_EQ(jpeg.Size, 0u);
    }
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ImageEncodingTest, SizesThatOverflowTheEncodersAreRefusedWithoutReadingPixels)
{
    // The pixel pointer is never read: the size check comes first.
    const uint8_t pixel[4] = {};
    EXPECT_EQ(Library::EncodeRGBAImageMemoryToJPEG(pixel, 65536, 1, 90).Data, nullptr);
    EXPECT_EQ(Library::EncodeRGBAImageMemoryToJPEG(pixel, 1, 65536, 90).Data, nullptr);
    EXPECT_EQ(Library::EncodeRGBAImageMemoryToPNG(pixel, 65536, 65536).Data, nullptr);
    EXPECT_EQ(Library::EncodeRGBAImageMemoryToPNG(pixel, 0xFFFFFFFFu, 1).Data, nullptr);
    const std::vector<std::string> texts = m_Log.Texts();
    // The four refused calls produce exactly four log lines in call order, so texts[2] belongs to
    // the 65536 x 65536 PNG call.
    ASSERT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "EncodeRGBAImageMemoryToJPEG: an image of 65536 x 1 pixels is too large to encode!");
    EXPECT_THAT(texts[2], HasSubstr("EncodeRGBAImageMemoryToPNG: an image of 65536 x 65536 pixels"));
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ImageEncodingTest, EveryAllocationFailureGivesAnEmptyResultAndLeavesNothing)
{
    const Bytes rgba = testing::MakeRgba(16, 16);
    using Encoder = ImageEncodedResult (*)(const Bytes&);
    const Encoder encoders[] = {
        [](const Bytes& pixels) { return Library::EncodeRGBAImageMemoryToPNG(pixels.data(), 16, 16); },
        [](const Bytes& pixels) { return Library::EncodeRGBAImageMemoryToJPEG(pixels.data(), 16, 16, 90); },
    };
    for (Encoder encode : encoders) {
        const Bytes expected = Take(encode(rgba));
        bool succeeded = false;
        // allowed is the number of allocations permitted before failure, raised from 0 until an
        // encode succeeds, with 5000 as the cap. Every failing step must give Size 0 and Live()
        // zero, and the first success must match the output of an encode that never fails.
        for (int64_t allowed = 0; allowed < 5000 && !succeeded; ++allowed) {
            m_Allocator.FailAfter(allowed);
            const ImageEncodedResult result = encode(rgba);
            // Failure injection is switched off right after the call, so only the encoder's own
            // allocations count against allowed.
            m_Allocator.NeverFail();
            if (result.Data) {
                succeeded = true;
                EXPECT_EQ(Take(result), expected);
            } else {
                EXPECT_EQ(result.Size, 0u);
            }
            ASSERT_EQ(Live(), 0u) << "after " << allowed << " allocations";
        }
        EXPECT_TRUE(succeeded);
    }
}

// Four threads each encode PNG and JPEG twenty times from their own source, sized 20+t by 10+t,
// and count exact PNG round trips. Each thread writes only its own roundTrips slot, and the slots
// are read only after every join.
TEST_F(ImageEncodingTest, ThreadsEncodeAndDecodeAtTheSameTime)
{
    constexpr int Threads = 4;
    std::vector<Bytes> sources;
    for (uint32_t t = 0; t < Threads; ++t)
        sources.push_back(testing::MakeRgba(20 + t, 10 + t));
    std::vector<int> roundTrips(Threads, 0);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const Bytes png = Take(Library::EncodeRGBAImageMemoryToPNG(sources[t].data(), 20 + t, 10 + t));
                int32_t width = 0;
                uint32_t height = 0;
                roundTrips[t] += DecodeRgba(png, width, height) == sources[t] ? 1 : 0;
                Take(Library::EncodeRGBAImageMemoryToJPEG(sources[t].data(), 20 + t, 10 + t, 70));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(roundTrips, std::vector<int>(Threads, 20));
}

// A plain TEST without the fixture: both encoders must report the call on stderr and return null
// Data.
TEST(ImageEncodingOutsideTheLibrary, IsReportedAndGivesNothing)
{
    ::testing::internal::CaptureStderr();
    const uint8_t pixel[4] = {};
    EXPECT_EQ(Library::EncodeRGBAImageMemoryToPNG(pixel, 1, 1).Data, nullptr);
    EXPECT_EQ(Library::EncodeRGBAImageMemoryToJPEG(pixel, 1, 1, 90).Data, nullptr);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, HasSubstr("mirzel::Library::EncodeRGBAImageMemoryToPNG called while the library is not"));
    EXPECT_THAT(report, HasSubstr("mirzel::Library::EncodeRGBAImageMemoryToJPEG called"));
}

} // namespace
} // namespace mirzel
