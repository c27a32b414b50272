#include "FeedPatterns.h"
#include "MP4Fixtures.h"
#include "Recorders.h"
#include "SondrelTest.h"

#include <sondrel/Sondrel.h>

#include <cmath>

namespace sondrel::testing {
namespace {

using ::testing::ElementsAre;

class MP4DemuxerTest : public SondrelTest {
protected:
    PluginPtr<IDemuxer> Make(PlaybackRecorder& playback, SeekRecorder* seek = nullptr)
    {
        PluginPtr<IDemuxer> demuxer(CreateMP4Demuxer(nullptr));
        EXPECT_NE(demuxer, nullptr);
        demuxer->SetPlaybackCallbacks(&playback);
        if (seek)
            demuxer->SetSeekCallbacks(seek);
        return demuxer;
    }

    std::vector<RecordedFrame> Demux(const Bytes& file, const FeedPattern& pattern, PlaybackRecorder& playback)
    {
        auto demuxer = Make(playback);
        Feed(*demuxer, file, pattern);
        return playback.Frames;
    }
};

Bytes StartCode4()
{
    return { 0, 0, 0, 1 };
}
Bytes StartCode3()
{
    return { 0, 0, 1 };
}

// The parameter sets (trailing zeros stripped) in front, the first unit behind
// four bytes, the others behind three.
Bytes AnnexB(std::initializer_list<Bytes> units)
{
    Bytes out = Concat({ StartCode4(), Bytes(kSps.begin(), kSps.end() - 1), StartCode4(), kPps });
    bool first = true;
    for (const Bytes& unit : units) {
        Append(out, first ? StartCode4() : StartCode3());
        Append(out, unit);
        first = false;
    }
    return out;
}

TEST_F(MP4DemuxerTest, FaststartMovieGivesTracksDurationAndFramesInFileOrder)
{
    const Movie movie = FaststartMovie();
    PlaybackRecorder playback;
    const auto frames = Demux(movie.File, { "whole", SIZE_MAX }, playback);

    ASSERT_THAT(playback.Durations, ElementsAre(2.0));
    ASSERT_EQ(playback.Tracks.size(), 2u);
    EXPECT_EQ(playback.Tracks[0].Codec, "h264");
    EXPECT_EQ(playback.Tracks[0].Record.Type, IDemuxer::VideoTrack);
    EXPECT_EQ(playback.Tracks[0].Record.Video.Width, 320u);
    EXPECT_EQ(playback.Tracks[0].Record.Video.Height, 240u);
    EXPECT_EQ(playback.Tracks[1].Codec, "mp4a.40.2");
    EXPECT_EQ(playback.Tracks[1].Record.Audio.Channels, 2);
    EXPECT_EQ(playback.Tracks[1].Record.Audio.SampleRate, 44100.0f);
    const Bytes audioInfo = { 2, 0, 16, 0, 0x44, 0xAC, 0, 0, 0x40, 0, 2, 0 }; // little-endian host
    EXPECT_EQ(playback.Tracks[1].CodecPrivate, audioInfo);

    ASSERT_EQ(frames.size(), 7u);
    const std::vector<std::tuple<uint64_t, float, uint8_t>> expected = { { 1, 0.0f, 1 },
                                                                         { 1, 40.0f, 0 },
                                                                         { 2, 0.0f, 1 },
                                                                         { 2, 1024.0f / 44100 * 1000, 1 },
                                                                         { 1, 80.0f, 1 },
                                                                         { 2, 2048.0f / 44100 * 1000, 1 },
                                                                         { 2, 3072.0f / 44100 * 1000, 1 } };
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].TrackNumber, std::get<0>(expected[i])) << i;
        EXPECT_FLOAT_EQ(frames[i].Timestamp, std::get<1>(expected[i])) << i;
        EXPECT_EQ(frames[i].IsKeyFrame, std::get<2>(expected[i])) << i;
    }
    // Two units of 10 and 20 bytes with an 8-byte SPS (one trailing zero
    // stripped to 7) and a 4-byte PPS.
    EXPECT_EQ(frames[0].Bytes, AnnexB({ Filled(10, 0x65), Filled(20, 0x06) }));
    EXPECT_EQ(frames[0].Bytes.size(), 4 + 7 + 4 + 4 + 4 + 10 + 3 + 20u);
    EXPECT_EQ(frames[2].Bytes, movie.AudioSamples[0]);
    EXPECT_EQ(frames[6].Bytes, movie.AudioSamples[3]);
    EXPECT_EQ(playback.ParseErrors, 0);
}

TEST_F(MP4DemuxerTest, EveryFeedPatternGivesTheSameFrames)
{
    const Movie movie = FaststartMovie();
    PlaybackRecorder reference;
    const auto expected = Demux(movie.File, { "whole", SIZE_MAX }, reference);
    ASSERT_EQ(expected.size(), 7u);
    for (const FeedPattern& pattern : AllFeedPatterns()) {
        PlaybackRecorder playback;
        EXPECT_EQ(Demux(movie.File, pattern, playback), expected) << pattern.Name;
        EXPECT_EQ(playback.Tracks.size(), 2u) << pattern.Name;
        EXPECT_EQ(playback.ParseErrors, 0) << pattern.Name;
    }
}

TEST_F(MP4DemuxerTest, BoxesAfterTheMediaDataInTheSameCallAreWalked)
{
    Movie movie = FaststartMovie();
    // A second movie box after the media data replaces the first and reports again.
    const size_t moovStart = ReadBigEndian(movie.File, 0);
    const Bytes moov(movie.File.begin() + ptrdiff_t(moovStart),
                     movie.File.begin() + ptrdiff_t(moovStart + ReadBigEndian(movie.File, moovStart)));
    Append(movie.File, moov);
    PlaybackRecorder playback;
    Demux(movie.File, { "whole", SIZE_MAX }, playback);
    EXPECT_EQ(playback.Durations.size(), 2u);
    EXPECT_EQ(playback.Frames.size(), 7u);
}

} // namespace
} // namespace sondrel::testing
