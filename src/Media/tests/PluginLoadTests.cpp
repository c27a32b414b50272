// Loads the built plug-in by file name, the way the engine does, resolves its
// seven exports and uses them on a clip.
#include "DynamicLibrary.h"

#include <sondrel/MediaInterfaces.h>
#include <sondrel/Sondrel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace velmor::media;
using sondrel::DynamicLibrary;

#if defined(_WIN32)
// Found next to the test program; the test run has no OpenH264 DLL.
constexpr const char* kPluginName = "Sondrel.dll";
// Chooses the branch below: with false the test only checks that H.264 decoder creation fails,
// instead of decoding frames.
constexpr bool kOpenH264Installed = false;
#else
// Found through the library search path.
constexpr const char* kPluginName = "libSondrel.so";
constexpr bool kOpenH264Installed = true;
#endif

// Counts host blocks still allocated. HostMalloc adds one, HostFree takes one away for a non-null
// block, and HostRealloc leaves it alone, so each check after a Destroy expects zero.
std::atomic<int> s_Live{ 0 };
// Every line the plug-in logs through HostLog.
std::vector<std::string> s_Lines;

void* HostMalloc(size_t size)
{
    ++s_Live;
    return std::malloc(size);
}
void* HostRealloc(void* block, size_t size)
{
    return std::realloc(block, size);
}
void HostFree(void* block)
{
    if (block)
        --s_Live;
    std::free(block);
}
void HostLog(const char* line)
{
    s_Lines.emplace_back(line);
}
// Runs each task at once, on the caller's thread.
void HostCreateTask(SondrelTaskFunc task, void*, void* data, void*)
{
    // Owner and user data are ignored, so any task the plug-in queues has finished before the call
    // that queued it returns.
    task(data);
}

// Records the codec string of each announced track and copies the bytes of frames from track
// number 1, which the test later feeds one by one to the H.264 decoder.
class FrameCounter : public IDemuxerPlaybackCallbacks {
public:
    void OnDuration(IDemuxer*, const double*) override { }
    void OnTrack(IDemuxer*, const IDemuxer::Track* track) override { Codecs.emplace_back(track->Codec); }
    void OnFrames(IDemuxer*, const IDemuxer::Frame* frames, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (frames[i].TrackNumber == 1)
                Frames.emplace_back(frames[i].Data, frames[i].Data + frames[i].Size);
        }
    }
    void OnParseError(IDemuxer*) override { ++Errors; }
    std::vector<std::string> Codecs;
    std::vector<std::vector<uint8_t>> Frames;
    int Errors = 0;
};

// Counts decoded pictures and decoder errors; audio frames are ignored.
class PictureCounter : public IDecoderCallbacks {
public:
    void OnVideoFrame(IDecoder*, const VideoFrame*) override { ++Pictures; }
    void OnAudioFrame(IDecoder*, const AudioFrame*) override { }
    void OnError(IDecoder*, const char*) override { ++Errors; }
    int Pictures = 0;
    int Errors = 0;
};

// Looks up an export and casts it to the type of the matching declaration in the interface header;
// a missing export comes back as null, which the loop below rejects.
template <class T> T Resolve(void* library, const char* name)
{
    return reinterpret_cast<T>(DynamicLibrary::Symbol(library, name));
}

TEST(PluginLoad, ExportsResolveAndDemuxAndDecodeAClip)
{
    void* library = DynamicLibrary::Open(kPluginName);
    ASSERT_NE(library, nullptr) << kPluginName;
    auto initialize = Resolve<decltype(&InitializeAllocatorAndLogger)>(library, "InitializeAllocatorAndLogger");
    auto createH264 = Resolve<decltype(&CreateH264Decoder)>(library, "CreateH264Decoder");
    auto createVPX = Resolve<decltype(&CreateVPXDecoder)>(library, "CreateVPXDecoder");
    auto createVorbis = Resolve<decltype(&CreateVorbisDecoder)>(library, "CreateVorbisDecoder");
    auto createMP3 = Resolve<decltype(&CreateMP3Decoder)>(library, "CreateMP3Decoder");
    auto createMP4 = Resolve<decltype(&CreateMP4Demuxer)>(library, "CreateMP4Demuxer");
    auto createWebM = Resolve<decltype(&CreateWebMDemuxer)>(library, "CreateWebMDemuxer");
    for (void* entry : { (void*)initialize, (void*)createH264, (void*)createVPX, (void*)createVorbis, (void*)createMP3,
                         (void*)createMP4, (void*)createWebM })
        ASSERT_NE(entry, nullptr);
    // libvpx stays inside the plug-in.
    EXPECT_EQ(DynamicLibrary::Symbol(library, "vpx_set_worker_interface"), nullptr);

    // Installs the host hooks before any object is created, so every allocation the plug-in makes
    // afterwards goes through HostMalloc and shows up in s_Live.
    initialize(&HostMalloc, &HostRealloc, &HostFree, &HostLog, &HostCreateTask);
    std::ifstream file(std::string(SONDREL_FIXTURE_DIR) + "/h264_aac_fragmented.mp4", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());

    FrameCounter playback;
    IDemuxer* demuxer = createMP4(nullptr);
    ASSERT_NE(demuxer, nullptr);
    demuxer->SetPlaybackCallbacks(&playback);
    // The whole fixture file is handed over in one call and the demuxer is destroyed right after,
    // so all callbacks checked below came from this single call.
    demuxer->ProcessData(bytes.data(), bytes.size());
    demuxer->Destroy();
    EXPECT_EQ(s_Live.load(), 0) << "after the demuxer";
    EXPECT_EQ(playback.Errors, 0);
    ASSERT_EQ(playback.Codecs.size(), 2u);
    EXPECT_EQ(playback.Codecs[0], "h264");
    EXPECT_EQ(playback.Codecs[1], "mp4a.40.2");
    // Twelve frames from track 1; with OpenH264 present each must yield one picture.
    EXPECT_EQ(playback.Frames.size(), 12u);

    IDemuxer* webm = createWebM(nullptr);
    ASSERT_NE(webm, nullptr);
    webm->Destroy();
    EXPECT_EQ(s_Live.load(), 0) << "after the WebM demuxer";
    if (kOpenH264Installed) {
        PictureCounter pictures;
        IDecoder* decoder = createH264(nullptr);
        ASSERT_NE(decoder, nullptr);
        decoder->SetCallbacks(&pictures);
        for (const auto& frame : playback.Frames)
            EXPECT_TRUE(decoder->Decode(frame.data(), frame.size(), 0, 0));
        decoder->Destroy();
        EXPECT_EQ(s_Live.load(), 0) << "after H.264";
        EXPECT_EQ(pictures.Pictures, 12);
    } else {
        // Without the library, creation with this create info must return null.
        const DecoderCreateInfo probe{ 0, 0, 1 };
        EXPECT_EQ(createH264(&probe), nullptr) << "no OpenH264 to find";
    }
    // Both audio decoders are created without create info, must report kind 1, and must release
    // all host memory on Destroy.
    for (auto create : { createVorbis, createMP3 }) {
        IDecoder* other = create(nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetKind(), 1);
        other->Destroy();
        EXPECT_EQ(s_Live.load(), 0) << "after an audio decoder";
    }
    const DecoderCreateInfo vp9{ 9, 2, 0 };
    IDecoder* vpx = createVPX(&vp9);
    ASSERT_NE(vpx, nullptr);
    vpx->Destroy();
    // Final leak check after every created object has been destroyed; the library is closed only
    // after it.
    EXPECT_EQ(s_Live.load(), 0) << "host allocations outlived their objects";
    DynamicLibrary::Close(library);
}

} // namespace
