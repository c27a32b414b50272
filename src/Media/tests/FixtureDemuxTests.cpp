// Demultiplexes the clips that make-fixtures.sh made with ffmpeg: every way of
// cutting a clip gives the same frames, and damaged clips are refused cleanly.
#include "FeedPatterns.h"
#include "FixtureFiles.h"
#include "Recorders.h"
#include "SondrelTest.h"

#include <sondrel/Sondrel.h>

#include <random>

namespace sondrel::testing {
namespace {

// Shared helper for both tests: builds a demultiplexer for one fixture clip and collects what it
// reports.
class FixtureDemuxTest : public SondrelTest {
protected:
    struct Demuxed {
        std::vector<RecordedTrack> Tracks;
        std::vector<RecordedFrame> Frames;
    };

    // Reads the clip and picks the MP4 demultiplexer for names ending in .mp4 and the WebM one for
    // all others. It feeds the file through the given pattern (by default one piece of SIZE_MAX
    // bytes, so the whole file at once) and returns copies of the recorded tracks and frames. An
    // unreadable clip or any parse error is reported as a test failure, but the call still
    // returns.
    static Demuxed Demux(const std::string& name, const FeedPattern& pattern = { "whole", SIZE_MAX })
    {
        const Bytes file = ReadFixture(name);
        EXPECT_FALSE(file.empty()) << name;
        PlaybackRecorder playback;
        PluginPtr<IDemuxer> demuxer(name.ends_with(".mp4") ? CreateMP4Demuxer(nullptr) : CreateWebMDemuxer(nullptr));
        demuxer->SetPlaybackCallbacks(&playback);
        Feed(*demuxer, file, pattern);
        EXPECT_EQ(playback.ParseErrors, 0) << name;
        return { playback.Tracks, playback.Frames };
    }
};

TEST_F(FixtureDemuxTest, EveryFeedPatternGivesTheSameFramesForEveryClip)
{
    for (const char* clip : { "h264_faststart.mp4", "h264_fragmented.mp4", "h264_aac_fragmented.mp4", "vp8_vorbis.webm",
                              "vp9_vorbis.webm", "vp8_alpha.webm", "vp9_tiles.webm" }) {
        const Demuxed whole = Demux(clip);
        // Asserted so that an empty reference cannot let every pattern comparison pass trivially.
        ASSERT_FALSE(whole.Frames.empty()) << clip;
        for (const FeedPattern& pattern : AllFeedPatterns())
            EXPECT_EQ(Demux(clip, pattern).Frames, whole.Frames) << clip << " " << pattern.Name;
    }
}

// Truncations and bit flips of every container clip: clean under the
// sanitizers, and nothing the host lent outlives the demultiplexer.
TEST_F(FixtureDemuxTest, SeededCorruptionOfEveryContainerClip)
{
    std::mt19937 random(2024);
    for (const char* clip : { "h264_faststart.mp4", "h264_fragmented.mp4", "h264_aac_fragmented.mp4", "vp8_vorbis.webm",
                              "vp9_vorbis.webm", "vp8_alpha.webm", "vp9_tiles.webm", "vorbis.webm" }) {
        const Bytes file = ReadFixture(clip);
        const bool mp4 = std::string(clip).ends_with(".mp4");
        auto make = [&] { return PluginPtr<IDemuxer>(mp4 ? CreateMP4Demuxer(nullptr) : CreateWebMDemuxer(nullptr)); };
        // Prefixes of 0, 61, 122 ... bytes, each handed over in one call; nothing is checked
        // beyond the calls returning.
        for (size_t cut = 0; cut < file.size(); cut += 61) {
            PlaybackRecorder playback;
            auto demuxer = make();
            demuxer->SetPlaybackCallbacks(&playback);
            demuxer->ProcessData(file.data(), cut);
        }
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = file;
            // Flips 1 to 8 bits per round in a cycle of eight: round 10 flips 1 + 10 % 8 = 3. The
            // same bit can be picked twice and flip back.
            for (int i = 0; i < 1 + round % 8; ++i)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            PlaybackRecorder playback;
            SeekRecorder seek;
            auto demuxer = make();
            demuxer->SetPlaybackCallbacks(&playback);
            // Rounds 0, 3, 6 ... also register seek callbacks, so damaged input reaches that path
            // too.
            if (round % 3 == 0)
                demuxer->SetSeekCallbacks(&seek);
            Feed(*demuxer, damaged, { "random", 0, unsigned(round) });
        }
    }
}

} // namespace
} // namespace sondrel::testing
