/*
 * Tests the WebM demuxer by feeding hand-built streams from WebMFixtures.h and checking what
 * reaches the recorders: seek-index and cue calls, durations, tracks, frames with timestamps, key
 * flags and alpha, parse errors and host log lines. Most tests also feed through every
 * FeedPattern, so results must not depend on how the bytes are split across ProcessData calls. A
 * parse error persists until Reset, which the tests rely on when they feed again after a failure.
 * The robustness tests feed truncated, bit-flipped and allocation-starved input and make no
 * assertions of their own.
 */
#include "FeedPatterns.h"
#include "Recorders.h"
#include "SondrelTest.h"
#include "WebMFixtures.h"

#include <sondrel/Sondrel.h>

#include <cmath>

namespace sondrel::testing {
namespace {

class WebMDemuxerTest : public SondrelTest {
protected:
    // Every test builds its demuxer here, with seek callbacks only when a SeekRecorder is given.
    // EXPECT_NE is used rather than ASSERT_NE because gtest's fatal assertions need a function
    // returning void.
    PluginPtr<IDemuxer> Make(PlaybackRecorder& playback, SeekRecorder* seek = nullptr)
    {
        PluginPtr<IDemuxer> demuxer(CreateWebMDemuxer(nullptr));
        EXPECT_NE(demuxer, nullptr);
        demuxer->SetPlaybackCallbacks(&playback);
        if (seek)
            demuxer->SetSeekCallbacks(seek);
        return demuxer;
    }
};

// Codec private bytes of the audio track; the full-stream test checks that they reach the recorder
// unchanged.
const Bytes kVorbisPrivate = { 2, 30, 10, 1, 'v', 'o', 'r', 'b', 'i', 's' };
// SegmentDataStart adds this to the EbmlHeader size, which holds while Segment() writes a 4-byte
// ID and an 8-byte size; a cue position of 900 then comes out as SegmentDataStart + 900.
constexpr size_t kSegmentHeader = 12; // 4-byte ID, 8-byte size

// SeekHead, Info, Tracks, Cues, then two clusters exercising the block rules.
struct Stream {
    // Offset just past the Segment header, the origin that seek and cue positions in the stream
    // are counted from.
    Bytes File;
    uint64_t SegmentDataStart;
};

Stream FullStream()
{
    const Bytes info = Info(2500.0);
    const Bytes tracks = Element(
        0x1654AE6B, Concat({ VideoTrackEntry(1, "V_VP8"), AudioTrackEntry(2, kVorbisPrivate), SubtitleTrackEntry(3) }));
    const Bytes cues = Element(0x1C53BB6B, Concat({ CuePointElement(0, 1, 500), CuePointElement(1000, 1, 900) }));
    const Bytes seekHeadProbe = Element(
        0x114D9B74, Concat({ Seek(0x1549A966, 0), Seek(0x1654AE6B, 0), Seek(0x1C53BB6B, 0), Seek(0x1254C367, 0) }));
    // The SeekHead is built twice: first with zero positions only to learn its size, because Info
    // follows it directly and Info's offset must be written inside it.
    const uint64_t infoAt = seekHeadProbe.size();
    const uint64_t tracksAt = infoAt + info.size();
    const uint64_t cuesAt = tracksAt + tracks.size();
    // The last entry points to 99999, far beyond the file; the test expects only three seek
    // entries, of kinds 0, 1 and 2.
    const Bytes seekHead = Element(0x114D9B74, Concat({ Seek(0x1549A966, infoAt), Seek(0x1654AE6B, tracksAt),
                                                        Seek(0x1C53BB6B, cuesAt), Seek(0x1254C367, 99999) }));
    // Block timecodes add to the cluster's 1000, so the group at 33 reports 1033 and the track-2
    // block at 20 reports 1020. The second track-1 block repeats 1000 and is expected missing
    // along with the bad-timecode log line; the group with two BlockMores is expected skipped with
    // the multiple-alpha line; the reference group reports key flag 0 and its one BlockMore as
    // alpha.
    const Bytes cluster1 = Cluster(
        1000, Concat({ SimpleBlock(1, 0, true, Filled(40, 1)), SimpleBlock(1, 0, false, Filled(8, 3)), // dropped
                       SimpleBlock(2, 0, true, Filled(12, 2)),
                       BlockGroup(1, 33, Filled(30, 4), { BlockMore(Filled(9, 5)) }, true),
                       BlockGroup(1, 66, Filled(30, 6), { BlockMore(Filled(9, 7)), BlockMore(Filled(9, 8)) }),
                       SimpleBlock(2, 20, true, Filled(6, 9)), SimpleBlock(3, 5, true, Filled(3, 11)) }));
    // A second cluster shows timestamps follow the new cluster timecode: its block at offset 0
    // reports 2000.
    const Bytes cluster2 = Cluster(2000, Concat({ SimpleBlock(1, 0, true, Filled(50, 12)) }));
    const Bytes file = Concat({ EbmlHeader(), Segment(Concat({ seekHead, info, tracks, cues, cluster1, cluster2 })) });
    return { file, EbmlHeader().size() + kSegmentHeader };
}

TEST_F(WebMDemuxerTest, FullStreamReportsIndexTracksAndFrames)
{
    const Stream stream = FullStream();
    PlaybackRecorder playback;
    SeekRecorder seek;
    auto demuxer = Make(playback, &seek);
    demuxer->ProcessData(stream.File.data(), stream.File.size());

    // The index and the cues each arrive in one call carrying all their entries.
    ASSERT_EQ(seek.EntryCalls.size(), 1u);
    const auto& entries = seek.EntryCalls[0];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Kind, 0);
    EXPECT_EQ(entries[1].Kind, 1);
    EXPECT_EQ(entries[2].Kind, 2);
    // Info's entry is written as infoAt, counted from the segment data; the check demands a
    // reported position beyond SegmentDataStart.
    EXPECT_GT(entries[0].Position, stream.SegmentDataStart);
    EXPECT_EQ(seek.Unindexed, 0);
    ASSERT_EQ(seek.CueCalls.size(), 1u);
    ASSERT_EQ(seek.CueCalls[0].size(), 2u);
    // Cue cluster positions are stored relative to the segment data and reported absolute, so 900
    // becomes SegmentDataStart + 900, while the cue time 1000 is passed on unchanged.
    EXPECT_EQ(seek.CueCalls[0][1].Position, stream.SegmentDataStart + 900);
    EXPECT_EQ(seek.CueCalls[0][1].Time, 1000.0f);

    ASSERT_EQ(playback.Durations.size(), 1u);
    // A duration of 2500 under Info's scale of 1000000 comes out as 2.5, so durations are reported
    // in seconds.
    EXPECT_DOUBLE_EQ(playback.Durations[0], 2.5);
    // Only the video and audio tracks are reported; subtitle track 3 is not, yet its block still
    // appears among the frames below.
    ASSERT_EQ(playback.Tracks.size(), 2u);
    EXPECT_EQ(playback.Tracks[0].Codec, "vp8");
    EXPECT_EQ(playback.Tracks[0].Record.Video.Width, 320u);
    EXPECT_EQ(playback.Tracks[1].Codec, "vorbis");
    EXPECT_EQ(playback.Tracks[1].CodecPrivate, kVorbisPrivate);
    // BitDepth 16 is not in the fixture's audio entry, so the demuxer supplies it.
    EXPECT_EQ(playback.Tracks[1].Record.Audio.BitDepth, 16);
    EXPECT_EQ(playback.Tracks[1].Record.Audio.SampleRate, 48000.0f);

    // Rows are track, timestamp, key flag, bytes and alpha, in stream order; of cluster 1's seven
    // blocks, the repeated-timestamp block and the two-BlockMore group are absent.
    const std::vector<RecordedFrame> expected = {
        { 1, 1000, 1, Filled(40, 1), {} },           { 2, 1000, 1, Filled(12, 2), {} },
        { 1, 1033, 0, Filled(30, 4), Filled(9, 5) }, { 2, 1020, 1, Filled(6, 9), {} },
        { 3, 1005, 1, Filled(3, 11), {} },           { 1, 2000, 1, Filled(50, 12), {} }
    };
    ASSERT_EQ(playback.Frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(playback.Frames[i].TrackNumber, expected[i].TrackNumber) << i;
        EXPECT_EQ(playback.Frames[i].Timestamp, expected[i].Timestamp) << i;
        EXPECT_EQ(playback.Frames[i].IsKeyFrame, expected[i].IsKeyFrame) << i;
        EXPECT_EQ(playback.Frames[i].Bytes, expected[i].Bytes) << i;
        EXPECT_EQ(playback.Frames[i].Alpha, expected[i].Alpha) << i;
    }
    EXPECT_TRUE(
        Host().Logged("Video/audio frame with bad timecode detected. Will skip the frame, artifacts may be present."));
    EXPECT_TRUE(Host().Logged(
        "BlockGroup with multiple alpha frames detected. Will skip the block, artifacts may be present."));
    // The skipped blocks are only logged; they do not count as parse errors.
    EXPECT_EQ(playback.ParseErrors, 0);
}

TEST_F(WebMDemuxerTest, EveryFeedPatternGivesTheSameFrames)
{
    const Stream stream = FullStream();
    PlaybackRecorder reference;
    auto whole = Make(reference);
    // The reference is a single ProcessData call with the whole file; each split pattern must give
    // exactly the same frames and still report the two tracks.
    whole->ProcessData(stream.File.data(), stream.File.size());
    for (const FeedPattern& pattern : AllFeedPatterns()) {
        PlaybackRecorder playback;
        auto demuxer = Make(playback);
        Feed(*demuxer, stream.File, pattern);
        EXPECT_EQ(playback.Frames.size(), reference.Frames.size()) << pattern.Name;
        EXPECT_EQ(playback.Frames, reference.Frames) << pattern.Name;
        EXPECT_EQ(playback.Tracks.size(), 2u) << pattern.Name;
    }
}

TEST_F(WebMDemuxerTest, EveryFrameOfALacedBlockComesAtTheBlockTime)
{
    // Each lacing is tried with both element-size forms. Both 6-byte frames take the block's time
    // 500 + 7 = 507, and the plain block after them reporting 509 shows parsing resumed at the
    // right byte.
    for (Lacing lacing : { Lacing::Xiph, Lacing::Fixed, Lacing::Ebml }) {
        for (bool shortHeader : { false, true }) {
            const Bytes file =
                Concat({ EbmlHeader(), Segment(Cluster(500, Concat({ LacedSimpleBlock(lacing, shortHeader, 2, 7,
                                                                                      Filled(6, 40), Filled(6, 80)),
                                                                     SimpleBlock(2, 9, true, Filled(5, 120)) }))) });
            for (const FeedPattern& pattern : AllFeedPatterns()) {
                PlaybackRecorder playback;
                auto demuxer = Make(playback);
                Feed(*demuxer, file, pattern);
                const std::vector<RecordedFrame> expected = { { 2, 507, 1, Filled(6, 40), {} },
                                                              { 2, 507, 1, Filled(6, 80), {} },
                                                              { 2, 509, 1, Filled(5, 120), {} } };
                EXPECT_EQ(playback.Frames, expected)
                    << "lacing " << int(lacing) << (shortHeader ? " short" : " long") << " " << pattern.Name;
            }
        }
    }
}

TEST_F(WebMDemuxerTest, ClusterTimecodeOfFiveBytesIsRead)
{
    // 0x0100000010 needs five bytes; a reader keeping only the low four would see 16 and report
    // 13. The expected value also passes through float, which cannot hold 4294967309 exactly.
    const uint64_t timecode = 0x0100000010ull;
    const Bytes file = Concat({ EbmlHeader(), Segment(Cluster(timecode, SimpleBlock(1, -3, true, Filled(4, 1)), 5)) });
    PlaybackRecorder playback;
    auto demuxer = Make(playback);
    demuxer->ProcessData(file.data(), file.size());
    ASSERT_EQ(playback.Frames.size(), 1u);
    EXPECT_EQ(playback.Frames[0].Timestamp, float(int64_t(timecode) - 3));
}

TEST_F(WebMDemuxerTest, InfoBeforeAnySeekHeadIsUnindexed)
{
    // A Segment holding only Info, with no SeekHead before it, counts once as unindexed; its 1000
    // gives a duration of 1.0.
    const Bytes file = Concat({ EbmlHeader(), Segment(Info(1000.0)) });
    PlaybackRecorder playback;
    SeekRecorder seek;
    auto demuxer = Make(playback, &seek);
    demuxer->ProcessData(file.data(), file.size());
    EXPECT_EQ(seek.Unindexed, 1);
    EXPECT_DOUBLE_EQ(playback.Durations.at(0), 1.0);
}

TEST_F(WebMDemuxerTest, ParseErrorSticksUntilReset)
{
    // The EbmlHeader ID followed by a size byte of 0, which has no length marker and so cannot
    // begin an EBML size.
    const Bytes bad = { 0x1A, 0x45, 0xDF, 0xA3, 0x00, 0xFF, 0xFF };
    PlaybackRecorder playback;
    auto demuxer = Make(playback);
    demuxer->ProcessData(bad.data(), bad.size());
    EXPECT_EQ(playback.ParseErrors, 1);
    // A valid stream fed after the error reports a second parse error and no frames: the failed
    // state persists.
    const Stream stream = FullStream();
    demuxer->ProcessData(stream.File.data(), stream.File.size());
    EXPECT_EQ(playback.ParseErrors, 2);
    EXPECT_TRUE(playback.Frames.empty());

    // Reset clears the failed state; the same stream then yields all six frames with no new error.
    demuxer->Reset();
    demuxer->ProcessData(stream.File.data(), stream.File.size());
    EXPECT_EQ(playback.ParseErrors, 2);
    EXPECT_EQ(playback.Frames.size(), 6u);
}

TEST_F(WebMDemuxerTest, OversizedElementsAreRefusedNotBuffered)
{
    Bytes file = EbmlHeader();
    // A Segment header declaring 2^40 bytes, then a Tracks header declaring 200 MiB, with no
    // payload after either; each size uses the 8-byte form, a 0x01 marker byte and seven value
    // bytes.
    Append(file, Concat({ U32(0x18538067), U8(0x01), BigEndian(1ull << 40, 7) }));
    Append(file, Concat({ U32(0x1654AE6B), U8(0x01), BigEndian(200ull << 20, 7) }));
    PlaybackRecorder playback;
    auto demuxer = Make(playback);
    demuxer->ProcessData(file.data(), file.size());
    // Exactly one parse error is expected, and since no payload follows, the refusal has to come
    // from the declared size alone.
    EXPECT_EQ(playback.ParseErrors, 1);
    EXPECT_TRUE(Host().Logged("WebM element larger than the element limit refused"));
}

TEST_F(WebMDemuxerTest, SeededCorruptionIsRefusedCleanly)
{
    const Stream stream = FullStream();
    // The fixed seed 99 makes the damaged inputs identical on every run.
    std::mt19937 random(99);
    // Every prefix of the file, cut at each byte, is fed in a single call; these runs only have to
    // finish, as nothing is checked.
    for (size_t cut = 0; cut < stream.File.size(); ++cut) {
        PlaybackRecorder playback;
        SeekRecorder seek;
        auto demuxer = Make(playback, &seek);
        demuxer->ProcessData(stream.File.data(), cut);
    }
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = stream.File;
        // One to four single-bit flips at random positions, fed with the round number passed to
        // the "random" pattern.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        PlaybackRecorder playback;
        SeekRecorder seek;
        auto demuxer = Make(playback, &seek);
        Feed(*demuxer, damaged, { "random", 0, unsigned(round) });
    }
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

TEST_F(WebMDemuxerTest, AllocationFailuresAreErrorsNeverCrashes)
{
    const Bytes file = FullStream().File;
    // In each run, allocation number `failing` (counted from the FailAllocationsFrom call) and
    // every later one fail. When creating the demuxer itself fails, the run is skipped.
    for (int64_t failing = 0; failing < 60; ++failing) {
        Host().FailAllocationsFrom(failing);
        PlaybackRecorder playback;
        SeekRecorder seek;
        PluginPtr<IDemuxer> demuxer(CreateWebMDemuxer(nullptr));
        if (!demuxer)
            continue;
        demuxer->SetPlaybackCallbacks(&playback);
        demuxer->SetSeekCallbacks(&seek);
        Feed(*demuxer, file, { "random", 0, unsigned(failing) });
    }
    // Failing is turned off again so that later tests allocate normally.
    Host().FailAllocationsFrom(-1);
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

TEST_F(WebMDemuxerTest, ABlockGroupOfSeveralFramesIsSkipped)
{
    // A Block rather than a SimpleBlock, with flags 0x04 marking fixed lacing and a lace-count
    // byte of 1 for two 6-byte frames; inside a BlockGroup the whole block is expected to be
    // skipped and logged.
    const Bytes lacedBlock = Element(0xA1, Concat({ BlockHeader(1, 0, 0x04), U8(1), Filled(6, 1), Filled(6, 7) }));
    const Bytes file =
        Concat({ EbmlHeader(),
                 Segment(Cluster(0, Concat({ Element(0xA0, lacedBlock), SimpleBlock(1, 5, true, Filled(4, 50)) }))) });
    PlaybackRecorder playback;
    auto demuxer = Make(playback);
    demuxer->ProcessData(file.data(), file.size());
    EXPECT_TRUE(
        Host().Logged("BlockGroup with multiple frames detected. Will skip the block, artifacts may be present."));
    // Only the SimpleBlock after it arrives, at cluster 0 plus offset 5.
    const std::vector<RecordedFrame> expected = { { 1, 5, 1, Filled(4, 50), {} } };
    EXPECT_EQ(playback.Frames, expected);
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

TEST_F(WebMDemuxerTest, AChildHeaderCrossingItsParentsEndIsAParseError)
{
    // A Seek of 11 bytes: SeekID (7 bytes), an unknown element (3 bytes), then
    // the first byte of a four-byte ID whose rest lies past the Seek.
    const Bytes seek = Concat({ U16(0x4DBB), U8(0x80 | 11), U16(0x53AB), U8(0x84), U32(0x1549A966),
                                Bytes{ 0x85, 0x81, 0x02 }, Bytes{ 0x18 } });
    // The SeekHead's size covers the 14-byte Seek and eight more bytes, so the stray ID byte at
    // the Seek's end still lies inside the SeekHead while the rest of its ID does not fit in the
    // Seek.
    const Bytes seekHead =
        Concat({ U32(0x114D9B74), U8(0x80 | (seek.size() + 8)), seek, Bytes{ 0x53, 0x80, 0x67, 0x01 }, Zeros(4) });
    const Bytes file = Concat({ EbmlHeader(), Segment(seekHead) });
    for (const FeedPattern& pattern : AllFeedPatterns()) {
        PlaybackRecorder playback;
        auto demuxer = Make(playback);
        Feed(*demuxer, file, pattern);
        // At least one error is required for every split, so the crossing must be caught whether
        // the header arrives whole or in pieces.
        EXPECT_GE(playback.ParseErrors, 1) << pattern.Name;
        EXPECT_TRUE(Host().Logged("WebM element running past its parent refused")) << pattern.Name;
    }
}

} // namespace
} // namespace sondrel::testing
