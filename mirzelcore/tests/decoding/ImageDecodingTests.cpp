/*
 * Checks DecodeImageMemory, GetImageInfo and DecodeGifFrames across still images, required
 * formats, premultiplication, GIF frame selection, limits and refusals. The fixture's Decode fills
 * every output with sentinel values first, so a test can tell what the decoder wrote from what it
 * left. It records each result in m_Decoded, and TearDown frees every decoded frame. Later tests
 * break inputs on purpose: truncation, random bit flips and failing allocations. For each, the
 * rule is a Failure result, zero frames, null slots and Live() at zero.
 */
#include "ImageTestSupport.h"
#include "image/GifDecoding.h"
#include "image/PixelOperations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <random>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Bytes;
using testing::GifFrameLayout;
using testing::GifWriter;

// Sentinel for a frame count or index the decoder never wrote.
constexpr uint32_t NoFrames = 0xFFFFFFFFu;

struct Decoded {
    ImageDecodeResult Result = ImageDecodeResult::Failure;
    ImageInfo Info;
    // Both start at NoFrames. A test can then see whether the decoder set them, and TearDown frees
    // nothing for a decode that left the count unset.
    uint32_t FirstFrameOut = NoFrames;
    uint32_t FramesDecoded = NoFrames;
    std::vector<FrameResult> Frames;

    const uint8_t* Pixels(size_t frame) const { return static_cast<const uint8_t*>(Frames[frame].Pixels); }
    // Copies frame pixels of Width x Height x bytesPerPixel, taking Width through uint32_t and the
    // product in size_t.
    std::vector<uint8_t> PixelBytes(size_t frame, size_t bytesPerPixel) const
    {
        const size_t size = size_t(static_cast<uint32_t>(Info.Width)) * Info.Height * bytesPerPixel;
        return std::vector<uint8_t>(Pixels(frame), Pixels(frame) + size);
    }
};

class ImageDecodingTest : public testing::ImageCodecTest {
protected:
    void TearDown() override
    {
        // Frees only the first FramesDecoded slots of each decode, and only if that count was
        // written, so sentinel pointers in unused slots are never freed.
        for (Decoded& decoded : m_Decoded)
            for (uint32_t i = 0; decoded.FramesDecoded != NoFrames && i < decoded.FramesDecoded; ++i)
                Library::FreeDecodedImage(decoded.Frames[i].Pixels);
        m_Decoded.clear();
        // Frames are freed before the base fixture's TearDown runs, so none is still allocated at
        // that point.
        ImageCodecTest::TearDown();
    }

    // Decodes into frames the fixture frees at the end of the test.
    Decoded& Decode(const Bytes& bytes, uint32_t firstFrame = 0, uint32_t frameCount = 1, bool premultiply = false,
                    PixelFormat required = PixelFormat::RGBA8)
    {
        // The returned reference stays valid only until the next Decode call, because emplace_back
        // may move the vector's elements. Tests read each result before decoding again.
        Decoded& decoded = m_Decoded.emplace_back();
        // Preset to a nonzero kind, so a decode that reports OriginKind 0 has overwritten it.
        decoded.Info.OriginKind = 2;
        // Every slot starts with a non-null pointer and delay 7. A slot the decoder does not clear
        // therefore shows up in ExpectFailedWithNothing.
        decoded.Frames.assign(frameCount, FrameResult{reinterpret_cast<void*>(uintptr_t(0xBAD)), 7});
        decoded.Result = Library::DecodeImageMemory(bytes.data(), uint32_t(bytes.size()), firstFrame, frameCount,
                                                    premultiply, decoded.Info, decoded.FirstFrameOut,
                                                    decoded.FramesDecoded, decoded.Frames.data(), required);
        return decoded;
    }

    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const auto& message : m_Log.Messages())
            if (message.Severity >= Logging::Error)
                errors.push_back(message.Text);
        return errors;
    }

    Bytes EncodePng(const Bytes& rgba, uint32_t width, uint32_t height)
    {
        return Take(Library::EncodeRGBAImageMemoryToPNG(rgba.data(), width, height));
    }

    // Owns every Decoded result of the test until TearDown.
    std::vector<Decoded> m_Decoded;
};

// A refusal must give Failure and zero frames, and must reset every output slot to null, including
// the sentinel ones.
void ExpectFailedWithNothing(const Decoded& decoded)
{
    EXPECT_EQ(decoded.Result, ImageDecodeResult::Failure);
    EXPECT_EQ(decoded.FramesDecoded, 0u);
    for (const FrameResult& frame : decoded.Frames)
        EXPECT_EQ(frame.Pixels, nullptr);
}

// --- Still images ---

struct ChannelCase {
    PixelFormat Required;
    size_t BytesPerPixel;
};

class StillImageFormats : public ImageDecodingTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(StillImageFormats, PngDecodesToTheRequiredChannelsWithCompleteInfo)
{
    // The three instantiations pair each required format with its bytes per pixel.
    const auto [required, bytesPerPixel] = GetParam();
    const Bytes rgba = testing::MakeRgba(7, 5);
    const Decoded& decoded = Decode(EncodePng(rgba, 7, 5), 0, 1, false, required);

    ASSERT_EQ(decoded.Result, ImageDecodeResult::Success);
    EXPECT_EQ(decoded.FramesDecoded, 1u);
    EXPECT_EQ(decoded.FirstFrameOut, 0u);
    EXPECT_EQ(decoded.Frames[0].DelayMs, 0u);
    const ImageInfo& info = decoded.Info;
    EXPECT_EQ(info.Width, 7);
    EXPECT_EQ(info.Height, 5u);
    EXPECT_EQ(info.ContentWidth, 7);
    EXPECT_EQ(info.ContentHeight, 5);
    EXPECT_EQ(info.Format, required);
    EXPECT_EQ(info.Flags, 0);
    EXPECT_EQ(info.OriginKind, 0u);
    EXPECT_EQ(info.MipLevelCount, 1u);
    EXPECT_EQ(info.Reserved1, 0u);

    const std::vector<uint8_t> pixels = decoded.PixelBytes(0, bytesPerPixel);
    // 7 x 5 gives 35 pixels. Each is checked against the four-byte source pixel at i * 4.
    for (size_t i = 0; i < 35; ++i) {
        const uint8_t* source = &rgba[i * 4];
        if (bytesPerPixel == 1) {
            // Luma with the weights 77, 150, 29 out of 256.
            EXPECT_EQ(pixels[i], uint8_t((source[0] * 77 + source[1] * 150 + source[2] * 29) >> 8)) << i;
        } else {
            // RGB8 keeps the first three source bytes and drops alpha; RGBA8 keeps all four.
            for (size_t c = 0; c < bytesPerPixel; ++c)
                EXPECT_EQ(pixels[i * bytesPerPixel + c], source[c]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StillImageFormats,
                         ::testing::Values(ChannelCase{PixelFormat::RGBA8, 4}, ChannelCase{PixelFormat::RGB8, 3},
                                           ChannelCase{PixelFormat::R8, 1}));

TEST_F(ImageDecodingTest, JpegDecodesOpaqueAndCloseToTheSource)
{
    const Bytes rgba = testing::MakeSmoothRgba(32, 24);
    const Bytes jpeg = Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), 32, 24, 95));
    const Decoded& decoded = Decode(jpeg);

    ASSERT_EQ(decoded.Result, ImageDecodeResult::Success);
    EXPECT_EQ(decoded.Info.Width, 32);
    EXPECT_EQ(decoded.Info.Height, 24u);
    const std::vector<uint8_t> pixels = decoded.PixelBytes(0, 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(pixels[i + c], rgba[i + c], 8) << i;
        // JPEG has no alpha, so every pixel comes back fully opaque even in RGBA8.
        EXPECT_EQ(pixels[i + 3], 255);
    }
}

TEST_F(ImageDecodingTest, OneChannelFilesDecodeToAnyRequiredFormat)
{
    // A two-pixel, one-row grey PGM holding 10 and 200. RGBA8 repeats each value in the three
    // colour bytes and adds alpha 255.
    const Bytes pgm = {'P', '5', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 10, 200};
    const Decoded& rgba = Decode(pgm);
    ASSERT_EQ(rgba.Result, ImageDecodeResult::Success);
    EXPECT_EQ(rgba.PixelBytes(0, 4), (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 255}));
    const Decoded& r8 = Decode(pgm, 0, 1, false, PixelFormat::R8);
    ASSERT_EQ(r8.Result, ImageDecodeResult::Success);
    EXPECT_EQ(r8.PixelBytes(0, 1), (std::vector<uint8_t>{10, 200}));
}

// --- Required format ---

class UnsupportedRequiredFormats : public ImageDecodingTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(UnsupportedRequiredFormats, AreRefusedWithTheMessageBeforeDecoding)
{
    // The parameter is cast straight to PixelFormat. Each listed value must be refused before
    // decoding, with exactly the one message and nothing left allocated.
    const Decoded& decoded =
        Decode(EncodePng(testing::MakeRgba(2, 2), 2, 2), 0, 1, false, static_cast<PixelFormat>(GetParam()));
    ExpectFailedWithNothing(decoded);
    EXPECT_THAT(Errors(), ::testing::ElementsAre("DecodeImageMemory with required format != RGBA8 or RGB8 or R8/A8"));
    EXPECT_EQ(Live(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, UnsupportedRequiredFormats, ::testing::Values(1u, 2u, 4u, 5u, 52u, 53u, 54u));

// --- Premultiplication ---

TEST_F(ImageDecodingTest, PremultiplicationAppliesOnlyToRgba8)
{
    const Bytes rgba = testing::MakeRgba(6, 6);
    const Bytes png = EncodePng(rgba, 6, 6);

    const Decoded& premultiplied = Decode(png, 0, 1, true, PixelFormat::RGBA8);
    ASSERT_EQ(premultiplied.Result, ImageDecodeResult::Success);
    // Only the RGBA8 decode with premultiplication on sets the Premultiplied flag.
    EXPECT_EQ(premultiplied.Info.Flags, ImageInfo::Premultiplied);
    Bytes expected = rgba;
    PremultiplyAlpha(expected.data(), expected.size());
    EXPECT_EQ(premultiplied.PixelBytes(0, 4), expected);
    // Guards the test itself: the sample image must have partial alpha, or premultiplying would
    // change nothing.
    EXPECT_NE(expected, rgba);

    const Decoded& straight = Decode(png, 0, 1, false, PixelFormat::RGBA8);
    EXPECT_EQ(straight.Info.Flags, 0);
    EXPECT_EQ(straight.PixelBytes(0, 4), rgba);

    // Premultiplication is requested for RGB8 but ignored. The flag stays clear and the red byte
    // equals the source's.
    const Decoded& rgb = Decode(png, 0, 1, true, PixelFormat::RGB8);
    ASSERT_EQ(rgb.Result, ImageDecodeResult::Success);
    EXPECT_EQ(rgb.Info.Flags, 0);
    EXPECT_EQ(rgb.Pixels(0)[0], rgba[0]);
}

TEST(PremultiplyAlpha, RoundsTheScaledChannelsAndKeepsAlpha)
{
    struct Case {
        std::array<uint8_t, 4> In, Out;
    };
    // Worked values: 255 at alpha 128 gives 128; alpha 0 zeroes the colour; alpha 255 keeps it. At
    // alpha 1, 255 gives 1 and 100 gives 0. At alpha 51, 100, 51 and 255 give 20, 10 and 51. Alpha
    // itself is always kept.
    const Case cases[] = {
        {{255, 255, 255, 128}, {128, 128, 128, 128}},
        {{200, 100, 3, 0}, {0, 0, 0, 0}},
        {{200, 100, 3, 255}, {200, 100, 3, 255}},
        {{255, 1, 100, 1}, {1, 0, 0, 1}},
        {{100, 51, 255, 51}, {20, 10, 51, 51}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> pixel = c.In;
        PremultiplyAlpha(pixel.data(), 4);
        EXPECT_EQ(pixel, c.Out) << int(c.In[0]) << "," << int(c.In[3]);
    }
    // Six bytes hold one whole pixel, whose alpha 0 zeroes bytes 0 to 2. Bytes 4 and 5 are a
    // partial pixel and must stay 255.
    uint8_t partial[6] = {255, 255, 255, 0, 255, 255};
    PremultiplyAlpha(partial, sizeof(partial));
    EXPECT_EQ(partial[4], 255) << "bytes past the last whole pixel are left alone";
}

// --- GIF animations ---

const std::array<uint8_t, 4> Red{255, 0, 0, 255};
const std::array<uint8_t, 4> Green{0, 255, 0, 255};
const std::array<uint8_t, 4> Blue{0, 0, 255, 255};

// Frame 0 fills the 4 x 4 canvas red, frame 1 paints a green 2 x 2 square at
// (1, 1) over it, frame 2 fills it blue.
GifWriter ThreeFrameGif()
{
    // The frames' delays of 10, 20 and 30 are expected back as DelayMs 100, 200 and 300, that is
    // (frame + 1) * 100.
    GifWriter gif(4, 4);
    gif.Frame(GifFrameLayout{0, 0, 4, 4, 1, 10}).Frame(GifFrameLayout{1, 1, 2, 2, 2, 20});
    gif.Frame(GifFrameLayout{0, 0, 4, 4, 3, 30});
    return gif;
}

// The pixel at (x, y) of the canvas after the given frame. Only frame 1 has a green square,
// covering x and y from 1 to 2 inclusive.
std::array<uint8_t, 4> ExpectedPixel(uint32_t frame, uint32_t x, uint32_t y)
{
    if (frame == 0)
        return Red;
    if (frame == 1)
        return x >= 1 && x <= 2 && y >= 1 && y <= 2 ? Green : Red;
    return Blue;
}

struct GifCase {
    uint32_t FirstFrame, FrameCount;
    ImageDecodeResult Result;
    uint32_t FirstFrameOut;
    std::vector<uint32_t> Frames; // animation indices of the decoded frames
};

class GifFrameSelection : public ImageDecodingTest, public ::testing::WithParamInterface<GifCase> {};

TEST_P(GifFrameSelection, SkipsDecodesAndProbes)
{
    const GifCase& expected = GetParam();
    const Decoded& decoded = Decode(ThreeFrameGif().Finish(), expected.FirstFrame, expected.FrameCount);

    EXPECT_EQ(decoded.Result, expected.Result);
    EXPECT_EQ(decoded.FirstFrameOut, expected.FirstFrameOut);
    ASSERT_EQ(decoded.FramesDecoded, expected.Frames.size());
    EXPECT_EQ(decoded.Info.Format, PixelFormat::RGBA8);
    EXPECT_EQ(decoded.Info.Width, 4);
    EXPECT_EQ(decoded.Info.Height, 4u);
    for (size_t i = 0; i < expected.Frames.size(); ++i) {
        const uint32_t frame = expected.Frames[i];
        EXPECT_EQ(decoded.Frames[i].DelayMs, (frame + 1) * 100);
        const uint8_t* pixels = decoded.Pixels(i);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint8_t* p = pixels + (y * 4 + x) * 4;
                EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), ExpectedPixel(frame, x, y))
                    << "frame " << frame << " at " << x << "," << y;
            }
    }
    // Slots beyond the decoded frames must be reset from the sentinel to null.
    for (size_t i = expected.Frames.size(); i < decoded.Frames.size(); ++i)
        EXPECT_EQ(decoded.Frames[i].Pixels, nullptr);
}

// Of the three frames: asking for one frame when another follows gives SuccessMoreFrames, while
// running to the end gives Success. A count past the end is cut to the frames left, so {0, 5}
// decodes three. A first frame past the end gives no frames, and FirstFrameOut is cut to 3, as in
// {5, 1}.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifFrameSelection,
    ::testing::Values(GifCase{0, 1, ImageDecodeResult::SuccessMoreFrames, 0, {0}},
                      GifCase{0, 3, ImageDecodeResult::Success, 0, {0, 1, 2}},
                      GifCase{0, 5, ImageDecodeResult::Success, 0, {0, 1, 2}},
                      GifCase{1, 1, ImageDecodeResult::SuccessMoreFrames, 1, {1}},
                      GifCase{1, 2, ImageDecodeResult::Success, 1, {1, 2}},
                      GifCase{2, 1, ImageDecodeResult::Success, 2, {2}},
                      GifCase{3, 1, ImageDecodeResult::Success, 3, {}},
                      GifCase{5, 1, ImageDecodeResult::Success, 3, {}}));

TEST_F(ImageDecodingTest, GifFramesComeInTheRequiredChannels)
{
    const Bytes gif = ThreeFrameGif().Finish();
    const Decoded& rgb = Decode(gif, 1, 1, false, PixelFormat::RGB8);
    ASSERT_EQ(rgb.Result, ImageDecodeResult::SuccessMoreFrames);
    EXPECT_EQ(rgb.Info.Format, PixelFormat::RGB8);
    const std::vector<uint8_t> pixels = rgb.PixelBytes(0, 3);
    // Pixel 0 starts at byte 0 and is red. Pixel 5, at (1, 1), starts at byte 15 in RGB8 and is
    // green.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 3), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 15, pixels.begin() + 18), (std::vector<uint8_t>{0, 255, 0}));

    const Decoded& r8 = Decode(gif, 2, 1, false, PixelFormat::R8);
    ASSERT_EQ(r8.Result, ImageDecodeResult::Success);
    // Frame 2 is all blue. Its R8 value is (255 * 29) >> 8 = 28 for all 16 pixels.
    EXPECT_EQ(r8.PixelBytes(0, 1), std::vector<uint8_t>(16, uint8_t((255 * 29) >> 8)));
}

TEST_F(ImageDecodingTest, GifFrameThatRestoresThePreviousCanvasIsUndoneBeforeTheNext)
{
    GifWriter gif(4, 4);
    // Frame 1 carries an extra seventh value, 3. The test name says that frame restores the
    // previous canvas.
    gif.Frame(GifFrameLayout{0, 0, 4, 4, 1, 0}).Frame(GifFrameLayout{1, 1, 2, 2, 2, 0, 3});
    gif.Frame(GifFrameLayout{0, 0, 1, 1, 3, 0});
    const Decoded& decoded = Decode(gif.Finish(), 1, 2);
    ASSERT_EQ(decoded.Result, ImageDecodeResult::Success);
    ASSERT_EQ(decoded.FramesDecoded, 2u);
    // Frame 1 as shown has green at pixel 5, bytes 20 to 23.
    const std::vector<uint8_t> shown = decoded.PixelBytes(0, 4);
    EXPECT_EQ(std::vector<uint8_t>(shown.begin() + 20, shown.begin() + 24),
              std::vector<uint8_t>(Green.begin(), Green.end()));
    // Frame 2 draws on the red canvas of frame 0, not over frame 1's green. Only its 1 x 1 blue
    // pixel at (0, 0) differs from all red.
    const std::vector<uint8_t> next = decoded.PixelBytes(1, 4);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), Red.begin(), Red.end());
    std::copy(Blue.begin(), Blue.end(), expected.begin());
    EXPECT_EQ(next, expected);
}

// Frames 0 and 1 of ThreeFrameGif, then the stream stops without its
// trailer byte: reading one more frame fails.
Bytes TwoFramesWithoutTrailer()
{
    GifWriter gif(4, 4);
    gif.Frame(GifFrameLayout{0, 0, 4, 4, 1, 10}).Frame(GifFrameLayout{1, 1, 2, 2, 2, 20});
    return gif.Finish(false);
}

TEST_F(ImageDecodingTest, GifThatBreaksWithinTheFramesAskedForFailsAndFreesThem)
{
    const Bytes broken = TwoFramesWithoutTrailer();
    // Asking for three frames of a two-frame stream without a trailer fails as a whole, and the
    // two frames already decoded are freed.
    ExpectFailedWithNothing(Decode(broken, 0, 3));
    EXPECT_EQ(Live(), 0u);
    ExpectFailedWithNothing(Decode(broken, 2, 1));
    // A first frame past the break fails too, unlike a first frame past the end of a complete GIF.
    ExpectFailedWithNothing(Decode(broken, 4, 1)); // so does skipping past it
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ImageDecodingTest, GifWhoseLookAheadFailsKeepsTheFramesAskedFor)
{
    struct Case {
        const char* Name;
        Bytes Gif;
        uint32_t FirstFrame, FrameCount;
        ImageDecodeResult Result;
        std::vector<uint32_t> Frames;
    };
    // When the frames asked for decode but the look-ahead for another frame fails, the frames are
    // kept and the result is Success. When the look-ahead finds frame 1, the result is
    // SuccessMoreFrames.
    const Case cases[] = {
        // The player asks for one frame at a time.
        {"one frame without trailer", GifWriter(4, 4).Frame(GifFrameLayout{0, 0, 4, 4, 1, 10}).Finish(false), 0, 1,
         ImageDecodeResult::Success, {0}},
        {"both frames", TwoFramesWithoutTrailer(), 0, 2, ImageDecodeResult::Success, {0, 1}},
        {"the last frame", TwoFramesWithoutTrailer(), 1, 1, ImageDecodeResult::Success, {1}},
        {"a sound look-ahead", TwoFramesWithoutTrailer(), 0, 1, ImageDecodeResult::SuccessMoreFrames, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Decoded& decoded = Decode(c.Gif, c.FirstFrame, c.FrameCount);
        EXPECT_EQ(decoded.Result, c.Result);
        EXPECT_EQ(decoded.FirstFrameOut, c.FirstFrame);
        ASSERT_EQ(decoded.FramesDecoded, c.Frames.size());
        for (size_t i = 0; i < c.Frames.size(); ++i) {
            EXPECT_EQ(decoded.Frames[i].DelayMs, (c.Frames[i] + 1) * 100);
            // Offsets 0 and 5 in a 4-wide canvas are (0, 0) and (1, 1), found with at % 4 and at /
            // 4.
            for (uint32_t at : {0u, 5u}) { // a red corner; green inside frame 1's square
                const uint8_t* p = decoded.Pixels(i) + at * 4;
                EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), ExpectedPixel(c.Frames[i], at % 4, at / 4));
            }
        }
    }
    // A failed look-ahead is not logged as an error.
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ImageDecodingTest, GifWorkPastThePixelBudgetIsRefusedAndFreesTheFrames)
{
    const Bytes gif = ThreeFrameGif().Finish();
    // The 4 x 4 canvas. Each frame read, whether skipped, decoded or looked ahead, costs these 16
    // pixels of budget.
    constexpr uint64_t CanvasPixels = 16;
    struct Case {
        const char* Name;
        uint32_t FirstFrame, FrameCount;
        uint64_t FramesRead; // skipped + decoded + the look-ahead
        uint32_t FramesDecoded;
    };
    // FramesRead worked out: first frame plus look-ahead is 2; two skipped, one decoded and the
    // look-ahead is 4; three decoded plus the look-ahead is 4; and skipping past the end reads 4.
    const Case cases[] = {
        {"first frame", 0, 1, 2, 1},
        {"skipping two", 2, 1, 4, 1},
        {"every frame", 0, 3, 4, 3},
        {"skipping past the end", 5, 1, 4, 0},
    };
    for (const Case& c : cases) {
        for (const bool withinBudget : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.Name << (withinBudget ? " within" : " past") << " the budget");
            m_Log.Clear();
            // An exact budget passes and one pixel less fails. For example, the first case allows
            // 2 * 16 = 32 and refuses at 31.
            const uint64_t budget = c.FramesRead * CanvasPixels - (withinBudget ? 0 : 1);
            FrameResult frames[3];
            uint32_t firstOut = 99, count = 0;
            // Binds the output array, its capacity and the count that DecodeGifFrames fills.
            DecodedFrames list(frames, c.FrameCount, count);
            const ImageDecodeResult result = DecodeGifFrames(gif.data(), uint32_t(gif.size()), CanvasPixels,
                                                             c.FirstFrame, 4, firstOut, list, budget);
            if (withinBudget) {
                EXPECT_NE(result, ImageDecodeResult::Failure);
                EXPECT_EQ(count, c.FramesDecoded);
                EXPECT_THAT(Errors(), IsEmpty());
            } else {
                EXPECT_EQ(result, ImageDecodeResult::Failure);
                EXPECT_EQ(count, 0u);
                EXPECT_EQ(frames[0].Pixels, nullptr);
                EXPECT_THAT(Errors(), ::testing::ElementsAre(HasSubstr("exceeds the work limit")));
            }
            // Frees what a successful call returned, so Live() must be zero before the next case.
            for (uint32_t i = 0; i < count; ++i)
                Library::FreeDecodedImage(frames[i].Pixels);
            ASSERT_EQ(Live(), 0u);
        }
    }
}

TEST_F(ImageDecodingTest, GifWithoutFramesDecodesNothing)
{
    // A GIF with no frames succeeds with zero frames and clears the first slot's sentinel.
    const Decoded& decoded = Decode(GifWriter(4, 4).Finish(), 0, 2);
    EXPECT_EQ(decoded.Result, ImageDecodeResult::Success);
    EXPECT_EQ(decoded.FramesDecoded, 0u);
    EXPECT_EQ(decoded.Frames[0].Pixels, nullptr);
    EXPECT_EQ(decoded.Info.Flags, 0);
}

// --- Containers and limits ---

Bytes WithMagic(std::initializer_list<uint8_t> magic, size_t size)
{
    // A zero-filled buffer of the given size that starts with the magic bytes.
    Bytes bytes(size, 0);
    std::copy(magic.begin(), magic.end(), bytes.begin());
    return bytes;
}

struct ContainerCase {
    const char* Name;
    Bytes Data;
    const char* Message; // null: not taken for a container
};

class ContainerDispatch : public ImageDecodingTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerDispatch, RecognisesTheMagicAndExplainsTheRefusal)
{
    const ContainerCase& container = GetParam();
    ExpectFailedWithNothing(Decode(container.Data));
    if (container.Message)
        EXPECT_THAT(Errors(), ::testing::ElementsAre(container.Message));
    else
        EXPECT_THAT(Errors(), IsEmpty());
    EXPECT_EQ(Live(), 0u);
}

const uint8_t Ktx11[] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t Ktx20[] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

Bytes Ktx(const uint8_t (&identifier)[12], size_t size)
{
    Bytes bytes(size, 0);
    std::copy(std::begin(identifier), std::end(identifier), bytes.begin());
    return bytes;
}

// Each container is recognised only when the buffer is longer than a threshold. DDS needs more
// than 4 bytes, PKM more than 16 and KTX more than 64. Below that the input is not treated as a
// container and fails with no message.
INSTANTIATE_TEST_SUITE_P(
    Magics, ContainerDispatch,
    ::testing::Values(ContainerCase{"Dds", WithMagic({'D', 'D', 'S', ' '}, 5), "Invalid DDS file!"},
                      ContainerCase{"DdsOfFourBytes", WithMagic({'D', 'D', 'S', ' '}, 4), nullptr},
                      ContainerCase{"Astc", WithMagic({0x13, 0xAB, 0xA1, 0x5C}, 16),
                                    "Invalid ASTC file!"},
                      ContainerCase{"Pkm", WithMagic({'P', 'K', 'M', ' '}, 17), "Invalid PKM file!"},
                      ContainerCase{"PkmOfSixteenBytes", WithMagic({'P', 'K', 'M', ' '}, 16), nullptr},
                      ContainerCase{"Ktx", Ktx(Ktx11, 65), "Invalid endianness value in KTX image"},
                      ContainerCase{"KtxOfSixtyFourBytes", Ktx(Ktx11, 64), nullptr},
                      ContainerCase{"Ktx2", Ktx(Ktx20, 65), "The file is invalid!"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(ImageDecodingTest, ImagesBeyondTheLimitsAreRefusedBeforeDecoding)
{
    const uint64_t allocationsBefore = m_Allocator.TotalAllocations();
    // Within the side limit, beyond the pixel budget: refused with a message.
    ExpectFailedWithNothing(Decode(testing::MakePngHeaderOnly(16384, 4097)));
    EXPECT_THAT(Errors(), Contains(HasSubstr("16384 x 4097 pixels exceeds the decoding limit")));
    // Beyond the side limit: the decoder itself refuses the header.
    ExpectFailedWithNothing(Decode(testing::MakePngHeaderOnly(16385, 1)));
    // A GIF's logical screen counts too.
    Bytes gif = GifWriter(4, 4).Frame(GifFrameLayout{0, 0, 4, 4, 1, 0}).Finish();
    // Bytes 6 to 9 hold the GIF screen width and height, so both become 65535.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    ExpectFailedWithNothing(Decode(gif));
    // Fewer than 10 allocations over all three attempts shows none of them reached pixel decoding.
    EXPECT_LT(m_Allocator.TotalAllocations() - allocationsBefore, 10u) << "no decoding was attempted";
}

TEST_F(ImageDecodingTest, ArgumentsThatCannotHoldAFrameAreRefused)
{
    ImageInfo info;
    uint32_t first = 9, count = 9;
    const Bytes png = EncodePng(testing::MakeRgba(2, 2), 2, 2);
    // A frame count of zero with no frame array is refused. The count output, preset to 9, is
    // still reset to 0.
    EXPECT_EQ(Library::DecodeImageMemory(png.data(), uint32_t(png.size()), 0, 0, false, info, first, count, nullptr,
                                         PixelFormat::RGBA8),
              ImageDecodeResult::Failure);
    EXPECT_EQ(count, 0u);
    EXPECT_THAT(m_Log.Texts(), Contains(HasSubstr("Assert failure: DecodeImageMemory needs room for at least one")));

    // An empty input also fails and clears every slot.
    const Decoded& nothing = Decode(Bytes{});
    ExpectFailedWithNothing(nothing);
}

// --- Image information ---

TEST_F(ImageDecodingTest, ImageInfoHasNoIndeterminateBytesAndDecodingClearsTheReservedOnes)
{
    alignas(ImageInfo) uint8_t storage[sizeof(ImageInfo)];
    // The storage is filled with 0xCD before construction. A byte the constructor leaves unset
    // would keep that value and fail the comparison.
    std::memset(storage, 0xCD, sizeof(storage));
    const auto* fresh = reinterpret_cast<const uint8_t*>(new (storage) ImageInfo);
    std::vector<uint8_t> expected(sizeof(ImageInfo), 0);
    // After default construction every byte is zero except the first byte of MipLevelCount, which
    // holds 1.
    expected[offsetof(ImageInfo, MipLevelCount)] = 1;
    EXPECT_EQ(std::vector<uint8_t>(fresh, fresh + sizeof(ImageInfo)), expected);

    const Bytes png = EncodePng(testing::MakeRgba(2, 2), 2, 2);
    ImageInfo info;
    // The caller's reserved fields are filled with garbage, and a successful decode must zero all
    // of them.
    std::memset(info.Reserved0, 0xAA, sizeof(info.Reserved0));
    std::memset(info.Reserved2, 0xAA, sizeof(info.Reserved2));
    info.Reserved1 = ~0ull;
    FrameResult frame;
    uint32_t first = 0, count = 0;
    ASSERT_EQ(Library::DecodeImageMemory(png.data(), uint32_t(png.size()), 0, 1, false, info, first, count, &frame,
                                         PixelFormat::RGBA8),
              ImageDecodeResult::Success);
    Library::FreeDecodedImage(frame.Pixels);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(info.Reserved0), std::end(info.Reserved0)), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(std::begin(info.Reserved2), std::end(info.Reserved2)), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(info.Reserved1, 0u);
}

TEST_F(ImageDecodingTest, ImageInfoReadsHeadersOnly)
{
    struct Case {
        Bytes Data;
        ImageDecodeResult Result;
        int32_t Width;
        uint32_t Height;
        PixelFormat Format;
    };
    const Bytes rgba = testing::MakeSmoothRgba(9, 3);
    const Case cases[] = {
        {EncodePng(rgba, 9, 3), ImageDecodeResult::Success, 9, 3, PixelFormat::RGBA8},
        {Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), 9, 3, 80)), ImageDecodeResult::Success, 9, 3,
         PixelFormat::RGBA8},
        {ThreeFrameGif().Finish(), ImageDecodeResult::Success, 4, 4, PixelFormat::RGBA8},
        {{'P', '5', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 10, 200}, ImageDecodeResult::Success, 2, 1,
         PixelFormat::R8},
        {testing::MakePngHeaderOnly(16384, 16384), ImageDecodeResult::Success, 16384, 16384, PixelFormat::RGBA8},
        {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, ImageDecodeResult::Failure, 0, 0, PixelFormat::RGBA8},
        {WithMagic({0x13, 0xAB, 0xA1, 0x5C}, 16), ImageDecodeResult::Failure, 0, 0, PixelFormat::RGBA8},
    };
    // Each case starts from non-default Format, Flags, MipLevelCount and Reserved1. GetImageInfo
    // must reset them on failure as well as on success, with zero sides on failure.
    for (const Case& c : cases) {
        ImageInfo info;
        info.Format = PixelFormat::BC1;
        info.Flags = 4;
        info.MipLevelCount = 9;
        info.Reserved1 = 99;
        EXPECT_EQ(Library::GetImageInfo(c.Data.data(), uint32_t(c.Data.size()), info), c.Result);
        EXPECT_EQ(info.Width, c.Width);
        EXPECT_EQ(info.Height, c.Height);
        EXPECT_EQ(info.ContentWidth, c.Width);
        EXPECT_EQ(info.ContentHeight, int32_t(c.Height));
        EXPECT_EQ(info.Format, c.Format);
        EXPECT_EQ(info.Flags, 0);
        EXPECT_EQ(info.MipLevelCount, 1u);
        EXPECT_EQ(info.Reserved1, 0u);
    }
    EXPECT_THAT(Errors(), IsEmpty()) << "stb refusals are silent; ASTC is not a container here";

    ImageInfo info;
    const Bytes dds = WithMagic({'D', 'D', 'S', ' '}, 128);
    // A 128-byte DDS magic is taken as a container and refused with its message, unlike the silent
    // refusals above.
    EXPECT_EQ(Library::GetImageInfo(dds.data(), uint32_t(dds.size()), info), ImageDecodeResult::Failure);
    EXPECT_THAT(Errors(), ::testing::ElementsAre("Invalid DDS file!"));
    EXPECT_EQ(Live(), 0u);
}

// --- Hostile input ---

TEST_F(ImageDecodingTest, TruncatedAndCorruptedImagesNeverCrashOrLeak)
{
    const Bytes rgba = testing::MakeRgba(12, 9);
    const std::vector<Bytes> sources = {
        EncodePng(rgba, 12, 9),
        Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), 12, 9, 75)),
        ThreeFrameGif().Finish(),
    };
    // A fixed seed makes every mutation the same on each run.
    std::mt19937 random(1234);
    auto attempt = [&](const Bytes& bytes) {
        FrameResult frames[3];
        ImageInfo info;
        uint32_t first = 0, count = 0;
        const ImageDecodeResult result = Library::DecodeImageMemory(
            bytes.data(), uint32_t(bytes.size()), 0, 3, true, info, first, count, frames, PixelFormat::RGBA8);
        // On Failure the count must be zero. The loop below then frees nothing.
        if (result == ImageDecodeResult::Failure) {
            EXPECT_EQ(count, 0u);
        }
        for (uint32_t i = 0; i < count; ++i)
            Library::FreeDecodedImage(frames[i].Pixels);
        // GetImageInfo gets the same damaged bytes; only that it allocates nothing is checked.
        Library::GetImageInfo(bytes.data(), uint32_t(bytes.size()), info);
        ASSERT_EQ(Live(), 0u);
    };
    for (const Bytes& source : sources) {
        // Every prefix from 0 bytes up to one byte short of the full file.
        for (size_t length = 0; length < source.size(); ++length)
            attempt(Bytes(source.begin(), source.begin() + length));
        for (int round = 0; round < 300; ++round) {
            Bytes mutated = source;
            // One to four flips per round. A mask of 1 to 255 always changes the chosen byte.
            for (int flips = 1 + round % 4; flips > 0; --flips)
                mutated[random() % mutated.size()] ^= uint8_t(1 + random() % 255);
            attempt(mutated);
        }
    }
}

TEST_F(ImageDecodingTest, JpegHuffmanTableWithTooManyCodesIsRefused)
{
    const Bytes rgba = testing::MakeSmoothRgba(16, 16);
    Bytes jpeg = Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), 16, 16, 90));
    ASSERT_EQ(Decode(jpeg).Result, ImageDecodeResult::Success);
    size_t table = 0;
    // Finds the first 0xFF 0xC4 marker. If none is found, table stops at size - 1 and the assert
    // below fails.
    while (table + 1 < jpeg.size() && !(jpeg[table] == 0xFF && jpeg[table + 1] == 0xC4))
        ++table;
    ASSERT_LT(table + 21, jpeg.size());
    // The 16 code counts after the marker, length and class byte: 16 x 255
    // codes, where a table holds 256.
    std::fill(jpeg.begin() + long(table) + 5, jpeg.begin() + long(table) + 21, uint8_t(255));
    ExpectFailedWithNothing(Decode(jpeg));
}

// --- Allocation failures ---

TEST_F(ImageDecodingTest, EveryAllocationFailureGivesAFailureAndLeavesNothing)
{
    const Bytes rgba = testing::MakeRgba(40, 30);
    const std::vector<Bytes> sources = {
        EncodePng(rgba, 40, 30),
        Take(Library::EncodeRGBAImageMemoryToJPEG(rgba.data(), 40, 30, 90)),
        ThreeFrameGif().Finish(),
    };
    for (const Bytes& source : sources) {
        bool succeeded = false;
        // Lets 0, 1, 2, ... allocations succeed in turn, until the decode completes or 1000 tries
        // have been made.
        for (int64_t allowed = 0; allowed < 1000 && !succeeded; ++allowed) {
            m_Allocator.FailAfter(allowed);
            FrameResult frames[3];
            ImageInfo info;
            uint32_t first = 0, count = 0;
            const ImageDecodeResult result = Library::DecodeImageMemory(
                source.data(), uint32_t(source.size()), 0, 3, true, info, first, count, frames, PixelFormat::RGBA8);
            // Failures are turned off again before the checks and frees, so only the decoder's own
            // allocations are failed.
            m_Allocator.NeverFail();
            if (result == ImageDecodeResult::Failure) {
                EXPECT_EQ(count, 0u);
                EXPECT_EQ(frames[0].Pixels, nullptr);
            } else {
                succeeded = true;
                for (uint32_t i = 0; i < count; ++i)
                    Library::FreeDecodedImage(frames[i].Pixels);
            }
            ASSERT_EQ(Live(), 0u) << "after " << allowed << " allocations";
        }
        // Some allowance under 1000 must let each source decode fully.
        EXPECT_TRUE(succeeded);
    }
}

// A plain TEST without the ImageCodecTest fixture. Both calls must fail and report the misuse on
// stderr, which is captured here.
TEST(ImageDecodingOutsideTheLibrary, IsReportedAndFails)
{
    ::testing::internal::CaptureStderr();
    ImageInfo info;
    uint32_t first = 0, count = 0;
    FrameResult frame;
    const uint8_t bytes[8] = {};
    EXPECT_EQ(Library::DecodeImageMemory(bytes, 8, 0, 1, false, info, first, count, &frame, PixelFormat::RGBA8),
              ImageDecodeResult::Failure);
    EXPECT_EQ(Library::GetImageInfo(bytes, 8, info), ImageDecodeResult::Failure);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, HasSubstr("mirzel::Library::DecodeImageMemory called while the library is not initialized!"));
    EXPECT_THAT(report, HasSubstr("mirzel::Library::GetImageInfo called"));
}

} // namespace
} // namespace mirzel
