// A frame drawn through the whole library on llvmpipe, captured as a ".rend"
// (its command buffers) and as a ".buff" (what the back end was given), each
// replayed by a fresh process of this program: the replays must show the
// frame's pixels.
#include "support/LibraryPixelHarness.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/TypefaceDescription.h"

#include <mirzel/BackendCapture.h>
#include <mirzel/CaptureBytes.h>
#include <mirzel/CommandBuffersReplay.h>
#include <mirzel/Path.h>
#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

class KeptCapture : public BackendCaptureReceiver {
public:
    void Deliver(CaptureBytes* capture) override
    {
        if (!capture)
            return;
        Bytes.assign(capture->Data, capture->Data + capture->Size);
        capture->Release();
    }
    std::vector<uint8_t> Bytes;
};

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

    // A typeface described on a 16 x 8 atlas whose two glyphs are solid
    // blocks of different coverage.
    uint32_t MakeDescribedTypeface(uint32_t atlas)
    {
        static const DescribedGlyph glyphs[] = {{'A', 0.0f, 0.0f, 8.0f, 8.0f, 0.0f, -8.0f, 10.0f, 0},
                                                {'B', 8.0f, 0.0f, 8.0f, 8.0f, 0.0f, -8.0f, 10.0f, 0}};
        static const DescribedKerningPair pairs[] = {{'A', 'B', -1.0f}};
        TypefaceDescription description{};
        description.Kind = 0;
        description.FamilyName = "Blocks";
        description.EmSize = 16;
        description.LineHeight = 16.0f;
        description.Ascent = -12.0f;
        description.Descent = 4.0f;
        description.Glyphs = glyphs;
        description.GlyphCount = 2;
        description.KerningPairs = pairs;
        description.KerningPairCount = 1;
        description.ImageIds = &atlas;
        description.ImageCount = 1;
        return m_Library->GetFontManager()->CreateTypefaceFromDescription(&description);
    }

    // Rectangles (one translucent), a gradient, an image drawn scaled, a
    // path, and text in a font file and in a described typeface.
    void RecordFrame(CommandBuffer& buffer, uint32_t image, int32_t fontFile, uint32_t described)
    {
        Color transparent;
        transparent.Alpha = 0.0f;
        buffer.Clear(transparent, false);
        Paint red;
        red.PaintColor = Color{1.0f, 0.9f, 0.1f, 0.2f};
        buffer.FillRect(Rect{4, 4, 0, 40, 20}, red);
        Paint translucent;
        translucent.PaintColor = Color{0.5f, 0.1f, 0.3f, 0.95f};
        buffer.FillRect(Rect{30, 10, 0, 40, 30}, translucent);

        const float colors[] = {1.0f, 0.0f, 0.4f, 1.0f, 1.0f, 0.9f, 0.7f, 0.1f};
        const float offsets[] = {0.0f, 1.0f};
        const Vec2 points[2] = {{80, 0}, {150, 0}};
        Shader* ramp = GetSceneShaderManager(m_Scene)->CreateLinearGradient(points,
                                                                            GradientDescription{colors, offsets, 2, nullptr, 0});
        ASSERT_NE(ramp, nullptr);
        buffer.FillRect(Rect{80, 4, 0, 70, 24}, Paint{}, ramp);
        ramp->Release();

        buffer.DrawImage(Image{image}, Rect{0, 0, 0, 4, 4}, Rect{4, 40, 0, 32, 32}, Paint{});

        Path* path = Path::Create();
        path->MoveTo(Vec2{50, 90});
        path->LineTo(Vec2{75, 45});
        path->LineTo(Vec2{100, 90});
        path->Close();
        Paint green;
        green.PaintColor = Color{1.0f, 0.1f, 0.7f, 0.3f};
        buffer.FillPath(path, green);
        path->Release();

        Paint text;
        text.PaintColor = Color{1.0f, 0.95f, 0.95f, 0.9f};
        text.TextValue = int32_t(described);
        text.TextSize = 16.0f;
        buffer.DrawTextRun("ABBA", 4, Point3{104, 60, 0}, nullptr, text);
        if (fontFile >= 0) {
            text.TextValue = fontFile;
            text.TextSize = 18.0f;
            buffer.DrawTextRun("Ag", 2, Point3{104, 88, 0}, nullptr, text);
        }
    }
};

TEST_F(GLReplayPixelTest, AFrameReplaysInAFreshProcessToItsPixels)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mirzel-replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    // The images exist before the frame, so the capture reads them back.
    const uint32_t image = Library::GetImageName().Id;
    const uint32_t atlas = Library::GetImageName().Id;
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (uint32_t i = 0; i < 16; ++i) {
        texels[i * 4 + 0] = uint8_t(20 + 14 * i);
        texels[i * 4 + 1] = uint8_t(230 - 12 * i);
        texels[i * 4 + 2] = uint8_t(i % 2 ? 200 : 60);
        texels[i * 4 + 3] = 255;
    }
    std::vector<uint8_t> coverage(16 * 8 * 4, 0);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            std::fill_n(&coverage[(y * 16 + x) * 4], 4, uint8_t(x < 8 ? 255 : 128));
    ImageDescription imageDesc;
    imageDesc.Width = imageDesc.Height = imageDesc.ContentWidth = imageDesc.ContentHeight = 4;
    imageDesc.MipLevels = 1;
    ImageDescription atlasDesc = imageDesc;
    atlasDesc.Width = atlasDesc.ContentWidth = 16;
    atlasDesc.Height = atlasDesc.ContentHeight = 8;
    CommandBuffer* images = Library::CreateBuffer(256, 0, CommandBuffer::NoOptions);
    ASSERT_NE(images, nullptr);
    images->CreateImageWithData(Image{image}, imageDesc, texels.data(), uint32_t(texels.size()), false);
    images->CreateImageWithData(Image{atlas}, atlasDesc, coverage.data(), uint32_t(coverage.size()), false);
    Execute({images});
    images->Release();

    static const std::vector<uint8_t> font = ReadFile(DejaVuSansPath);
    const int32_t fontFile = font.empty() ? -1
                                          : m_Library->GetFontManager()->CreateTypeface(
                                                MemoryStreamReader::Create(font.data(), uint32_t(font.size())),
                                                TypefaceCreation{2, 0});
    const uint32_t described = MakeDescribedTypeface(atlas);

    CommandBuffer* frame = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
    ASSERT_NE(frame, nullptr);
    RecordFrame(*frame, image, fontFile, described);
    auto* rend = static_cast<CaptureBytes*>(m_Scene->CaptureCommandBuffers(&frame, 1, 0));
    ASSERT_NE(rend, nullptr) << (Problems().empty() ? "" : Problems().front());
    WriteFile(folder / "frame.rend", rend->Data, size_t(rend->Size));
    rend->Release();
    KeptCapture buff;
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
