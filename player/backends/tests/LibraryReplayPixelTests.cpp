// The replay frame captured on one back end and replayed on the other: the
// OpenGL program replays the captures recorded under Direct3D 11 and the
// Direct3D 11 program (under wine) those recorded on OpenGL, each against the
// pixels of the frame its capture came from. The captures and frames are
// kept in fixtures/replay-frames; MIRZEL_RECORD_LIBRARY_FRAMES=1 on either
// program records that back end's anew.
#include "support/FakeBackendFixture.h"
#include "support/FrameFixture.h"
#include "support/LibrarySceneOnDevice.h"
#include "support/KeptCapture.h"
#include "support/ReplayFrame.h"
#include "support/ShadingBackendTest.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"

#include <mirzel/BackendCapture.h>
#include <mirzel/CaptureBytes.h>
#include <mirzel/CommandBuffersReplay.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mirzel {
namespace {

#if defined(MIRZEL_SHADING_ON_D3D11)
constexpr const char* ThisBackend = "direct3d11";
#else
constexpr const char* ThisBackend = "opengl";
#endif

constexpr uint32_t FrameWidth = testing::ReplayFrameWidth;
constexpr uint32_t FrameHeight = testing::ReplayFrameHeight;

std::string FixturePath(const std::string& backend, const char* extension)
{
    return std::string(MIRZEL_REPLAY_FRAME_FIXTURES) + "/" + backend + "-frame." + extension;
}

// The captures are kept as zero runs ("<backend>-frame.<kind>.packed").
std::vector<uint8_t> ReadCapture(const std::string& backend, const char* kind)
{
    std::vector<uint8_t> bytes;
    if (!testing::UnpackZeroRuns(testing::ReadBinaryFile(FixturePath(backend, kind) + ".packed"), bytes))
        bytes.clear();
    return bytes;
}

bool WriteCapture(const char* kind, const std::vector<uint8_t>& bytes)
{
    const std::vector<uint8_t> packed = testing::PackZeroRuns(bytes);
    return testing::WriteBinaryFile(FixturePath(ThisBackend, kind) + ".packed", packed.data(), packed.size());
}

struct ReplayCase {
    const char* Backend; // where the capture was recorded
    const char* Kind;    // "rend" or "buff"
};

class LibraryReplayPixelTest : public testing::LibrarySceneOnDevice<testing::ShadingBackendDevice>,
                               public ::testing::WithParamInterface<ReplayCase> {
protected:
    void SetUp() override
    {
        testing::LibrarySceneOnDevice<testing::ShadingBackendDevice>::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        StartLibrary(FrameWidth, FrameHeight);
    }

    void TearDown() override
    {
        StopLibrary(true);
        testing::LibrarySceneOnDevice<testing::ShadingBackendDevice>::TearDown();
    }

    void Execute(std::vector<CommandBuffer*> buffers)
    {
        m_Scene->ExecuteBuffers(buffers.data(), uint32_t(buffers.size()), nullptr);
    }

    std::vector<uint8_t> ReadSceneTarget()
    {
        return ReadTarget(m_Scene->UserTarget().Target.ColorId, FrameWidth, FrameHeight);
    }

    void ExpectNoLibraryProblems()
    {
        for (const auto& message : m_LibraryLog.Messages())
            if (message.Severity >= Logging::Warning)
                ADD_FAILURE() << "library: " << message.Text;
    }

    static void ExpectFrame(const std::vector<uint8_t>& pixels, const std::string& backend)
    {
        testing::FrameFixture recorded;
        ASSERT_TRUE(testing::ReadFrameFixture(FixturePath(backend, "txt"), recorded))
            << "no recorded frame in " << FixturePath(backend, "txt");
        ASSERT_EQ(recorded.Width, FrameWidth);
        ASSERT_EQ(recorded.Height, FrameHeight);
        ASSERT_EQ(pixels.size(), recorded.Pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (std::abs(int(pixels[i]) - int(recorded.Pixels[i])) <= 2)
                continue;
            if (differing++ < 8)
                ADD_FAILURE() << "pixel (" << (i / 4) % FrameWidth << ", " << (i / 4) / FrameWidth << ") channel "
                              << i % 4 << ": got " << int(pixels[i]) << ", " << backend << " drew "
                              << int(recorded.Pixels[i]);
        }
        EXPECT_EQ(differing, 0u) << "channels differing by more than 2/255 from the " << backend << " frame";
    }
};

// The frame drawn here matches the other back end's recording of it, so a
// replay's difference is the capture's, not the back ends'. With the record
// switch the frame, its ".rend" and its ".buff" are recorded here.
TEST_F(LibraryReplayPixelTest, TheFrameDrawnHereMatchesTheOtherBackEndsRecording)
{
    testing::ReplayFrame resources;
    const std::string font = std::string(MIRZEL_REPLAY_FRAME_FIXTURES) + "/replay-font.ttf";
    ASSERT_TRUE(testing::PrepareReplayFrame(*m_Rendering, *m_Scene, font, resources));
    ASSERT_GE(resources.FontFile, 0) << "no font in " << font;
    CommandBuffer* frame = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
    ASSERT_NE(frame, nullptr);
    testing::RecordReplayFrame(*frame, *m_Scene, resources);

    const char* record = std::getenv("MIRZEL_RECORD_LIBRARY_FRAMES");
    if (record && std::strcmp(record, "1") == 0) {
        auto* rend = static_cast<CaptureBytes*>(m_Scene->CaptureCommandBuffers(&frame, 1, 0));
        ASSERT_NE(rend, nullptr);
        EXPECT_TRUE(WriteCapture("rend", std::vector<uint8_t>(rend->Data, rend->Data + rend->Size)));
        rend->Release();
        testing::KeptCapture buff;
        m_Scene->RequestBackendCapture(&buff);
        Execute({frame});
        frame->Release();
        ASSERT_FALSE(buff.Bytes.empty());
        EXPECT_TRUE(WriteCapture("buff", buff.Bytes));
        EXPECT_TRUE(
            testing::WriteFrameFixture(FixturePath(ThisBackend, "txt"), {FrameWidth, FrameHeight, ReadSceneTarget()}));
        ExpectNoLibraryProblems();
        return;
    }
    Execute({frame});
    frame->Release();
    const char* other = std::strcmp(ThisBackend, "opengl") == 0 ? "direct3d11" : "opengl";
    ExpectFrame(ReadSceneTarget(), other);
    ExpectNoLibraryProblems();
}

// A recorded ".rend" replayed through the scene, or a recorded ".buff"
// loaded, uploaded and executed on the back end, shows the pixels of the
// frame it was captured from.
TEST_P(LibraryReplayPixelTest, ARecordedCaptureReplaysHereToItsFramesPixels)
{
    const ReplayCase& given = GetParam();
    const std::vector<uint8_t> bytes = ReadCapture(given.Backend, given.Kind);
    ASSERT_FALSE(bytes.empty()) << "no capture in " << FixturePath(given.Backend, given.Kind) << ".packed";
    std::vector<uint8_t> pixels;
    if (std::strcmp(given.Kind, "rend") == 0) {
        auto* replay = static_cast<CommandBuffersReplay*>(m_Scene->ReplayCommandBuffers(bytes.data(), bytes.size()));
        ASSERT_NE(replay, nullptr);
        // The images first, so that the typefaces find their atlases.
        Execute(std::vector<CommandBuffer*>(replay->ImageCreationBuffers,
                                            replay->ImageCreationBuffers + replay->ImageCreationBufferCount));
        std::vector<CommandBuffer*> frame(replay->RootBuffers, replay->RootBuffers + replay->RootBufferCount);
        frame.push_back(replay->ImageReleaseBuffer);
        Execute(frame);
        pixels = ReadSceneTarget();
        replay->Release();
    } else {
        LoadedBackendCapture* capture = m_Scene->LoadBackendCapture(bytes.data(), bytes.size());
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(m_Scene->UploadBackendCapture(capture));
        EXPECT_EQ(m_Scene->ExecuteBackendCapture(capture), 1);
        pixels = ReadTarget(capture->RenderTarget.TextureId(), FrameWidth, FrameHeight);
        capture->Release();
    }
    ExpectFrame(pixels, given.Backend);
    ExpectNoLibraryProblems();
}

INSTANTIATE_TEST_SUITE_P(EitherBackEnd, LibraryReplayPixelTest,
                         ::testing::Values(ReplayCase{"opengl", "rend"}, ReplayCase{"opengl", "buff"},
                                           ReplayCase{"direct3d11", "rend"}, ReplayCase{"direct3d11", "buff"}),
                         [](const ::testing::TestParamInfo<ReplayCase>& param) {
                             return std::string(param.param.Backend) + "_" + param.param.Kind;
                         });

} // namespace
} // namespace mirzel
