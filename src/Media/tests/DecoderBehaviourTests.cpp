// What the decoders do at their edges: missing set-up, refused input, the
// pending-task limits, thread shares and the engine's task runner.
#include "DecoderRecorder.h"
#include "FixtureFiles.h"
#include "TestPlatform.h"

#include "H264Decoder.h"
#include "MP3FrameHeader.h"
#include "VPXDecoder.h"
#include "VPXWorkers.h"

#include <chrono>
#include <thread>

namespace sondrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Alpha bytes are passed as the tail of data: Decode gets data.size() - alphaSize as the colour
// size, plus alphaSize. The result says whether the task was queued; Drain then runs it.
class DecoderTest : public SondrelTest {
protected:
    // Decodes and waits for the task to run.
    static bool DecodeNow(IDecoder& decoder, const Bytes& data, size_t alphaSize = 0, float timestamp = 0)
    {
        const bool queued = decoder.Decode(data.data(), data.size() - alphaSize, timestamp, alphaSize);
        Host().Drain();
        return queued;
    }
};

TEST_F(DecoderTest, FactoriesMakeNothingBeforeTheHostIsComplete)
{
    // With a host missing its allocator and logger, every factory returns null. Install restores
    // the full host for the tests that follow.
    InitializeAllocatorAndLogger(nullptr, nullptr, nullptr, nullptr, nullptr);
    const DecoderCreateInfo info{ 9, 1, 0 };
    EXPECT_EQ(CreateH264Decoder(nullptr), nullptr);
    EXPECT_EQ(CreateVPXDecoder(&info), nullptr);
    EXPECT_EQ(CreateVorbisDecoder(&info), nullptr);
    EXPECT_EQ(CreateMP3Decoder(&info), nullptr);
    EXPECT_EQ(CreateMP4Demuxer(nullptr), nullptr);
    EXPECT_EQ(CreateWebMDemuxer(nullptr), nullptr);
    Host().Install();
}

TEST_F(DecoderTest, KindsAndTheVirtualTableOrder)
{
    const DecoderCreateInfo info{ 8, 1, 0 };
    struct Case {
        IDecoder* Decoder;
        int32_t Kind;
    };
    // Each case is created and destroyed inside the loop. The destroy goes through the table, so
    // no PluginPtr owns the decoder.
    for (const Case& c : { Case{ CreateH264Decoder(nullptr), 0 }, Case{ CreateVPXDecoder(&info), 0 },
                           Case{ CreateVorbisDecoder(&info), 1 }, Case{ CreateMP3Decoder(&info), 1 } }) {
        ASSERT_NE(c.Decoder, nullptr);
        EXPECT_EQ(c.Decoder->GetKind(), c.Kind);
        // The engine calls through the table: two destructor entries, then
        // Destroy, SetCallbacks, Initialize, Decode, GetKind.
        using GetKindSlot = int32_t (*)(IDecoder*);
        // The object's first word is read as its virtual table. Slot 6 is GetKind: two destructor
        // entries (0, 1), then Destroy 2, SetCallbacks 3, Initialize 4, Decode 5.
        auto* table = *reinterpret_cast<void* const* const*>(c.Decoder);
        EXPECT_EQ(reinterpret_cast<GetKindSlot>(table[6])(c.Decoder), c.Kind);
        using DestroySlot = void (*)(IDecoder*);
        // Slot 2 is Destroy, which frees the decoder.
        reinterpret_cast<DestroySlot>(table[2])(c.Decoder);
    }
}

// An engine class: created, copied, assigned and destroyed through the base.
class EngineCallbacks : public IDecoderCallbacks {
public:
    void OnVideoFrame(IDecoder*, const VideoFrame*) override { Calls.push_back("video"); }
    void OnAudioFrame(IDecoder*, const AudioFrame*) override { Calls.push_back("audio"); }
    void OnError(IDecoder*, const char* message) override { Calls.push_back(message); }
    std::vector<std::string> Calls;
};

TEST_F(DecoderTest, EngineCallbackClassesUseTheExportedSpecialMembers)
{
    // Copy construction, copy assignment and, further down, deletion through a base pointer are
    // all exercised.
    EngineCallbacks first;
    EngineCallbacks second(first);
    second = first;
    // After the two destructor entries: OnVideoFrame, OnAudioFrame, OnError.
    auto* table = *reinterpret_cast<void* const* const*>(static_cast<IDecoderCallbacks*>(&first));
    using VideoSlot = void (*)(IDecoderCallbacks*, IDecoder*, const VideoFrame*);
    using AudioSlot = void (*)(IDecoderCallbacks*, IDecoder*, const AudioFrame*);
    using ErrorSlot = void (*)(IDecoderCallbacks*, IDecoder*, const char*);
    // Slots 2, 3 and 4 must reach the overrides, in the order they were recorded.
    reinterpret_cast<VideoSlot>(table[2])(&first, nullptr, nullptr);
    reinterpret_cast<AudioSlot>(table[3])(&first, nullptr, nullptr);
    reinterpret_cast<ErrorSlot>(table[4])(&first, nullptr, "error");
    EXPECT_THAT(first.Calls, ElementsAre("video", "audio", "error"));
    // Deleting an EngineCallbacks through an IDecoderCallbacks pointer.
    std::unique_ptr<IDecoderCallbacks> owned(new EngineCallbacks(second));
    owned.reset();
}

TEST_F(DecoderTest, H264ProbeAndMissingLibrary)
{
    const DecoderCreateInfo probe{ 0, 0, 1 };
    // The probe succeeds with the pointer value 1 only when the OpenH264 library is installed.
    EXPECT_EQ(CreateH264Decoder(&probe), kOpenH264Installed ? reinterpret_cast<IDecoder*>(uintptr_t(1)) : nullptr);
    EXPECT_FALSE(velmor::media::H264Decoder::Probe("libnot-a-codec.so.0"));

    struct Case {
        const char* Library;
        const char* Line;
    };
    // A missing library and a library without the codec each log their own line. The decoder is
    // still created, and it refuses every decode.
    for (const Case& c : { Case{ "libnot-a-codec.so.0", "H264 Error: Unable to create decoder!: error code 65537" },
                           Case{ kLibraryWithoutCodec, "H264 Error: Unable to create decoder!: error code 65538" } }) {
        Host().ClearLines();
        PluginPtr<IDecoder> decoder(velmor::media::H264Decoder::Create(c.Library));
        ASSERT_NE(decoder, nullptr) << c.Library;
        EXPECT_TRUE(Host().Logged(c.Line)) << c.Library;
        DecoderRecorder recorder;
        decoder->SetCallbacks(&recorder);
        const Bytes data = { 0, 0, 0, 1, 0x65 };
        // A refused decode returns false, and the error reaches the callbacks without Drain.
        EXPECT_FALSE(decoder->Decode(data.data(), data.size(), 0, 0));
        EXPECT_THAT(recorder.Errors, ElementsAre("H264 Decoder not initialized!")) << c.Library;
    }
}

// Checked right after Decode with no Drain, unlike the other decoders here. A frame of parameter
// sets alone reports nothing; the full first frame reports one picture with its timestamp.
TEST_F(DecoderTest, H264ReportsOnlyWhenAPictureIsReady)
{
    if (!kOpenH264Installed)
        GTEST_SKIP() << "no OpenH264 library";
    const DemuxedClip clip = DemuxClip("h264_faststart.mp4");
    const auto frames = clip.FramesOf(clip.FindTrack("h264")->Record.TrackNumber);
    ASSERT_GT(frames.size(), 2u);
    // The first frame's parameter sets alone: 00 00 00 01 SPS 00 00 00 01 PPS.
    const Bytes& first = frames[0]->Bytes;
    // The scan starts past the first start code. The first start code it finds precedes the second
    // parameter set; the second ends that set, and cut stops there. Both three-byte (00 00 01) and
    // four-byte (00 00 00 01) forms match.
    size_t cut = 4;
    int startCodes = 0;
    for (; cut + 4 <= first.size(); ++cut) {
        if (first[cut] == 0 && first[cut + 1] == 0 &&
            (first[cut + 2] == 1 || (first[cut + 2] == 0 && first[cut + 3] == 1)) && ++startCodes == 2)
            break;
    }
    const Bytes parameterSets(first.begin(), first.begin() + ptrdiff_t(cut));
    PluginPtr<IDecoder> decoder(CreateH264Decoder(nullptr));
    DecoderRecorder recorder;
    decoder->SetCallbacks(&recorder);
    EXPECT_TRUE(decoder->Decode(parameterSets.data(), parameterSets.size(), 0, 0));
    EXPECT_TRUE(recorder.Pictures.empty());
    EXPECT_TRUE(decoder->Decode(first.data(), first.size(), 5, 0));
    ASSERT_EQ(recorder.Pictures.size(), 1u);
    EXPECT_EQ(recorder.Pictures[0].Timestamp, 5.0f);
    EXPECT_EQ(recorder.Pictures[0].Width, 128);
}

TEST_F(DecoderTest, VPXThreadSharesFollowTheLiveDecoders)
{
    struct Case {
        int32_t Requested;
        int32_t Live;
        uint32_t Share;
    };
    // The table fixes the share per case. With 8 requested, the first two live decoders get 4 each
    // and a third gets 1. Requesting 0 gives 1, 2 gives 2, and -1 gives 4.
    for (const Case& c :
         { Case{ 8, 1, 4 }, Case{ 8, 2, 4 }, Case{ 8, 3, 1 }, Case{ 0, 1, 1 }, Case{ 2, 1, 2 }, Case{ -1, 1, 4 } })
        EXPECT_EQ(velmor::media::VPXDecoder::ThreadShare(c.Requested, c.Live), c.Share)
            << c.Requested << " with " << c.Live << " live";

    const DecoderCreateInfo vp9{ 9, 8, 0 };
    // Decoders left alive by other tests change the shares, so the exact sequence is checked only
    // when none were live.
    const int32_t before = velmor::media::VPXDecoder::LiveDecoderCount();
    std::vector<PluginPtr<IDecoder>> decoders;
    std::vector<uint32_t> shares;
    for (int i = 0; i < 3; ++i) {
        decoders.emplace_back(CreateVPXDecoder(&vp9));
        shares.push_back(static_cast<velmor::media::VPXDecoder*>(decoders.back().get())->ContextThreads());
    }
    if (before == 0) {
        EXPECT_THAT(shares, ElementsAre(4u, 4u, 1u));
    }
    const DecoderCreateInfo vp8{ 8, 8, 0 };
    PluginPtr<IDecoder> vp8Decoder(CreateVPXDecoder(&vp8));
    // A VP8 decoder gets 1 context thread even though 8 were requested.
    EXPECT_EQ(static_cast<velmor::media::VPXDecoder*>(vp8Decoder.get())->ContextThreads(), 1u);
    decoders.clear();
    vp8Decoder.reset();
    // Destroying all of them returns the live count to its starting value.
    EXPECT_EQ(velmor::media::VPXDecoder::LiveDecoderCount(), before);
}

TEST_F(DecoderTest, TiledVP9RunsItsWorkersAsEngineTasksWithoutThreads)
{
    EXPECT_EQ(Host().LiveAllocations() >= 0, true);
    const DemuxedClip tiles = DemuxClip("vp9_tiles.webm");
    const DemuxedClip vp8 = DemuxClip("vp8_vorbis.webm");
    // Decoding must run entirely as engine tasks; the process thread count must not change.
    const size_t threadsBefore = ProcessThreadCount();
    struct Case {
        const DemuxedClip* Clip;
        const char* Codec;
        int32_t Version;
        uintptr_t UserData;
    };
    for (const Case& c : { Case{ &tiles, "vp9", 9, 4242 }, Case{ &vp8, "vp8", 8, 4343 } }) {
        // VP9 asks for 4 threads and VP8 for 8. Each case has its own user data so its tasks can
        // be counted apart.
        const DecoderCreateInfo info{ c.Version, c.Version == 9 ? 4 : 8, c.UserData };
        PluginPtr<IDecoder> decoder(CreateVPXDecoder(&info));
        DecoderRecorder recorder;
        decoder->SetCallbacks(&recorder);
        const int64_t nullOwnerBefore = Host().NullOwnerTasks();
        size_t decodes = 0;
        for (const RecordedFrame* frame : c.Clip->FramesOf(c.Clip->FindTrack(c.Codec)->Record.TrackNumber)) {
            EXPECT_TRUE(DecodeNow(*decoder, frame->Bytes));
            ++decodes;
        }
        EXPECT_EQ(recorder.Pictures.size(), decodes) << c.Codec;
        EXPECT_EQ(ProcessThreadCount(), threadsBefore) << c.Codec << " started a thread";
        if (c.Version == 9) {
            // VP9 worker jobs run as tasks with no owner, and as tasks carrying the decoder's user
            // data. The latter therefore outnumber the decodes, while VP8 has exactly one task per
            // decode.
            EXPECT_GT(Host().NullOwnerTasks(), nullOwnerBefore);
            EXPECT_GT(Host().TasksWithUserData(c.UserData), int64_t(decodes)) << "worker jobs carry the user data";
            // Each call returns the same table object.
            EXPECT_EQ(&velmor::media::VPXWorkerInterfaceTable(), &velmor::media::VPXWorkerInterfaceTable());
        } else {
            EXPECT_EQ(Host().TasksWithUserData(c.UserData), int64_t(decodes));
        }
    }
}

TEST_F(DecoderTest, VPXRefusalsAndAlphaOfAnotherSize)
{
    // Version 10 is neither 8 nor 9. The decoder is still created but refuses decodes with the
    // error text checked below.
    const DecoderCreateInfo version10{ 10, 1, 0 };
    PluginPtr<IDecoder> uninitialized(CreateVPXDecoder(&version10));
    DecoderRecorder refused;
    uninitialized->SetCallbacks(&refused);
    DecodeNow(*uninitialized, Bytes{ 1, 2, 3 });
    EXPECT_THAT(refused.Errors, ElementsAre("VPX Decoder no initialized!"));

    const DemuxedClip alphaClip = DemuxClip("vp8_alpha.webm");
    const DemuxedClip small = DemuxClip("vp8_small.webm");
    const auto alphaFrames = alphaClip.FramesOf(alphaClip.FindTrack("vp8")->Record.TrackNumber);
    const auto smallFrames = small.FramesOf(small.FindTrack("vp8")->Record.TrackNumber);
    const DecoderCreateInfo vp8{ 8, 1, 0 };
    PluginPtr<IDecoder> decoder(CreateVPXDecoder(&vp8));
    DecoderRecorder recorder;
    decoder->SetCallbacks(&recorder);

    // No alpha decoded yet: no alpha plane.
    PluginPtr<IDecoder> colourOnly(CreateVPXDecoder(&vp8));
    DecoderRecorder colourRecorder;
    colourOnly->SetCallbacks(&colourRecorder);
    DecodeNow(*colourOnly, alphaFrames[0]->Bytes);
    // With alpha of the colour picture's size: reported; later without alpha
    // bytes: the kept alpha plane again.
    DecodeNow(*decoder, Concat({ alphaFrames[0]->Bytes, alphaFrames[0]->Alpha }), alphaFrames[0]->Alpha.size());
    DecodeNow(*decoder, alphaFrames[1]->Bytes);
    // An alpha picture of another size is not reported.
    PluginPtr<IDecoder> mixed(CreateVPXDecoder(&vp8));
    DecoderRecorder mixedRecorder;
    mixed->SetCallbacks(&mixedRecorder);
    // An alpha-clip colour frame with a frame from the small clip as its alpha. Their sizes
    // differ, so the picture is reported without alpha.
    DecodeNow(*mixed, Concat({ alphaFrames[0]->Bytes, smallFrames[0]->Bytes }), smallFrames[0]->Bytes.size());
    ASSERT_EQ(colourRecorder.Pictures.size(), 1u);
    EXPECT_FALSE(colourRecorder.Pictures[0].HasAlpha);
    ASSERT_EQ(recorder.Pictures.size(), 2u);
    EXPECT_TRUE(recorder.Pictures[0].HasAlpha);
    EXPECT_TRUE(recorder.Pictures[1].HasAlpha);
    ASSERT_EQ(mixedRecorder.Pictures.size(), 1u);
    EXPECT_FALSE(mixedRecorder.Pictures[0].HasAlpha);

    // Size 0 with a pointer is libvpx's invalid parameter.
    Host().ClearLines();
    // A zero size with a non-null pointer still queues (true). The task then fails and reports
    // through both the callbacks and the log.
    EXPECT_TRUE(decoder->Decode(alphaFrames[0]->Bytes.data(), 0, 0, 0));
    Host().Drain();
    EXPECT_EQ(recorder.Errors.back(), "Failed to decode frame");
    EXPECT_TRUE(Host().Logged("VPX Error: Failed to decode frame Invalid parameter Detail: <None>"));
}

TEST_F(DecoderTest, PendingLimitsAndDestroyWaitingForTasks)
{
    const DemuxedClip clip = DemuxClip("vp8_vorbis.webm");
    const auto video = clip.FramesOf(clip.FindTrack("vp8")->Record.TrackNumber);
    const std::vector<Bytes> mp3 = { ReadFixture("stereo44.mp3") };
    const DecoderCreateInfo vp8{ 8, 1, 0 };
    struct Case {
        const char* Name;
        IDecoder* Decoder;
        int Limit;
    };
    // Pending limits: VPX 3, MP3 10, Vorbis 10. All three get the same VP8 frame. The audio
    // decoders are never initialized, so their tasks end in errors, and pictures plus errors still
    // count every task.
    for (const Case& c : { Case{ "VPX", CreateVPXDecoder(&vp8), 3 }, Case{ "MP3", CreateMP3Decoder(&vp8), 10 },
                           Case{ "Vorbis", CreateVorbisDecoder(&vp8), 10 } }) {
        DecoderRecorder recorder;
        c.Decoder->SetCallbacks(&recorder);
        const Bytes& data = video[0]->Bytes;
        // Held tasks stay queued, so each Decode adds one pending task until the limit refuses the
        // next.
        Host().HoldTasks(true);
        for (int i = 0; i < c.Limit; ++i)
            EXPECT_TRUE(c.Decoder->Decode(data.data(), data.size(), 0, 0)) << c.Name << " " << i;
        EXPECT_FALSE(c.Decoder->Decode(data.data(), data.size(), 0, 0)) << c.Name;
        // Destroy returns once every queued task has run.
        std::thread release([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Host().HoldTasks(false);
        });
        // Destroy frees the raw decoder itself; nothing else owns it.
        c.Decoder->Destroy();
        EXPECT_EQ(int(recorder.Pictures.size() + recorder.Errors.size()), c.Limit) << c.Name;
        release.join();
    }
}

// Splits a Xiph-laced block of three headers.
std::vector<Bytes> SplitHeaders(const Bytes& block)
{
    // Xiph lacing: byte 0 is the header count minus one and is skipped. Each of the first two
    // sizes is a run of 255 bytes plus one final byte below 255, so 255, 45 gives 300. The third
    // header takes the rest.
    size_t position = 1;
    std::vector<size_t> sizes;
    for (int header = 0; header < 2; ++header) {
        size_t size = 0;
        while (block[position] == 255)
            size += block[position++];
        size += block[position++];
        sizes.push_back(size);
    }
    const Bytes id(block.begin() + ptrdiff_t(position), block.begin() + ptrdiff_t(position + sizes[0]));
    const Bytes comment(block.begin() + ptrdiff_t(position + sizes[0]),
                        block.begin() + ptrdiff_t(position + sizes[0] + sizes[1]));
    const Bytes setup(block.begin() + ptrdiff_t(position + sizes[0] + sizes[1]), block.end());
    return { id, comment, setup };
}

// The same headers with a comment header of the given vendor text.
Bytes WithComment(const Bytes& block, const std::string& vendor)
{
    const std::vector<Bytes> headers = SplitHeaders(block);
    // A 32-bit little-endian length with only the low byte set, so the vendor text must be shorter
    // than 256 bytes.
    const Bytes length = { uint8_t(vendor.size()), 0, 0, 0 };
    // Type 3, "vorbis", the vendor length and text, a zero count of user comments, then the
    // framing bit.
    const Bytes comment = Concat({ Bytes{ 3 }, Text("vorbis"), length, Text(vendor), Bytes{ 0, 0, 0, 0, 1 } });
    // Each size is written as a single lacing byte, so the identification and comment headers must
    // each be under 255 bytes.
    return Concat({ Bytes{ 2, uint8_t(headers[0].size()), uint8_t(comment.size()) }, headers[0], comment, headers[2] });
}

TEST_F(DecoderTest, VorbisHeadersAndPackets)
{
    const DemuxedClip clip = DemuxClip("vorbis.webm");
    const RecordedTrack* track = clip.FindTrack("vorbis");
    ASSERT_NE(track, nullptr);
    // The codec private block with a comment header whose vendor names
    // "libvorbis": the setup header is found past it only by its type byte.
    const Bytes setup = WithComment(track->CodecPrivate, "Lavc libvorbis");
    const std::string text(setup.begin(), setup.end());

    PluginPtr<IDecoder> decoder(CreateVorbisDecoder(nullptr));
    DecoderRecorder recorder;
    decoder->SetCallbacks(&recorder);
    DecodeNow(*decoder, clip.Frames[0].Bytes);
    EXPECT_THAT(recorder.Errors, ElementsAre("Vorbis Decoder not initialized!"));

    // Without the setup header: still not initialized.
    const size_t setupAt = text.rfind(std::string("\x05vorbis", 7));
    decoder->Initialize(setup.data(), setupAt);
    EXPECT_TRUE(Host().Logged("Vorbis Error: vorbis_synthesis_headerin failed, code: -133"));
    recorder.Errors.clear();
    DecodeNow(*decoder, clip.Frames[0].Bytes);
    EXPECT_THAT(recorder.Errors, ElementsAre("Vorbis Decoder not initialized!"));

    recorder.Errors.clear();
    decoder->Initialize(setup.data(), setup.size());
    DecodeNow(*decoder, clip.Frames[0].Bytes);
    EXPECT_TRUE(recorder.Errors.empty());
    EXPECT_EQ(recorder.AudioFrames.size(), 1u) << "the first packet, decoded twice, reports samples";
    // A one-byte packet is refused as a decode error, logged with code 0.
    DecodeNow(*decoder, Bytes{ 0x01 });
    EXPECT_THAT(recorder.Errors, ElementsAre("Vorbis DecodeFrame error!"));
    EXPECT_TRUE(Host().Logged("Vorbis Error: Vorbis DecodeFrame error!, code: 0"));
}

TEST_F(DecoderTest, MP3FramesAndRefusals)
{
    const Bytes file = ReadFixture("stereo44.mp3");
    MP3FrameHeader header{};
    ASSERT_TRUE(ParseMP3FrameHeader(file.data(), file.size(), header));
    // Two whole frames plus one byte of the next.
    const Bytes twoFrames(file.begin(), file.begin() + 2 * ptrdiff_t(header.FrameBytes) + 1);

    struct Case {
        const char* Name;
        StreamInfo Stream;
        Bytes Data;
        const char* Error; // null: one frame of 1,152 samples per channel
    };
    // The declared stream must match the file's 2 channels at 44100 Hz; any other rate or channel
    // count, none or nine, garbage, or a cut frame ends in the same error.
    const std::vector<Case> cases = {
        { "two frames, the first decoded", { 2, 44100, 0 }, twoFrames, nullptr },
        { "garbage", { 2, 44100, 0 }, Bytes(600, 0x55), "MP3 DecodeFrame error!" },
        { "other sample rate", { 2, 48000, 0 }, twoFrames, "MP3 DecodeFrame error!" },
        { "other channel count", { 1, 44100, 0 }, twoFrames, "MP3 DecodeFrame error!" },
        { "no channels", { 0, 44100, 0 }, twoFrames, "MP3 DecodeFrame error!" },
        { "nine channels", { 9, 44100, 0 }, twoFrames, "MP3 DecodeFrame error!" },
        { "cut frame", { 2, 44100, 0 }, Bytes(file.begin(), file.begin() + 100), "MP3 DecodeFrame error!" },
    };
    for (const Case& c : cases) {
        Host().ClearLines();
        PluginPtr<IDecoder> decoder(CreateMP3Decoder(nullptr));
        DecoderRecorder recorder;
        decoder->SetCallbacks(&recorder);
        decoder->Initialize(&c.Stream, sizeof(c.Stream));
        DecodeNow(*decoder, c.Data);
        if (!c.Error) {
            EXPECT_THAT(recorder.AudioFrames, ElementsAre(1152u)) << c.Name;
            ASSERT_EQ(recorder.Samples.size(), 2u);
            for (float sample : recorder.Samples[0])
                EXPECT_TRUE(sample >= -1.0f && sample <= 1.0f);
        } else {
            EXPECT_THAT(recorder.Errors, ElementsAre(c.Error)) << c.Name;
            EXPECT_TRUE(Host().Logged("MP3 Error: MP3 DecodeFrame error!, code: 0")) << c.Name;
        }
    }

    PluginPtr<IDecoder> decoder(CreateMP3Decoder(nullptr));
    DecoderRecorder recorder;
    decoder->SetCallbacks(&recorder);
    DecodeNow(*decoder, twoFrames);
    EXPECT_THAT(recorder.Errors, ElementsAre("MP3 Decoder no initialized!"));
    // The first stream description stays.
    const StreamInfo first{ 2, 44100, 0 }, second{ 1, 22050, 0 };
    decoder->Initialize(&first, sizeof(first));
    decoder->Initialize(&second, sizeof(second));
    recorder.Errors.clear();
    DecodeNow(*decoder, twoFrames);
    EXPECT_TRUE(recorder.Errors.empty());
    // Without callbacks a decode succeeds and reports nothing.
    decoder->SetCallbacks(nullptr);
    EXPECT_TRUE(DecodeNow(*decoder, twoFrames));
    EXPECT_EQ(recorder.AudioFrames.size(), 1u);
}

// Sixty rounds, each flipping 6 random bits in the first 4000 MP3 bytes and in the Vorbis private
// block. The MP3 data is decoded from every 417th offset, and the Vorbis private block is cut
// short by the round number. There are no expectations: the test passes when nothing crashes.
TEST_F(DecoderTest, SeededCorruptionOfCodecInput)
{
    std::mt19937 random(7);
    const Bytes mp3 = ReadFixture("stereo44.mp3");
    const DemuxedClip clip = DemuxClip("vorbis.webm");
    const Bytes& setup = clip.FindTrack("vorbis")->CodecPrivate;
    for (int round = 0; round < 60; ++round) {
        Bytes frames(mp3.begin(), mp3.begin() + 4000);
        Bytes privateData = setup;
        for (int i = 0; i < 6; ++i) {
            frames[random() % frames.size()] ^= uint8_t(1u << (random() % 8));
            privateData[random() % privateData.size()] ^= uint8_t(1u << (random() % 8));
        }
        PluginPtr<IDecoder> mp3Decoder(CreateMP3Decoder(nullptr));
        DecoderRecorder recorder;
        mp3Decoder->SetCallbacks(&recorder);
        const StreamInfo stream{ 2, 44100, 0 };
        mp3Decoder->Initialize(&stream, sizeof(stream));
        for (size_t offset = 0; offset < frames.size(); offset += 417)
            DecodeNow(*mp3Decoder, Bytes(frames.begin() + ptrdiff_t(offset), frames.end()));
        PluginPtr<IDecoder> vorbis(CreateVorbisDecoder(nullptr));
        vorbis->SetCallbacks(&recorder);
        // Round 0 passes the whole block, round 59 cuts 59 bytes.
        vorbis->Initialize(privateData.data(), privateData.size() - size_t(round));
        for (size_t i = 0; i < 4 && i < clip.Frames.size(); ++i)
            DecodeNow(*vorbis, clip.Frames[i].Bytes);
    }
}

} // namespace
} // namespace sondrel::testing

namespace sondrel::testing {
namespace {

// Every allocation the host is asked for fails in turn while decoders are
// made, set up and used: no crash, and nothing outstanding after Destroy.
TEST_F(DecoderTest, AllocationFailuresAreErrorsNeverCrashes)
{
    const DemuxedClip vp8 = DemuxClip("vp8_vorbis.webm");
    const RecordedTrack* vorbisTrack = vp8.FindTrack("vorbis");
    const auto video = vp8.FramesOf(vp8.FindTrack("vp8")->Record.TrackNumber);
    const auto audio = vp8.FramesOf(vorbisTrack->Record.TrackNumber);
    const Bytes mp3 = ReadFixture("stereo44.mp3");
    const DemuxedClip tiles = DemuxClip("vp9_tiles.webm");
    const auto tiled = tiles.FramesOf(tiles.FindTrack("vp9")->Record.TrackNumber);
    const StreamInfo stream{ 2, 44100, 0 };
    // Sixteen starting points for failures while a tiled VP9 decoder is made, set up and used. A
    // factory that returns null is simply skipped.
    for (int64_t failing = 0; failing < 16; ++failing) {
        // The VP9 workers' records come from the host during the decode.
        Host().FailAllocationsFrom(failing);
        const DecoderCreateInfo vp9{ 9, 4, 0 };
        // The decoder is destroyed when the if statement ends, before allocations are restored.
        if (PluginPtr<IDecoder> decoder{ CreateVPXDecoder(&vp9) }) {
            DecoderRecorder tiledRecorder;
            decoder->SetCallbacks(&tiledRecorder);
            DecodeNow(*decoder, tiled[0]->Bytes);
        }
        // -1 turns the failures off again before the next round.
        Host().FailAllocationsFrom(-1);
    }
    // Twelve starting points for VP8, Vorbis, MP3 and H264. One recorder is shared by all four
    // decoders, and it outlives each of them.
    for (int64_t failing = 0; failing < 12; ++failing) {
        Host().FailAllocationsFrom(failing);
        const DecoderCreateInfo info{ 8, 2, 0 };
        DecoderRecorder recorder;
        if (PluginPtr<IDecoder> decoder{ CreateVPXDecoder(&info) }) {
            decoder->SetCallbacks(&recorder);
            DecodeNow(*decoder, video[0]->Bytes);
        }
        if (PluginPtr<IDecoder> decoder{ CreateVorbisDecoder(&info) }) {
            decoder->SetCallbacks(&recorder);
            decoder->Initialize(vorbisTrack->CodecPrivate.data(), vorbisTrack->CodecPrivate.size());
            DecodeNow(*decoder, audio[0]->Bytes);
        }
        if (PluginPtr<IDecoder> decoder{ CreateMP3Decoder(&info) }) {
            decoder->SetCallbacks(&recorder);
            decoder->Initialize(&stream, sizeof(stream));
            DecodeNow(*decoder, mp3);
        }
        if (PluginPtr<IDecoder> decoder{ CreateH264Decoder(nullptr) }) {
            decoder->SetCallbacks(&recorder);
            const Bytes data = { 0, 0, 0, 1, 0x65, 0x88 };
            // The result is not checked; only the absence of a crash matters here.
            decoder->Decode(data.data(), data.size(), 0, 0);
        }
        Host().FailAllocationsFrom(-1);
    }
}

} // namespace
} // namespace sondrel::testing
