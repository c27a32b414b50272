// A frame drawn through the whole library on llvmpipe, captured as a ".rend"
// (its command buffers) and as a ".buff" (what the back end was given), each
// replayed by a fresh process of this program: the replays must show the
// frame's pixels.
#include "support/LibraryPixelHarness.h"
#include "support/KeptCapture.h"
#include "support/ReplayFrame.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"

#include <mirzel/BackendCapture.h>
#include <mirzel/CaptureBytes.h>
#include <mirzel/CommandBuffersReplay.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirzel {
namespace {

using testing::RgbaImage;

// Set in the child: "<what to replay> <folder>".
constexpr const char* ReplayVariable = "MIRZEL_REPLAY_CHILD";
constexpr const char* ChildTest = "GLReplayPixelTest.ReplaysTheCaptureItIsGiven";
constexpr const char* DejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    return testing::ReadBinaryFile(path.string());
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    EXPECT_TRUE(testing::WriteBinaryFile(path.string(), data, size)) << path;
}

// Runs this program again with only the child test and `value` in its
// environment; its exit status, -1 when it did not end within the bound.
int RunChild(const std::string& value)
{
    const std::string filter = std::string("--gtest_filter=") + ChildTest;
    const std::string variable = std::string(ReplayVariable) + "=" + value;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char name[] = "child";
    char* arguments[] = {name, const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()) != 0)
        return -1;
    int status = 0;
    for (int waited = 0; waited < 3000; ++waited) { // 300 s
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

class GLReplayPixelTest : public testing::LibraryPixelTest {
protected:
    RgbaImage ReadTarget(uint32_t textureId)
    {
        RgbaImage image{Width, Height, std::vector<uint8_t>(size_t(Width) * Height * 4)};
        EXPECT_TRUE(m_Backend->ReadTexture(textureId, TextureRegion{0, 0, Width, Height}, image.Bytes.data()));
        return image;
    }

    RgbaImage ReadSceneTarget()
    {
        int32_t target = -1;
        m_Scene->GetRenderTargetTextureId(&target);
        return ReadTarget(uint32_t(target));
    }

    void Execute(std::vector<CommandBuffer*> buffers)
    {
        m_Scene->ExecuteBuffers(buffers.data(), uint32_t(buffers.size()), nullptr);
    }
};

TEST_F(GLReplayPixelTest, AFrameReplaysInAFreshProcessToItsPixels)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mirzel-replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    // The images exist before the frame, so the capture reads them back.
    testing::ReplayFrame resources;
    ASSERT_TRUE(testing::PrepareReplayFrame(*m_Library, *m_Scene, DejaVuSansPath, resources));

    CommandBuffer* frame = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
    ASSERT_NE(frame, nullptr);
    testing::RecordReplayFrame(*frame, *m_Scene, resources);
    auto* rend = static_cast<CaptureBytes*>(m_Scene->CaptureCommandBuffers(&frame, 1, 0));
    ASSERT_NE(rend, nullptr) << (Problems().empty() ? "" : Problems().front());
    WriteFile(folder / "frame.rend", rend->Data, size_t(rend->Size));
    rend->Release();
    testing::KeptCapture buff;
    m_Scene->RequestBackendCapture(&buff);
    Execute({frame});
    frame->Release();
    ASSERT_FALSE(buff.Bytes.empty()) << (Problems().empty() ? "" : Problems().front());
    WriteFile(folder / "frame.buff", buff.Bytes.data(), buff.Bytes.size());
    const RgbaImage drawn = ReadSceneTarget();
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());

    // Every part of the frame shows, so that equal pixels mean something.
    for (const auto& [x, y] : {std::pair{10u, 10u}, {60u, 30u}, {140u, 15u}, {20u, 60u}, {75u, 80u}, {108u, 71u}})
        EXPECT_NE(drawn.At(x, y)[3], 0) << "nothing drawn at (" << x << ", " << y << ")";

    for (const char* kind : {"rend", "buff"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(RunChild(std::string(kind) + " " + folder.string()), 0);
        const std::vector<uint8_t> replayed = ReadFile(folder / (std::string(kind) + ".rgba"));
        ASSERT_EQ(replayed.size(), drawn.Bytes.size());
        int mismatches = 0;
        for (size_t i = 0; i < replayed.size(); ++i) {
            if (std::abs(int(replayed[i]) - int(drawn.Bytes[i])) > 1 && mismatches++ < 8)
                ADD_FAILURE() << "(" << (i / 4) % Width << ", " << (i / 4) / Width << ") channel " << i % 4 << ": "
                              << int(replayed[i]) << ", drawn " << int(drawn.Bytes[i]);
        }
    }
    std::filesystem::remove_all(folder);
}

// Run by the test above in a fresh process: replays the folder's ".rend"
// through the scene or its ".buff" on the back end, and writes the target's
// pixels beside it.
TEST_F(GLReplayPixelTest, ReplaysTheCaptureItIsGiven)
{
    const char* given = std::getenv(ReplayVariable);
    if (!given)
        GTEST_SKIP() << "run as a child by AFrameReplaysInAFreshProcessToItsPixels";
    const std::string value(given);
    const std::string kind = value.substr(0, 4);
    const std::filesystem::path folder = value.substr(5);
    RgbaImage pixels;
    if (kind == "rend") {
        const std::vector<uint8_t> bytes = ReadFile(folder / "frame.rend");
        auto* replay = static_cast<CommandBuffersReplay*>(m_Scene->ReplayCommandBuffers(bytes.data(), bytes.size()));
        ASSERT_NE(replay, nullptr) << (Problems().empty() ? "" : Problems().front());
        // The images first, so that the typefaces find their atlases.
        Execute(std::vector<CommandBuffer*>(replay->ImageCreationBuffers,
                                            replay->ImageCreationBuffers + replay->ImageCreationBufferCount));
        std::vector<CommandBuffer*> frame(replay->RootBuffers, replay->RootBuffers + replay->RootBufferCount);
        frame.push_back(replay->ImageReleaseBuffer);
        Execute(frame);
        pixels = ReadSceneTarget();
        replay->Release();
    } else {
        const std::vector<uint8_t> bytes = ReadFile(folder / "frame.buff");
        LoadedBackendCapture* capture = m_Scene->LoadBackendCapture(bytes.data(), bytes.size());
        ASSERT_NE(capture, nullptr) << (Problems().empty() ? "" : Problems().front());
        ASSERT_TRUE(m_Scene->UploadBackendCapture(capture)) << (Problems().empty() ? "" : Problems().front());
        EXPECT_EQ(m_Scene->ExecuteBackendCapture(capture), 1);
        pixels = ReadTarget(capture->RenderTarget.TextureId());
        capture->Release();
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
    WriteFile(folder / (kind + ".rgba"), pixels.Bytes.data(), pixels.Bytes.size());
}

} // namespace
} // namespace mirzel
