// The decoder entry points every build carries: the host checks, the exported
// interface members and OpenH264's probe and missing-library paths.
#include "DecoderRecorder.h"
#include "MediaBytes.h"
#include "SondrelTest.h"
#include "TestPlatform.h"

#include "H264Decoder.h"

#include <sondrel/Sondrel.h>

namespace sondrel::testing {
namespace {

using ::testing::ElementsAre;

// Each test in this file starts from the host that SondrelTest provides; the first test replaces
// that host for a moment and puts it back at its end.
class DecoderEntryTest : public SondrelTest {};

TEST_F(DecoderEntryTest, FactoriesMakeNothingBeforeTheHostIsComplete)
{
    // With every hook null the host is incomplete, so each factory must return null, even the
    // three given create info that would otherwise be valid.
    InitializeAllocatorAndLogger(nullptr, nullptr, nullptr, nullptr, nullptr);
    const DecoderCreateInfo info{ 9, 1, 0 };
    EXPECT_EQ(CreateH264Decoder(nullptr), nullptr);
    EXPECT_EQ(CreateVPXDecoder(&info), nullptr);
    EXPECT_EQ(CreateVorbisDecoder(&info), nullptr);
    EXPECT_EQ(CreateMP3Decoder(&info), nullptr);
    EXPECT_EQ(CreateMP4Demuxer(nullptr), nullptr);
    EXPECT_EQ(CreateWebMDemuxer(nullptr), nullptr);
    // Puts the fixture's host back so that the tests after this one find a complete host again.
    Host().Install();
}

// An engine class: created, copied, assigned and destroyed through the base.
class EngineCallbacks : public IDecoderCallbacks {
public:
    void OnVideoFrame(IDecoder*, const VideoFrame*) override { Calls.push_back("video"); }
    void OnAudioFrame(IDecoder*, const AudioFrame*) override { Calls.push_back("audio"); }
    void OnError(IDecoder*, const char* message) override { Calls.push_back(message); }
    std::vector<std::string> Calls;
};

TEST_F(DecoderEntryTest, EngineCallbackClassesUseTheExportedSpecialMembers)
{
    // The copy constructor and the copy assignment below go through the interface's exported
    // special members.
    EngineCallbacks first;
    EngineCallbacks second(first);
    second = first;
    // After the two destructor entries: OnVideoFrame, OnAudioFrame, OnError.
    auto* table = *reinterpret_cast<void* const* const*>(static_cast<IDecoderCallbacks*>(&first));
    using VideoSlot = void (*)(IDecoderCallbacks*, IDecoder*, const VideoFrame*);
    using AudioSlot = void (*)(IDecoderCallbacks*, IDecoder*, const AudioFrame*);
    using ErrorSlot = void (*)(IDecoderCallbacks*, IDecoder*, const char*);
    // Each slot is called as a plain function that takes the object as its first argument, so the
    // recorded order shows that table entries 2, 3 and 4 are the three callbacks in declaration
    // order.
    reinterpret_cast<VideoSlot>(table[2])(&first, nullptr, nullptr);
    reinterpret_cast<AudioSlot>(table[3])(&first, nullptr, nullptr);
    reinterpret_cast<ErrorSlot>(table[4])(&first, nullptr, "error");
    EXPECT_THAT(first.Calls, ElementsAre("video", "audio", "error"));
    // Deleting through the base pointer runs the virtual destructor entry of the table.
    std::unique_ptr<IDecoderCallbacks> owned(new EngineCallbacks(second));
    owned.reset();
}

TEST_F(DecoderEntryTest, H264ProbeAndMissingLibrary)
{
    const DecoderCreateInfo probe{ 0, 0, 1 };
    // With this probe info the factory returns the sentinel pointer 1 rather than a decoder when
    // OpenH264 is installed, and null when it is not.
    EXPECT_EQ(CreateH264Decoder(&probe), kOpenH264Installed ? reinterpret_cast<IDecoder*>(uintptr_t(1)) : nullptr);
    EXPECT_FALSE(velmor::media::H264Decoder::Probe("libnot-a-codec.so.0"));

    struct Case {
        const char* Library;
        const char* Line;
    };
    // One library fails to load and the other loads but lacks the codec; each is expected to log
    // its own error line.
    for (const Case& c : { Case{ "libnot-a-codec.so.0", "H264 Error: Unable to create decoder!: error code 65537" },
                           Case{ kLibraryWithoutCodec, "H264 Error: Unable to create decoder!: error code 65538" } }) {
        Host().ClearLines();
        // Create still returns a decoder object when the library cannot be used; the failure shows
        // only in the log and in later calls.
        PluginPtr<IDecoder> decoder(velmor::media::H264Decoder::Create(c.Library));
        ASSERT_NE(decoder, nullptr) << c.Library;
        EXPECT_TRUE(Host().Logged(c.Line)) << c.Library;
        DecoderRecorder recorder;
        decoder->SetCallbacks(&recorder);
        const Bytes data = { 0, 0, 0, 1, 0x65 };
        // With no working library, Decode refuses even a start-code-prefixed input and reports the
        // error through the callbacks.
        EXPECT_FALSE(decoder->Decode(data.data(), data.size(), 0, 0));
        EXPECT_THAT(recorder.Errors, ElementsAre("H264 Decoder not initialized!")) << c.Library;
    }
}

} // namespace
} // namespace sondrel::testing
