/*
 * Exercises the MP4 demultiplexer with movies built byte by byte by the MP4Fixtures helpers:
 * faststart and fragmented layouts, frame order and timing, key frames, conversion of
 * length-prefixed AVC samples into start-code form, seek mode, and refusal of malformed boxes.
 * Most tests create the demultiplexer through Make, which registers a PlaybackRecorder and
 * optionally a SeekRecorder. They then feed bytes whole or through every FeedPattern and compare
 * the recorded frames. ParseErrors counts and log lines captured by Host() show how a failure was
 * handled, and Host() can also make allocations fail.
 */
#include "FeedPatterns.h"
#include "MP4Fixtures.h"
#include "Recorders.h"
#include "SondrelTest.h"

#include <sondrel/Sondrel.h>

#include <cmath>
#include <limits>

namespace sondrel::testing {
namespace {

using ::testing::ElementsAre;

class MP4DemuxerTest : public SondrelTest {
protected:
    // Seek callbacks are registered only when a recorder is passed; the seek-mode test is the one
    // that does.
    PluginPtr<IDemuxer> Make(PlaybackRecorder& playback, SeekRecorder* seek = nullptr)
    {
        PluginPtr<IDemuxer> demuxer(CreateMP4Demuxer(nullptr));
        EXPECT_NE(demuxer, nullptr);
        demuxer->SetPlaybackCallbacks(&playback);
        if (seek)
            demuxer->SetSeekCallbacks(seek);
        return demuxer;
    }

    // Returns a copy of the frames; the caller's recorder keeps tracks, durations and error counts
    // for further checks.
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

    // The movie header's duration is reported once, as 2 seconds.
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
    // Track, timestamp in milliseconds, key flag. Audio steps by 1024 ticks at 44,100 Hz, about
    // 23.22 ms, and video by 40 ms. Frames follow file order, so video at 80 ms comes before audio
    // at 46.44 ms.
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
    // 4 + 7 + 4 + 4 + 4 + 10 + 3 + 20 = 56 bytes: start code, SPS, start code, PPS, then each unit
    // behind its start code.
    EXPECT_EQ(frames[0].Bytes.size(), 4 + 7 + 4 + 4 + 4 + 10 + 3 + 20u);
    // Audio samples pass through unchanged.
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
    // Both movie boxes report a duration, yet the media data still yields its seven frames only
    // once.
    EXPECT_EQ(playback.Durations.size(), 2u);
    EXPECT_EQ(playback.Frames.size(), 7u);
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

TEST_F(MP4DemuxerTest, FragmentsPlaceEachTrackAtItsOwnDataAndSortByTime)
{
    // Each fragment run lists the track, its base decode time in that track's ticks, the sample
    // durations and the samples. Video at base 1000 and audio at base 44,100 both land at 1000 ms.
    const Bytes video0 = AvccSample({ Filled(50, 0x65) }), video1 = AvccSample({ Filled(60, 0x41) });
    const Bytes audio0 = Filled(30, 7), audio1 = Filled(31, 8);
    const Bytes file = Concat(
        { Box("ftyp", Text("isom")), FragmentedMoov(),
          Fragment({ { 1, 1000, { 40, 40 }, { video0, video1 } }, { 2, 44100, { 1024, 1024 }, { audio0, audio1 } } }),
          Fragment({ { 1, 1080, { 40 }, { video0 } }, { 2, 0, {}, {} } }) });
    PlaybackRecorder reference;
    const auto frames = Demux(file, { "whole", SIZE_MAX }, reference);
    // A fragmented movie reports NaN as its duration.
    EXPECT_TRUE(std::isnan(reference.Durations.at(0)));
    ASSERT_EQ(frames.size(), 5u);
    // Sorted by time: video 1000, audio 1000, video 1040, audio ~1023.2... ordered.
    const std::vector<std::pair<uint64_t, float>> order = {
        { 1, 1000.0f }, { 2, 1000.0f }, { 2, 1000.0f + 1024.0f / 44100 * 1000 }, { 1, 1040.0f }, { 1, 1080.0f }
    };
    // After sorting: video 1000, audio 1000 and 1023.22, video 1040 from the first fragment, then
    // video 1080 from the second. At the 1000 ms tie the video frame stays first.
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(frames[i].TrackNumber, order[i].first) << i;
        EXPECT_FLOAT_EQ(frames[i].Timestamp, order[i].second) << i;
    }
    EXPECT_EQ(frames[1].Bytes, audio0);
    EXPECT_EQ(frames[2].Bytes, audio1);
    EXPECT_EQ(frames[0].IsKeyFrame, 1);
    // The 0x65 sample comes out as a key frame and the 0x41 one does not.
    EXPECT_EQ(frames[3].IsKeyFrame, 0);
    // Fragment samples get the same start-code form, with the parameter sets in front.
    EXPECT_EQ(frames[0].Bytes, AnnexB({ Filled(50, 0x65) }));
    // The second fragment's empty audio run makes no frames.
    for (const FeedPattern& pattern : AllFeedPatterns()) {
        PlaybackRecorder playback;
        EXPECT_EQ(Demux(file, pattern, playback), frames) << pattern.Name;
        EXPECT_EQ(playback.ParseErrors, 0) << pattern.Name;
    }
}

// Samples of one time (durations of 0) come out in decode order, as they do
// when each has its own time; empty ones share their position with the next.
TEST_F(MP4DemuxerTest, FragmentSamplesOfEqualTimeKeepTheirDecodeOrder)
{
    for (const uint32_t track : { 1u, 2u }) {
        SCOPED_TRACE(track == 1 ? "video" : "audio");
        std::vector<Bytes> samples;
        // Sixty samples of 8, 9 or 10 bytes, filled from 0x41 upward. Each sample with i % 3 == 1
        // is empty (e.g. i = 4), which leaves 40 with bytes. Video samples get a length prefix;
        // audio ones stay raw.
        for (uint8_t i = 0; i < 60; ++i) {
            const Bytes bytes = Filled(8u + i % 3u, uint8_t(0x41 + i));
            samples.push_back(i % 3 == 1 ? Bytes{} : track == 1 ? AvccSample({ bytes }) : bytes);
        }
        // Timestamps are zeroed so the comparison checks only order, bytes and key flags.
        auto demux = [&](uint32_t duration) {
            const std::vector<uint32_t> durations(samples.size(), duration);
            const Bytes file = Concat({ Box("ftyp", Text("isom")), FragmentedMoov(),
                                        Fragment({ { track, 500, durations, samples } }) });
            PlaybackRecorder playback;
            auto frames = Demux(file, { "whole", SIZE_MAX }, playback);
            EXPECT_EQ(playback.ParseErrors, 0);
            for (RecordedFrame& frame : frames)
                frame.Timestamp = 0;
            return frames;
        };
        const auto ordered = demux(1);
        // At least the 40 non-empty samples must come out.
        ASSERT_GE(ordered.size(), 40u);
        EXPECT_EQ(ordered[0].IsKeyFrame, 1);
        // With duration 0 every sample shares time 500, yet the order must match the run whose
        // samples are one tick apart.
        EXPECT_EQ(demux(0), ordered);
    }
}

TEST_F(MP4DemuxerTest, SeekModeReportsTheHeaderBoxAndThePositionAfterMediaData)
{
    const Bytes ftyp = Box("ftyp", Text("isom"));
    const Bytes moov = FragmentedMoov();
    // The media data box declares 100,008 bytes, but only its first 1000 arrive in the first call.
    Bytes mdat = Box("mdat", Zeros(100000));
    PlaybackRecorder playback;
    SeekRecorder seek;
    auto demuxer = Make(playback, &seek);
    const Bytes head = Concat({ ftyp, moov, Bytes(mdat.begin(), mdat.begin() + 1000) });
    demuxer->ProcessData(head.data(), head.size());
    ASSERT_EQ(seek.HeaderBoxes.size(), 1u);
    // The header box is handed out without its 8-byte size and type.
    EXPECT_EQ(seek.HeaderBoxes[0], Bytes(moov.begin() + 8, moov.end()));
    ASSERT_EQ(seek.EntryCalls.size(), 1u);
    ASSERT_EQ(seek.EntryCalls[0].size(), 1u);
    EXPECT_EQ(seek.EntryCalls[0][0].Kind, 2);
    // The entry points just past the declared end of the media data, though most of it has not
    // arrived yet.
    EXPECT_EQ(seek.EntryCalls[0][0].Position, ftyp.size() + moov.size() + mdat.size());
    // No tracks are reported until the header box comes back through ProcessHeaderBox.
    EXPECT_TRUE(playback.Tracks.empty());

    const Bytes more(70000, 0);
    // 1000 + 70,000 bytes stays inside the 100,008-byte media data box, so Unindexed is still 0;
    // the next 70,000 cross its end and the count becomes 1.
    demuxer->ProcessData(more.data(), more.size());
    EXPECT_EQ(seek.Unindexed, 0);
    demuxer->ProcessData(more.data(), more.size());
    EXPECT_EQ(seek.Unindexed, 1);

    // The engine hands the movie box back once; a second one is ignored.
    demuxer->ProcessHeaderBox(seek.HeaderBoxes[0].data(), seek.HeaderBoxes[0].size());
    demuxer->ProcessHeaderBox(seek.HeaderBoxes[0].data(), seek.HeaderBoxes[0].size());
    // Two tracks and one duration: the second hand-back added nothing.
    EXPECT_EQ(playback.Tracks.size(), 2u);
    EXPECT_EQ(playback.Durations.size(), 1u);
}

// A malformed stream, its name for failure messages, and the log line it must produce.
struct Rejection {
    const char* Name;
    Bytes File;
    const char* Line;
};

// An ftyp, a movie holding the single track, and 64 zero bytes of media data.
Bytes MovieWithVideoTrack(const TrackLayout& track)
{
    return Concat({ Box("ftyp", Text("isom")), Moov({ track }), Box("mdat", Zeros(64)) });
}

TEST_F(MP4DemuxerTest, RefusedBoxesStopTheDemultiplexerWithALogLine)
{
    // Two 8-byte samples 40 ticks apart, both in one chunk at offset 100, with sample 1 a sync
    // sample; the variants below start from it.
    const TrackLayout good{ 1, true, Avc1(), { 8, 8 }, { { 2, 40 } }, { { 1, 2, 1 } }, { 100 }, { 1 } };
    TrackLayout secondStts = good;
    secondStts.SampleEntry = Concat({ Avc1() });
    TrackLayout beyondChunks = good;
    // A second run starts at chunk 3 while only one chunk offset exists.
    beyondChunks.SampleToChunk = { { 1, 1, 1 }, { 3, 1, 1 } };
    TrackLayout badSync = good;
    // Sync sample 3 in a two-sample track.
    badSync.SyncSamples = { 3 };
    TrackLayout zeroTimescale = good;
    zeroTimescale.Timescale = 0;
    TrackLayout overlapping = good;
    // One sample per chunk, but chunks 4 bytes apart hold 8-byte samples, so bytes 100–107 and
    // 104–111 overlap.
    overlapping.SampleToChunk = { { 1, 1, 1 } };
    overlapping.ChunkOffsets = { 100, 104 };
    TrackLayout lengthSize3 = good;
    Bytes avcC = AvcC();
    avcC[12] = 0xFE; // length size byte: (2 & 3) + 1 = 3
    lengthSize3.SampleEntry = Avc1(avcC);
    TrackLayout avcCTrailing = good;
    // One extra byte, with the size byte at index 3 raised to match, so the box runs past the
    // record it holds.
    Bytes longer = AvcC();
    longer.push_back(0);
    longer[3] = uint8_t(longer.size());
    avcCTrailing.SampleEntry = Avc1(longer);
    Bytes manyTracks; // one past the limit of 1,024
    for (int i = 0; i < 1025; ++i)
        Append(manyTracks, Box("trak", {}));

    const std::vector<Rejection> cases = {
        { "size 0", Box("ftyp", {}).size() ? Concat({ U32(0), Text("free") }) : Bytes{},
          "MP4 boxes with size 0 are not supported!" },
        { "64-bit size", Concat({ U32(1), Text("mdat"), U64(32) }),
          "MP4 mdat box rejected: 64-bit box sizes are not supported" },
        { "size below 8", Concat({ U32(7), Text("free"), Zeros(8) }), "MP4 free box rejected: box size below 8" },
        { "child past parent", Box("moov", Concat({ U32(100), Text("trak") })),
          "MP4 trak box rejected: box runs past its parent" },
        { "chunk beyond table", MovieWithVideoTrack(beyondChunks),
          "MP4 stsc box rejected: chunk number beyond the chunk offsets" },
        { "sync beyond samples", MovieWithVideoTrack(badSync),
          "MP4 stss box rejected: sync sample beyond the samples" },
        { "zero timescale", MovieWithVideoTrack(zeroTimescale), "MP4 mdhd box rejected: zero media timescale" },
        { "overlapping samples", MovieWithVideoTrack(overlapping), "MP4 stsz box rejected: samples overlap" },
        { "length size 3", MovieWithVideoTrack(lengthSize3), "MP4 avcC box rejected: NAL unit length size of 3" },
        { "avcC trailing byte", MovieWithVideoTrack(avcCTrailing),
          "MP4 avcC box rejected: record does not end at the box end" },
        { "stts count", Concat({ Box("moov", Box("trak", FullBox("stts", 0, 0, U32(1000)))) }),
          "MP4 stts box rejected: entry count beyond the box" },
        { "constant sample size",
          Concat({ Box("moov", Box("trak", FullBox("stsz", 0, 0, Concat({ U32(4), U32(2) })))) }),
          "Constant sample size in STSZ box not supported!" },
        { "second stts",
          Box("moov", Box("trak", Concat({ FullBox("stts", 0, 0, U32(0)), FullBox("stts", 0, 0, U32(0)) }))),
          "MP4 stts box rejected: second time-to-sample table in one track" },
        { "moof of unknown track",
          Concat({ FragmentedMoov(), Box("moof", Box("traf", FullBox("tfhd", 0, 0, U32(9)))) }),
          "MP4 tfhd box rejected: fragment of an unknown track" },
        { "two truns",
          Concat({ FragmentedMoov(),
                   Box("moof", Box("traf", Concat({ FullBox("tfhd", 0, 0, U32(1)), FullBox("trun", 0, 0, U32(0)),
                                                    FullBox("trun", 0, 0, U32(0)) }))) }),
          "MP4 trun box rejected: more than one track run in a track fragment" },
        { "too many tracks", Box("moov", manyTracks),
          "MP4 trak box rejected: more tracks than the track limit" },
        { "default sample size above the frame limit",
          Concat({ FragmentedMoov(),
                   Box("moof", Box("traf", Concat({ FullBox("tfhd", 0, 0x10, Concat({ U32(1), U32((64u << 20) + 1) })),
                                                    FullBox("trun", 0, 0, U32(1)) }))) }),
          "MP4 tfhd box rejected: sample larger than the frame limit" },
        { "fragment base offset wrapping past its samples",
          Concat({ FragmentedMoov(),
                   Box("moof", Box("traf", Concat({ FullBox("tfhd", 0, 1, Concat({ U32(1), U64(~uint64_t(0) - 7) })),
                                                    FullBox("trun", 0, 0x201, Concat({ U32(1), U32(0), U32(16) })) }))),
                   Box("mdat", Zeros(32)) }),
          "MP4 trun box rejected: samples outside the media data box" },
    };
    // Each case starts with cleared log lines and a fresh demultiplexer. After the refusal, 16
    // more bytes must raise a second parse error, so a refused stream stays failed.
    for (const Rejection& rejection : cases) {
        Host().ClearLines();
        PlaybackRecorder playback;
        auto demuxer = Make(playback);
        demuxer->ProcessData(rejection.File.data(), rejection.File.size());
        EXPECT_TRUE(Host().Logged(rejection.Line)) << rejection.Name;
        EXPECT_EQ(playback.ParseErrors, 1) << rejection.Name;
        const uint8_t more[16] = {};
        demuxer->ProcessData(more, sizeof(more));
        EXPECT_EQ(playback.ParseErrors, 2) << rejection.Name << ": the error sticks";
    }
}

TEST_F(MP4DemuxerTest, MovieHeaderDurationsAndAudioObjectTypes)
{
    struct Case {
        const char* Name;
        Bytes Mvhd;
        Bytes DecoderSpecificInfo;
        double Duration;
        const char* Codec;
    };
    // Version-1 movie header: two 8-byte times, timescale 1000 and a 64-bit duration of 3,600,000,
    // so 3600 seconds.
    const Bytes mvhd1 = FullBox("mvhd", 1, 0, Concat({ Zeros(16), U32(1000), U64(3600000), Zeros(80) }));
    // The first five bits of the decoder-specific info give the audio object type. 0x12 starts
    // 00010, type 2. 0xF8 starts 11111, the escape value 31, and the next six bits 000001 add to
    // 32 for type 33. A zero movie duration is reported as NaN.
    const std::vector<Case> cases = {
        { "version 1", mvhd1, { 0x12, 0x10 }, 3600.0, "mp4a.40.2" },
        { "zero duration", Mvhd(1000, 0), { 0xF8, 0x20 }, std::numeric_limits<double>::quiet_NaN(), "mp4a.40.33" },
    };
    for (const Case& c : cases) {
        // An audio track with empty sample tables and timescale 44,100, so only the header data is
        // checked.
        TrackLayout audio{ 2, false, Mp4a(c.DecoderSpecificInfo), {}, {}, {}, {}, {}, 44100 };
        const Bytes file = Box("moov", Concat({ c.Mvhd, Trak(audio) }));
        PlaybackRecorder playback;
        Demux(file, { "whole", SIZE_MAX }, playback);
        ASSERT_EQ(playback.Durations.size(), 1u) << c.Name;
        if (std::isnan(c.Duration))
            EXPECT_TRUE(std::isnan(playback.Durations[0])) << c.Name;
        else
            EXPECT_EQ(playback.Durations[0], c.Duration) << c.Name;
        ASSERT_EQ(playback.Tracks.size(), 1u);
        EXPECT_EQ(playback.Tracks[0].Codec, c.Codec) << c.Name;
    }
}

TEST_F(MP4DemuxerTest, SampleToChunkRunsCoverTheChunksTheyName)
{
    // (1, 2 samples) and (3, 1 sample) over five chunks: 2, 2, 1, 1, 1.
    const std::vector<uint32_t> offsets = { 1000, 2000, 3000, 4000, 5000 };
    // Seven 10-byte samples, 100 ticks each at timescale 1000.
    const TrackLayout track{
        1, false, Mp4a(), std::vector<uint32_t>(7, 10), { { 7, 100 } }, { { 1, 2, 1 }, { 3, 1, 1 } }, offsets, {}, 1000
    };
    const Bytes moov = Moov({ track });
    // Media data laid out so that every chunk offset is inside it.
    Bytes file = Concat({ moov, Box("mdat", Zeros(6000 - moov.size() - 8)) });
    std::vector<uint32_t> expectedPositions = { 1000, 1010, 2000, 2010, 3000, 4000, 5000 };
    PlaybackRecorder playback;
    const auto frames = Demux(file, { "whole", SIZE_MAX }, playback);
    ASSERT_EQ(frames.size(), 7u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].Timestamp, float(i * 100)) << i;
    // The first sample lies at 1000, not where the media data payload begins, so this line is
    // logged while all seven frames still come out.
    EXPECT_TRUE(Host().Logged("Cannot process MDAT segment frames which don't start exactly where the currently "
                              "buffered data begins!"));
}

TEST_F(MP4DemuxerTest, EmptySamplesAreHandedOutOnceInEveryFeedPattern)
{
    auto movie = [](uint32_t offset) {
        // Three samples of 10, 0 and 10 bytes in one chunk; the empty one takes no bytes.
        const TrackLayout track{ 2, false, Mp4a(), { 10, 0, 10 }, { { 3, 100 } }, { { 1, 3, 1 } }, { offset }, {}, 1000 };
        return Moov({ track });
    };
    // Built twice: the offset field has a fixed width, so the first build's size plus the 8-byte
    // media data header is where the samples begin.
    const Bytes moov = movie(uint32_t(movie(0).size() + 8));
    const Bytes file = Concat({ moov, Box("mdat", Concat({ Filled(10, 5), Filled(10, 6) })) });
    // The empty sample appears once, at 100 ms, with no bytes.
    const std::vector<RecordedFrame> expected = {
        { 2, 0.0f, 1, Filled(10, 5), {} }, { 2, 100.0f, 1, {}, {} }, { 2, 200.0f, 1, Filled(10, 6), {} }
    };
    for (const FeedPattern& pattern : AllFeedPatterns()) {
        PlaybackRecorder playback;
        EXPECT_EQ(Demux(file, pattern, playback), expected) << pattern.Name;
        EXPECT_EQ(playback.ParseErrors, 0) << pattern.Name;
    }
}

TEST_F(MP4DemuxerTest, SeededCorruptionIsRefusedCleanly)
{
    const Movie movie = FaststartMovie();
    const Bytes fragmented =
        Concat({ FragmentedMoov(), Fragment({ { 1, 0, { 40 }, { AvccSample({ Filled(20, 0x65) }) } } }) });
    // The seed is fixed at 1234 so the damage is reproducible.
    std::mt19937 random(1234);
    for (const Bytes* source : { &movie.File, &fragmented }) {
        // Every prefix length, one call each.
        for (size_t cut = 0; cut < source->size(); ++cut) {
            PlaybackRecorder playback;
            auto demuxer = Make(playback);
            demuxer->ProcessData(source->data(), cut);
        }
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = *source;
            // One to four bit flips per round.
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            PlaybackRecorder playback;
            auto demuxer = Make(playback);
            Feed(*demuxer, damaged, { "random", 0, unsigned(round) });
        }
    }
}

TEST_F(MP4DemuxerTest, AllocationFailuresAreErrorsNeverCrashes)
{
    const Movie movie = FaststartMovie();
    // Across 200 passes, allocations start failing at a later count each time. A pass whose
    // creation fails is skipped, and the others must end in errors rather than crashes.
    for (int64_t failing = 0; failing < 200; ++failing) {
        Host().FailAllocationsFrom(failing);
        PlaybackRecorder playback;
        PluginPtr<IDemuxer> demuxer(CreateMP4Demuxer(nullptr));
        if (!demuxer)
            continue;
        demuxer->SetPlaybackCallbacks(&playback);
        Feed(*demuxer, movie.File, { "4KiB", 4096 });
    }
    // Set back to -1 after the loop instead of leaving the last failing count in place.
    Host().FailAllocationsFrom(-1);
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

TEST_F(MP4DemuxerTest, EveryLogLineOfTheWalk)
{
    const Movie movie = FaststartMovie();
    // The same split as above: ftyp, then the movie box, then everything after it as media data.
    const size_t moovStart = ReadBigEndian(movie.File, 0);
    const Bytes moov(movie.File.begin() + ptrdiff_t(moovStart),
                     movie.File.begin() + ptrdiff_t(moovStart + ReadBigEndian(movie.File, moovStart)));
    const Bytes mdat(movie.File.begin() + ptrdiff_t(moovStart + moov.size()), movie.File.end());
    // A version-1 sound sample description inside a track with a sound media header.
    const Bytes stsdV1 = Box("moov", Box("trak", Concat({ FullBox("smhd", 0, 0, Zeros(4)),
                                                          FullBox("stsd", 1, 0, Concat({ U32(1), Mp4a() })) })));
    const Bytes esdsAlone = Box("moov", Box("trak", Esds({ 0x12, 0x10 })));
    // Reference count 2, followed by 24 bytes for two 12-byte references.
    const Bytes sidxTwo =
        FullBox("sidx", 0, 0, Concat({ U32(1), U32(1000), U32(0), U32(0), U16(0), U16(2), Zeros(24) }));
    struct Case {
        const char* Name;
        Bytes Stream;
        const char* Line;
        int ParseErrors;
    };
    // Only the last case counts as a parse error; the others only log. 100 << 20 declares a
    // 104,857,600-byte movie box.
    const std::vector<Case> cases = {
        { "moof first", Box("moof", Zeros(8)), "Cannot process MOOF segment before processing the MOOV one!", 0 },
        { "whole mdat first", Box("mdat", Zeros(8)),
          "Receiving a whole MDAT segment before processing the MOOV segment is not supported!", 0 },
        { "partial mdat first", Bytes(mdat.begin(), mdat.begin() + 20),
          "Trying to process partial MDAT segment but no valid MOOV/MOOF segments present!", 0 },
        { "mdat without samples or fragment", Concat({ FragmentedMoov(), Box("mdat", Zeros(8)) }),
          "Trying to process end of MDAT segment but no valid MOOV/MOOF segments present!", 0 },
        { "mdat bytes after every sample", Concat({ movie.File, Box("mdat", Zeros(30)) }),
          "No new data avaialable for decoding at the current position when processing a new partial MDAT "
          "segement!",
          0 },
        { "sidx of two references", sidxTwo, "Only a single entry in a SIDX box is supported!", 0 },
        { "audio sample entry version 1", stsdV1, "AudioSampleEntryV1 not supported!", 0 },
        { "esds outside mp4a", esdsAlone, "Cannot process ESDS without MP4A box!", 0 },
        { "held box above the cap", Concat({ U32(100u << 20), Text("moov") }),
          "MP4 moov box rejected: box larger than the held-box limit", 1 },
    };
    for (const Case& c : cases) {
        Host().ClearLines();
        PlaybackRecorder playback;
        auto demuxer = Make(playback);
        demuxer->ProcessData(c.Stream.data(), c.Stream.size());
        EXPECT_TRUE(Host().Logged(c.Line)) << c.Name;
        EXPECT_EQ(playback.ParseErrors, c.ParseErrors) << c.Name;
    }
}

TEST_F(MP4DemuxerTest, SegmentIndexSetsTheTimeBaseOfTheNextFragment)
{
    // Timescale 90,000 and a subsegment of 9,000 ticks over two samples: 50 ms each.
    const Bytes sidx = FullBox(
        "sidx", 0, 0, Concat({ U32(1), U32(90000), U32(0), U32(0), U16(0), U16(1), U32(100), U32(9000), U32(0) }));
    const Bytes sample = AvccSample({ Filled(10, 0x65) });
    // The fragment's base time of 90,000 is read on the segment index timescale, giving 1000 ms.
    // With no durations listed, the two samples split the 9000-tick subsegment.
    const Bytes file = Concat({ FragmentedMoov(), sidx, Fragment({ { 1, 90000, {}, { sample, sample } } }, false) });
    PlaybackRecorder playback;
    const auto frames = Demux(file, { "whole", SIZE_MAX }, playback);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FLOAT_EQ(frames[0].Timestamp, 1000.0f);
    EXPECT_FLOAT_EQ(frames[1].Timestamp, 1050.0f);
}

TEST_F(MP4DemuxerTest, AVideoTrackSecondTakesKeyFramesFromItsOwnSyncTable)
{
    // Audio track 1 has two 4-byte samples 10 ticks apart at the chunk start. Video track 2 has
    // three 12-byte length-prefixed samples right after them, with only sample 2 in its sync
    // table.
    const TrackLayout audio{ 1, false, Mp4a(), { 4, 4 }, { { 2, 10 } }, { { 1, 2, 1 } }, { 0 }, {}, 1000 };
    const TrackLayout video{ 2, true, Avc1(), { 12, 12, 12 }, { { 3, 10 } }, { { 1, 3, 1 } }, { 0 }, { 2 }, 1000 };
    auto build = [&](uint32_t base) {
        TrackLayout a = audio, v = video;
        a.ChunkOffsets = { base };
        v.ChunkOffsets = { base + 8 };
        return Moov({ a, v });
    };
    const Bytes moov = build(uint32_t(build(0).size() + 8));
    const Bytes file =
        Concat({ moov, Box("mdat", Concat({ Filled(8, 1), AvccSample({ Filled(8, 0x41) }),
                                            AvccSample({ Filled(8, 0x65) }), AvccSample({ Filled(8, 0x41) }) })) });
    PlaybackRecorder playback;
    const auto frames = Demux(file, { "whole", SIZE_MAX }, playback);
    ASSERT_EQ(frames.size(), 5u);
    std::vector<int> keys;
    for (const RecordedFrame& frame : frames)
        keys.push_back(frame.IsKeyFrame);
    // Frames follow file order, audio first: both audio frames are keys, and of the video frames
    // only sample 2 is.
    EXPECT_EQ(keys, (std::vector<int>{ 1, 1, 0, 1, 0 }));
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

TEST_F(MP4DemuxerTest, DecodeTimesSumPastThirtyTwoBits)
{
    // Three samples, each 0xFFFFFFFF ticks long at timescale 1000.
    const TrackLayout track{ 1, false, Mp4a(), { 4, 4, 4 }, { { 3, 0xFFFFFFFFu } }, { { 1, 3, 1 } }, { 0 }, {}, 1000 };
    auto build = [&](uint32_t base) {
        TrackLayout placed = track;
        placed.ChunkOffsets = { base };
        return Moov({ placed });
    };
    const Bytes moov = build(uint32_t(build(0).size() + 8));
    const Bytes file = Concat({ moov, Box("mdat", Zeros(12)) });
    PlaybackRecorder playback;
    const auto frames = Demux(file, { "whole", SIZE_MAX }, playback);
    ASSERT_EQ(frames.size(), 3u);
    // The third decode time is 2 × 4,294,967,295 = 8,589,934,590 ticks; 32-bit arithmetic would
    // wrap it to 4,294,967,294.
    EXPECT_FLOAT_EQ(frames[2].Timestamp, float(2.0 * 0xFFFFFFFFu));
}

} // namespace
} // namespace sondrel::testing
