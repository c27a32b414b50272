/*
 * Decodes GIF frames under a work limit. BudgetedReader wraps the stb frame reader and turns the
 * pixel budget into a number of frame reads, each of which composes a full canvas. DecodeGifFrames
 * spends those reads in order: first skipping frames, then filling the caller's frames, then one
 * look-ahead. Any failure frees every frame already added.
 */
#include "image/GifDecoding.h"

#include "image/StbImage.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <cstddef>

namespace mirzel {
namespace {

using Step = StbImage::GifFrameReader::Step;

// Reads frames while the call's pixel budget lasts.
class BudgetedReader {
public:
    BudgetedReader(const uint8_t* bytes, uint32_t size, uint64_t canvasPixels, uint64_t pixelBudget)
        : m_Reader(bytes, int(size))
        , m_CanvasPixels(canvasPixels)
        , m_FramesLeft(canvasPixels != 0 ? pixelBudget / canvasPixels : ~uint64_t(0))
    {
    }

    // False, logged, when reading one more frame would pass the budget.
    bool Next(Step& step)
    {
        // Checked before reading, so the read that would pass the budget never starts.
        if (m_FramesLeft == 0) {
            Logging::LibraryLogger::LogParts(Logging::Error, "GIF decoding stopped: reading frame ", m_FramesRead + 1,
                                             " of a ", m_CanvasPixels, "-pixel canvas exceeds the work limit!");
            return false;
        }
        --m_FramesLeft;
        ++m_FramesRead;
        step = m_Reader.Next();
        return true;
    }

    StbImage::GifFrameReader& Reader() { return m_Reader; }

private:
    StbImage::GifFrameReader m_Reader;
    uint64_t m_CanvasPixels;
    uint64_t m_FramesLeft;
    uint64_t m_FramesRead = 0;
};

ImageDecodeResult Fail(DecodedFrames& frames)
{
    frames.FreeAll();
    return ImageDecodeResult::Failure;
}

} // namespace

ImageDecodeResult DecodeGifFrames(const uint8_t* bytes, uint32_t size, uint64_t canvasPixels, uint32_t firstFrame,
                                  int channels, uint32_t& firstFrameOut, DecodedFrames& frames, uint64_t pixelBudget)
{
    BudgetedReader reader(bytes, size, canvasPixels, pixelBudget);
    Step step = Step::Error;

    for (uint32_t index = 0; index < firstFrame; ++index) {
        if (!reader.Next(step) || step == Step::Error)
            return Fail(frames);
        // The animation ended before firstFrame: index is then the frame count, and the call
        // succeeds with no frames.
        if (step == Step::End) {
            firstFrameOut = index;
            return ImageDecodeResult::Success;
        }
    }
    firstFrameOut = firstFrame;

    while (!frames.IsFull()) {
        if (!reader.Next(step) || step == Step::Error)
            return Fail(frames);
        if (step == Step::End)
            return ImageDecodeResult::Success;
        const StbImage::GifFrameReader& frame = reader.Reader();
        const uint64_t pixelCount = uint64_t(frame.Width()) * frame.Height();
        // Sized from the frame reader's width and height at the requested channel count.
        void* pixels = LibraryAllocate(pixelCount * uint64_t(channels), alignof(std::max_align_t));
        if (!pixels)
            return Fail(frames);
        StbImage::ConvertRgba(frame.Canvas(), static_cast<uint8_t*>(pixels), pixelCount, channels);
        frames.Add(pixels, frame.DelayMs());
    }

    // The look-ahead spends a read too, so an exhausted budget here fails the call and frees the
    // frames already decoded.
    if (!reader.Next(step))
        return Fail(frames);
    // Only the look-ahead failed (a damaged tail, a missing trailer byte):
    // the frames asked for are sound, and there is nothing more to show.
    return step == Step::Frame ? ImageDecodeResult::SuccessMoreFrames : ImageDecodeResult::Success;
}

} // namespace mirzel
