// Demultiplexes and decodes the clips that make-fixtures.sh made with ffmpeg
// and compares with what ffmpeg's decoders made of them.
#include "DecoderRecorder.h"
#include "FeedPatterns.h"
#include "FixtureFiles.h"
#include "Recorders.h"
#include "SondrelTest.h"
#include "TestPlatform.h"

#include "H264Decoder.h"
#include "MP3FrameHeader.h"

#include <sondrel/Sondrel.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sondrel::testing {
namespace {

// Reads the fixture as floats in host byte order; trailing bytes short of a whole float are
// dropped.
std::vector<float> ReadFloats(const std::string& name)
{
    const Bytes bytes = ReadFixture(name);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

class FixtureDecodeTest : public SondrelTest {
protected:
    struct Demuxed {
        std::vector<RecordedTrack> Tracks;
        std::vector<RecordedFrame> Frames;
    };

    // Picks the MP4 or WebM demultiplexer by file extension and feeds the whole fixture in one
    // call unless a pattern is given. It expects no parse errors and returns copies of the
    // recorded tracks and frames.
    static Demuxed Demux(const std::string& name, const FeedPattern& pattern = { "whole", SIZE_MAX })
    {
        const Bytes file = ReadFixture(name);
        EXPECT_FALSE(file.empty()) << name;
        const bool mp4 = name.ends_with(".mp4");
        PlaybackRecorder playback;
        PluginPtr<IDemuxer> demuxer(mp4 ? CreateMP4Demuxer(nullptr) : CreateWebMDemuxer(nullptr));
        demuxer->SetPlaybackCallbacks(&playback);
        Feed(*demuxer, file, pattern);
        EXPECT_EQ(playback.ParseErrors, 0) << name;
        return { playback.Tracks, playback.Frames };
    }

    // Returns the first track whose codec starts with the prefix, or null when no track matches.
    static const RecordedTrack* FindTrack(const Demuxed& demuxed, const std::string& codecPrefix)
    {
        for (const RecordedTrack& track : demuxed.Tracks) {
            if (track.Codec.starts_with(codecPrefix))
                return &track;
        }
        return nullptr;
    }

    // Queues every frame of the track, waiting whenever the pending limit refuses.
    void DecodeTrack(IDecoder& decoder, const Demuxed& demuxed, uint64_t track)
    {
        // Frames of other tracks are skipped, and the rest keep the demultiplexer's order.
        for (const RecordedFrame& frame : demuxed.Frames) {
            if (frame.TrackNumber != track)
                continue;
            // Frame and alpha bytes back to back, as Decode expects them.
            m_Inputs.push_back(Concat({ frame.Bytes, frame.Alpha }));
            const Bytes& input = m_Inputs.back();
            // Decode takes the frame length and the alpha length apart. A false return means the
            // pending limit refused the frame, so the host's queued work is drained and the same
            // frame is tried again.
            while (!decoder.Decode(input.data(), frame.Bytes.size(), frame.Timestamp, frame.Alpha.size()))
                Host().Drain();
        }
        // A final drain finishes the queued work, so the recorder holds every result when this
        // returns.
        Host().Drain();
    }

    // Describes the stream as the first frame's header gives it, then queues
    // every frame; returns the host allocations that setting up took.
    int64_t DecodeMP3(IDecoder& decoder, const std::vector<Bytes>& frames)
    {
        MP3FrameHeader header{};
        // When frames is empty the header is never read and the expectation fails.
        EXPECT_TRUE(!frames.empty() && ParseMP3FrameHeader(frames[0].data(), frames[0].size(), header));
        const StreamInfo stream{ uint16_t(header.Channels), header.SampleRate, 0 };
        const int64_t before = Host().AllocationsMade();
        decoder.Initialize(&stream, sizeof(stream));
        // Only the allocations made by Initialize are counted, not those made while decoding.
        const int64_t setUp = Host().AllocationsMade() - before;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Each frame's index serves as its timestamp, and a refused frame is retried after a
            // drain.
            while (!decoder.Decode(frames[i].data(), frames[i].size(), float(i), 0))
                Host().Drain();
        }
        Host().Drain();
        return setUp;
    }

    std::deque<Bytes> m_Inputs; // stable addresses while tasks run
};

// Walks the file from header to header. It stops when fewer than 4 bytes remain, when a header
// fails to parse, or when a frame would run past the end. The final expectation requires the file
// to be whole frames with nothing left over.
std::vector<Bytes> SplitMP3Frames(const Bytes& file)
{
    std::vector<Bytes> frames;
    size_t offset = 0;
    MP3FrameHeader header{};
    while (offset + 4 <= file.size() && ParseMP3FrameHeader(file.data() + offset, file.size() - offset, header) &&
           offset + header.FrameBytes <= file.size()) {
        frames.emplace_back(file.begin() + ptrdiff_t(offset), file.begin() + ptrdiff_t(offset + header.FrameBytes));
        offset += header.FrameBytes;
    }
    EXPECT_EQ(offset, file.size());
    return frames;
}

// The raw fixture holds the pictures back to back in the recorder's packed layout. Each recorded
// picture is compared with the next slice of it, and the final check catches pictures that are
// missing.
void ExpectPicturesEqualRaw(const DecoderRecorder& recorder, const Bytes& raw, const std::string& name)
{
    ASSERT_FALSE(recorder.Pictures.empty()) << name;
    size_t offset = 0;
    for (size_t i = 0; i < recorder.Pictures.size(); ++i) {
        const Bytes& bytes = recorder.Pictures[i].Bytes;
        // Stops at once when the recorded pictures add up to more bytes than the fixture holds.
        ASSERT_LE(offset + bytes.size(), raw.size()) << name << " picture " << i;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), raw.begin() + ptrdiff_t(offset)))
            << name << " picture " << i << " differs";
        offset += bytes.size();
    }
    EXPECT_EQ(offset, raw.size()) << name << ": picture count";
}

TEST_F(FixtureDecodeTest, VideoEqualsFfmpegsDecode)
{
    struct Case {
        const char* Clip;
        const char* Codec;
        const char* Raw;
    };
    const std::vector<Case> cases = {
        { "h264_faststart.mp4", "h264", "h264_faststart.mp4.yuv" },
        { "h264_fragmented.mp4", "h264", "h264_fragmented.mp4.yuv" },
        { "h264_aac_fragmented.mp4", "h264", "h264_aac_fragmented.mp4.yuv" },
        { "vp8_vorbis.webm", "vp8", "vp8_vorbis.webm.yuv" },
        { "vp9_vorbis.webm", "vp9", "vp9_vorbis.webm.yuv" },
        { "vp8_alpha.webm", "vp8", "vp8_alpha.webm.yuva" },
        { "vp9_alpha.webm", "vp9", "vp9_alpha.webm.yuva" },
        { "vp9_tiles.webm", "vp9", "vp9_tiles.webm.yuv" },
    };
    for (const Case& c : cases) {
        // H.264 cases are skipped when OpenH264 is not installed.
        if (std::string(c.Codec) == "h264" && !kOpenH264Installed)
            continue;
        const Demuxed demuxed = Demux(c.Clip);
        const RecordedTrack* track = FindTrack(demuxed, c.Codec);
        ASSERT_NE(track, nullptr) << c.Clip;
        // The first field selects 8 for VP8 and 9 for VP9, and the second is the thread count.
        DecoderCreateInfo info{ std::string(c.Codec) == "vp8" ? 8 : 9, 4, 77 };
        PluginPtr<IDecoder> decoder(std::string(c.Codec) == "h264" ? CreateH264Decoder(nullptr)
                                                                   : CreateVPXDecoder(&info));
        ASSERT_NE(decoder, nullptr) << c.Clip;
        DecoderRecorder recorder;
        decoder->SetCallbacks(&recorder);
        DecodeTrack(*decoder, demuxed, track->Record.TrackNumber);
        // Only the first error, if any, is shown.
        EXPECT_TRUE(recorder.Errors.empty()) << c.Clip << ": " << (recorder.Errors.empty() ? "" : recorder.Errors[0]);
        ExpectPicturesEqualRaw(recorder, ReadFixture(c.Raw), c.Clip);
        // Alpha is expected on every picture exactly when the raw fixture is a .yuva file.
        const bool alpha = std::string(c.Raw).ends_with(".yuva");
        for (const auto& picture : recorder.Pictures)
            EXPECT_EQ(picture.HasAlpha, alpha) << c.Clip;
    }
}

// Checks that every plane a decoder reports lies in a block the host lent:
// the pictures and samples live in the codec libraries' own buffers.
class LentPlanesCheck : public IDecoderCallbacks {
public:
    // The host is held by reference and must outlive the check.
    explicit LentPlanesCheck(TestHost& host)
        : m_Host(host)
    {
    }

    void OnVideoFrame(IDecoder*, const VideoFrame* frame) override
    {
        // Chroma rows round up in the same way as the recorder's.
        const size_t chromaRows = size_t(frame->DisplayHeight + 1) / 2;
        bool lent = Lent(frame->PlaneY, frame->StrideY, size_t(frame->DisplayHeight)) &&
                    Lent(frame->PlaneU, frame->StrideU, chromaRows) && Lent(frame->PlaneV, frame->StrideV, chromaRows);
        if (frame->PlaneA)
            lent = lent && Lent(frame->PlaneA, frame->StrideA, size_t(frame->DisplayHeight));
        Count(lent);
    }

    void OnAudioFrame(IDecoder*, const AudioFrame* frame) override
    {
        bool lent = true;
        for (uint32_t c = 0; c < frame->Channels; ++c)
            lent = lent && m_Host.Lent(frame->Planes[c], frame->SamplesPerChannel * sizeof(float));
        Count(lent);
    }

    void OnError(IDecoder*, const char*) override { ++Errors; }

    // The counters are atomic, so counts made from several decoder threads are not lost.
    std::atomic<int> Frames{ 0 };
    std::atomic<int> NotLent{ 0 };
    std::atomic<int> Errors{ 0 };

private:
    // The span checked is stride times rows, padding included; a stride of zero or less counts as
    // not lent.
    bool Lent(const uint8_t* plane, int32_t stride, size_t rows)
    {
        return stride > 0 && m_Host.Lent(plane, size_t(stride) * rows);
    }
    void Count(bool lent)
    {
        ++Frames;
        if (!lent)
            ++NotLent;
    }

    TestHost& m_Host;
};

TEST_F(FixtureDecodeTest, CodecLibrariesTakeEveryBlockFromTheHostAndGiveItAllBackAtDestroy)
{
    struct Case {
        const char* Clip;
        const char* Codec;
        int32_t Threads;
    };
    const Case cases[] = {
        { "vp8_vorbis.webm", "vp8", 1 },    { "vp9_vorbis.webm", "vp9", 1 }, { "vp8_alpha.webm", "vp8", 1 },
        { "vp9_alpha.webm", "vp9", 2 },     { "vp9_tiles.webm", "vp9", 4 },  { "vorbis.webm", "vorbis", 0 },
        { "vp8_vorbis.webm", "vorbis", 0 }, { "stereo44.mp3", "mp3", 0 },    { "mono22.mp3", "mp3", 0 },
    };
    for (const Case& c : cases) {
        const std::string codec = c.Codec;
        const bool mp3 = codec == "mp3";
        // MP3 skips the demultiplexer, so its track stays null, which the assertion below allows.
        const Demuxed demuxed = mp3 ? Demuxed{} : Demux(c.Clip);
        const RecordedTrack* track = FindTrack(demuxed, codec);
        ASSERT_TRUE(mp3 || track) << c.Clip;
        const std::vector<Bytes> mp3Frames = mp3 ? SplitMP3Frames(ReadFixture(c.Clip)) : std::vector<Bytes>{};
        // Snapshots are taken before the decoder exists, and the inner scope destroys the decoder
        // before the counts are compared.
        const int64_t liveBefore = Host().LiveAllocations();
        const int64_t reallocationsBefore = Host().Reallocations();
        LentPlanesCheck check(Host());
        {
            // Audio cases pass 0 threads; the first field matters only to the VPX factory.
            const DecoderCreateInfo info{ codec == "vp8" ? 8 : 9, c.Threads, 5 };
            PluginPtr<IDecoder> decoder(mp3                ? CreateMP3Decoder(&info)
                                        : codec == "vorbis" ? CreateVorbisDecoder(&info)
                                                            : CreateVPXDecoder(&info));
            ASSERT_NE(decoder, nullptr) << c.Clip;
            decoder->SetCallbacks(&check);
            if (mp3) {
                // Setting up makes libmpg123's handle and nothing else.
                EXPECT_GT(DecodeMP3(*decoder, mp3Frames), 0) << c.Clip << ": libmpg123 took no block from the host";
            } else {
                if (codec == "vorbis")
                    decoder->Initialize(track->CodecPrivate.data(), track->CodecPrivate.size());
                DecodeTrack(*decoder, demuxed, track->Record.TrackNumber);
            }
        }
        EXPECT_EQ(check.Errors, 0) << c.Clip << " " << codec;
        // More than one frame is required, so a decoder that reports nothing, or only one frame,
        // fails.
        EXPECT_GT(check.Frames, 1) << c.Clip << " " << codec;
        // MP3 samples are converted into the decoder's own buffer.
        if (!mp3) {
            EXPECT_EQ(check.NotLent, 0) << c.Clip << " " << codec << ": planes outside the host's blocks";
        }
        // Every block made while the decoder lived must have been freed by its destruction.
        EXPECT_EQ(Host().LiveAllocations(), liveBefore) << c.Clip << " " << codec << ": blocks kept after destroy";
        if (codec == "vorbis") {
            // The Vorbis cases also require at least one reallocation through the host.
            EXPECT_GT(Host().Reallocations(), reallocationsBefore) << c.Clip << ": libvorbis grew no block";
        }
    }
}

// libwebm's parser hands the codec private bytes over in its own vector.
TEST_F(FixtureDecodeTest, TheWebMParserTakesItsBlocksFromTheHostAndGivesThemBackAtDestroy)
{
    // Before passing each track on, notes whether its codec private bytes lie in a host block.
    struct LentCodecPrivate : PlaybackRecorder {
        void OnTrack(IDemuxer* demuxer, const IDemuxer::Track* track) override
        {
            if (track->CodecPrivate)
                Lent.push_back(SondrelTest::Host().Lent(track->CodecPrivate, track->CodecPrivateSize));
            PlaybackRecorder::OnTrack(demuxer, track);
        }
        std::vector<bool> Lent;
    };
    for (const char* clip : { "vorbis.webm", "vp8_vorbis.webm", "vp9_vorbis.webm" }) {
        const Bytes file = ReadFixture(clip);
        const int64_t liveBefore = Host().LiveAllocations();
        LentCodecPrivate playback;
        {
            PluginPtr<IDemuxer> demuxer(CreateWebMDemuxer(nullptr));
            demuxer->SetPlaybackCallbacks(&playback);
            // The file is fed in 500-byte pieces, so the parser has to gather elements across
            // calls.
            Feed(*demuxer, file, { "small pieces", 500 });
        }
        EXPECT_EQ(playback.ParseErrors, 0) << clip;
        EXPECT_FALSE(playback.Frames.empty()) << clip;
        // Exactly one entry is expected, so exactly one track per clip may report codec private
        // bytes, and they must be in a host block.
        EXPECT_EQ(playback.Lent, std::vector<bool>{ true }) << clip << ": the Vorbis track's codec private bytes";
        EXPECT_EQ(Host().LiveAllocations(), liveBefore) << clip << ": blocks kept after destroy";
    }
}

TEST_F(FixtureDecodeTest, VorbisIsWithinATenThousandthOfFfmpegsFloatDecode)
{
    for (const char* clip : { "vorbis.webm", "vp8_vorbis.webm" }) {
        const Demuxed demuxed = Demux(clip);
        const RecordedTrack* track = FindTrack(demuxed, "vorbis");
        ASSERT_NE(track, nullptr) << clip;
        // The Vorbis factory is given null create info here.
        PluginPtr<IDecoder> decoder(CreateVorbisDecoder(nullptr));
        DecoderRecorder recorder;
        decoder->SetCallbacks(&recorder);
        decoder->Initialize(track->CodecPrivate.data(), track->CodecPrivate.size());
        DecodeTrack(*decoder, demuxed, track->Record.TrackNumber);
        ASSERT_TRUE(recorder.Errors.empty()) << clip << ": " << recorder.Errors[0];
        const size_t channels = size_t(track->Record.Audio.Channels);
        ASSERT_EQ(recorder.Samples.size(), channels) << clip;
        // The first packet, decoded twice, only primes the overlap: ffmpeg
        // starts with the second packet's samples.
        const size_t skip = recorder.AudioFrames.at(0);
        const std::vector<float> reference = ReadFloats(std::string(clip) + ".f32");
        // The count is limited by whichever side is shorter: the recording after the skip, or the
        // reference frames.
        const size_t count = std::min(recorder.Samples[0].size() - skip, reference.size() / channels);
        // The recording may fall short of the reference by fewer than 4096 frames per channel;
        // with a 48000-frame reference, count must exceed 43904.
        ASSERT_GT(count + 4096, reference.size() / channels) << clip;
        float worst = 0;
        for (size_t i = 0; i < count; ++i) {
            for (size_t c = 0; c < channels; ++c)
                worst = std::max(worst, std::fabs(recorder.Samples[c][skip + i] - reference[i * channels + c]));
        }
        EXPECT_LE(worst, 1e-4f) << clip;
    }
}

TEST_F(FixtureDecodeTest, MP3IsWithinFourStepsOfFfmpegsFloatDecode)
{
    struct Case {
        const char* Clip;
        uint16_t Channels;
    };
    for (const Case& c : { Case{ "stereo44.mp3", 2 }, Case{ "mono22.mp3", 1 } }) {
        const std::vector<Bytes> frames = SplitMP3Frames(ReadFixture(c.Clip));
        ASSERT_GT(frames.size(), 10u) << c.Clip;
        PluginPtr<IDecoder> decoder(CreateMP3Decoder(nullptr));
        DecoderRecorder recorder;
        decoder->SetCallbacks(&recorder);
        DecodeMP3(*decoder, frames);
        ASSERT_TRUE(recorder.Errors.empty()) << c.Clip << ": " << recorder.Errors[0];
        ASSERT_EQ(recorder.Samples.size(), c.Channels);
        const std::vector<float> reference = ReadFloats(std::string(c.Clip) + ".f32");
        // Unlike Vorbis, the lengths must match exactly.
        ASSERT_EQ(recorder.Samples[0].size() * c.Channels, reference.size()) << c.Clip;
        float worst = 0;
        for (size_t i = 0; i < recorder.Samples[0].size(); ++i) {
            for (size_t ch = 0; ch < c.Channels; ++ch)
                worst = std::max(worst, std::fabs(recorder.Samples[ch][i] - reference[i * c.Channels + ch]));
        }
        // The tolerance is four steps of a 16-bit sample, about 0.000122.
        EXPECT_LE(worst, 4.0f / 32768) << c.Clip;
    }
}

TEST_F(FixtureDecodeTest, EveryFeedPatternGivesTheSameFramesForEveryClip)
{
    for (const char* clip : { "h264_faststart.mp4", "h264_fragmented.mp4", "h264_aac_fragmented.mp4", "vp8_vorbis.webm",
                              "vp9_vorbis.webm", "vp8_alpha.webm", "vp9_tiles.webm" }) {
        const Demuxed whole = Demux(clip);
        ASSERT_FALSE(whole.Frames.empty()) << clip;
        for (const FeedPattern& pattern : AllFeedPatterns())
            EXPECT_EQ(Demux(clip, pattern).Frames, whole.Frames) << clip << " " << pattern.Name;
    }
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

// Truncations and bit flips of every container clip: clean under the
// sanitizers, and nothing the host lent outlives the demultiplexer.
TEST_F(FixtureDecodeTest, SeededCorruptionOfEveryContainerClip)
{
    // The fixed seed makes the damage the same on every run.
    std::mt19937 random(2024);
    for (const char* clip : { "h264_faststart.mp4", "h264_fragmented.mp4", "h264_aac_fragmented.mp4", "vp8_vorbis.webm",
                              "vp9_vorbis.webm", "vp8_alpha.webm", "vp9_tiles.webm", "vorbis.webm" }) {
        const Bytes file = ReadFixture(clip);
        const bool mp4 = std::string(clip).ends_with(".mp4");
        auto make = [&] { return PluginPtr<IDemuxer>(mp4 ? CreateMP4Demuxer(nullptr) : CreateWebMDemuxer(nullptr)); };
        // Every 61st length, starting at 0, is fed to a fresh demultiplexer in one call; a cut of
        // 0 makes a zero-length call.
        for (size_t cut = 0; cut < file.size(); cut += 61) {
            PlaybackRecorder playback;
            auto demuxer = make();
            demuxer->SetPlaybackCallbacks(&playback);
            demuxer->ProcessData(file.data(), cut);
        }
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = file;
            // Round r flips 1 + r % 8 bits, from 1 to 8; a byte may be hit twice and undo its
            // flip.
            for (int i = 0; i < 1 + round % 8; ++i)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            PlaybackRecorder playback;
            SeekRecorder seek;
            auto demuxer = make();
            demuxer->SetPlaybackCallbacks(&playback);
            // One round in three also installs seek callbacks.
            if (round % 3 == 0)
                demuxer->SetSeekCallbacks(&seek);
            // Pieces are random and seeded by the round number. The test makes no assertions: it
            // passes when every call returns.
            Feed(*demuxer, damaged, { "random", 0, unsigned(round) });
        }
    }
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

// With MIRZEL_FUZZ_SEEDS set to a folder, writes every container clip as
// seeds of its demultiplexer's fuzz target (sondrel_mp4_fuzzer/,
// sondrel_webm_fuzzer/): behind a control byte for small pieces, and behind
// one for large pieces with seek callbacks, the header-box call and a reset.
TEST(DemuxerFuzzSeeds, WritesFuzzSeedsWhenAsked)
{
    const char* seedRoot = std::getenv("MIRZEL_FUZZ_SEEDS");
    if (!seedRoot)
        GTEST_SKIP() << "MIRZEL_FUZZ_SEEDS is not set";
    for (const std::string clip : { "h264_faststart.mp4", "h264_fragmented.mp4", "h264_aac_fragmented.mp4",
                                    "vp8_vorbis.webm", "vp9_vorbis.webm", "vp8_alpha.webm", "vp9_alpha.webm",
                                    "vp9_tiles.webm", "vorbis.webm", "vp8_small.webm" }) {
        const Bytes file = ReadFixture(clip);
        ASSERT_FALSE(file.empty()) << clip;
        const std::filesystem::path folder =
            std::filesystem::path(seedRoot) / (clip.ends_with(".mp4") ? "sondrel_mp4_fuzzer" : "sondrel_webm_fuzzer");
        std::filesystem::create_directories(folder);
        // Each clip is written twice, once behind each control byte, into files named after the
        // clip and the control byte in decimal, such as vorbis.webm.8 and vorbis.webm.238.
        for (const uint8_t control : { uint8_t(0x08), uint8_t(0xEE) }) {
            std::ofstream out(folder / (clip + "." + std::to_string(control)), std::ios::binary);
            out.put(char(control));
            out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
            // Checked after the write, so a failed put or write also fails the test.
            ASSERT_TRUE(out.good()) << clip;
        }
    }
}

} // namespace
} // namespace sondrel::testing
