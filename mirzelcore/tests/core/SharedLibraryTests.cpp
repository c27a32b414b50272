// Calls every exported entry point through the shared library, the way a host
// links it: a symbol that is declared but not exported fails this link.
#include "StatsSpyCommandBuffer.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/Path.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

TEST(SharedLibrary, EveryEntryPointIsExportedAndWorksWithinTheLifetime)
{
    testing::CountingAllocator allocator;
    testing::RecordingLogHandler handler;
    testing::RecordingBackend backend;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &handler;
    // The library allocates and logs through the test's own allocator and handler; the final
    // Outstanding check requires everything returned.
    IRenderingLibrary* library = IRenderingLibrary::Initialize(params);
    ASSERT_NE(library, nullptr);
    library->AttachBackend(&backend);
    // Only the length is checked here; the in-process tests check each character.
    EXPECT_EQ(std::string(library->GetBuildHash()).size(), 64u);
    // Drops the startup messages, so the refusal check below sees only its own two lines.
    handler.Clear();

    // The surface name's id follows the image name's id. That image id later builds an Image that
    // gets a buffer, while Image{} is refused.
    const uint32_t image = Library::GetImageName().Id;
    EXPECT_EQ(Library::GetSurfaceName().Id, image + 1);
    Library::EnableDebugNames(false);

    EXPECT_EQ(Library::CreateBufferForImage(Image{}, 1024, 0, CommandBuffer::NoOptions), nullptr);
    EXPECT_EQ(Library::CreateBufferForSurface(Surface{}, 1024, 0, CommandBuffer::NoOptions), nullptr);
    EXPECT_THAT(handler.Texts(), ElementsAre("Assert failure: Couldn't obtain command buffer for invalid surface! ",
                                             "Assert failure: Couldn't obtain command buffer for invalid surface! "));
    CommandBuffer* buffer = Library::CreateBuffer(1024, 0, CommandBuffer::ScaleAware);
    ASSERT_NE(buffer, nullptr);
    const float frameTime = 16.666f;
    const float big = 1234.5f;
    StatPrintData stats[] = {
        {"Frame ", &frameTime, 1, 3}, {nullptr, &frameTime, 1, 3}, {"Flag 0", &frameTime, 0, 3}, {"Big ", &big, 1, 2}};
    BuildStatsDrawCommands(stats, 4, buffer, 0);
    // A transform, then one line per labelled statistic; the lines' text and
    // positions are checked against the records in the library's own tests.
    EXPECT_EQ(buffer->GetCommandCount(), 4u);
    buffer->Release();
    // A buffer made for a real image accepts a blur, leaving two commands in it.
    CommandBuffer* target = Library::CreateBufferForImage(Image{image}, 64, 0, CommandBuffer::NoOptions);
    ASSERT_NE(target, nullptr);
    target->ApplyBlurEffect(2.0f);
    EXPECT_EQ(target->GetCommandCount(), 2u) << "a buffer for an image may blur";
    target->Release();

    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->MoveTo({1, 2});
    path->LineTo({3, 4});
    // Release returns 0 for a path held only by its creator.
    EXPECT_EQ(path->Release(), 0u);

    // An 8x8 RGBA image, four bytes per pixel, every byte 0x80, used by both encoders.
    const std::vector<uint8_t> pixels(4 * 8 * 8, 0x80);
    const ImageEncodedResult png = Library::EncodeRGBAImageMemoryToPNG(pixels.data(), 8, 8);
    ASSERT_NE(png.Data, nullptr);
    ImageInfo info{};
    EXPECT_EQ(Library::GetImageInfo(png.Data, png.Size, info), ImageDecodeResult::Success);
    EXPECT_EQ(info.Width, 8u);
    FrameResult frame{};
    uint32_t firstFrame = 0;
    uint32_t decoded = 0;
    // decoded must report one frame; its pixels and the PNG are then freed through the library's
    // own functions, so the allocator count can return to zero.
    EXPECT_EQ(Library::DecodeImageMemory(png.Data, png.Size, 0, 1, true, info, firstFrame, decoded, &frame,
                                         PixelFormat::RGBA8),
              ImageDecodeResult::Success);
    ASSERT_EQ(decoded, 1u);
    Library::FreeDecodedImage(frame.Pixels);
    Library::FreeEncodedImage(png.Data);
    const ImageEncodedResult jpeg = Library::EncodeRGBAImageMemoryToJPEG(pixels.data(), 8, 8, 0);
    ASSERT_NE(jpeg.Data, nullptr);
    Library::FreeEncodedImage(jpeg.Data);

    // Resources are destroyed while the backend is still attached, then the library shuts down.
    library->DestroyRenderingResources();
    library->Uninitialize();
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

TEST(SharedLibrary, StatisticsReachTheHostsBufferAsTextLines)
{
    testing::CountingAllocator allocator;
    RenderingLibraryParams params;
    testing::RecordingLogHandler handler;
    params.Allocator = &allocator;
    params.LogHandler = &handler;
    IRenderingLibrary* library = IRenderingLibrary::Initialize(params);
    ASSERT_NE(library, nullptr);
    const float frameTime = 16.666f;
    const float big = 1234.5f;
    // Five records: the unlabelled one makes no line, and the record with no value pointer still
    // makes one that shows only its label.
    StatPrintData stats[] = {{"Frame ", &frameTime, 1, 3},
                             {nullptr, &frameTime, 1, 3},
                             {"Flag 0 ", &big, 0, 2},
                             {"Big ", &big, 1, 2},
                             {"No value ", nullptr, 1, 2}};
    testing::StatsSpyCommandBuffer spy;
    BuildStatsDrawCommands(stats, 5, &spy, 0);
    ASSERT_EQ(spy.Lines.size(), 4u);
    // Lines sit at x 10 and step 12 down from y 20. The texts fit three significant digits for
    // records ending in 3 and two for those ending in 2: 16.666 prints as 16.7 and 1234.5 as
    // 1.2e+03. A 0 in the third field prints the label alone.
    const float ys[] = {20.0f, 32.0f, 44.0f, 56.0f};
    const char* texts[] = {"Frame 16.7", "Flag 0 ", "Big 1.2e+03", "No value "};
    for (size_t i = 0; i < spy.Lines.size(); ++i) {
        EXPECT_EQ(spy.Lines[i].Position.X, 10.0f);
        EXPECT_EQ(spy.Lines[i].Position.Y, ys[i]);
        EXPECT_EQ(spy.Lines[i].Text, texts[i]);
        EXPECT_EQ(spy.Lines[i].TextColor.Red, 0.901f);
        EXPECT_EQ(spy.Lines[i].Size, 12.0f);
    }
    library->Uninitialize();
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

TEST(SharedLibrary, AllocatingEntryPointsRefuseOutsideTheLifetime)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Library::CreateBuffer(64, 0, CommandBuffer::NoOptions), nullptr);
    EXPECT_EQ(Path::Create(), nullptr);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, ::testing::HasSubstr("mirzel::Library::CreateBuffer called while the library is not "
                                             "initialized!"));
    EXPECT_THAT(report, ::testing::HasSubstr("mirzel::Path::Create called while the library is not initialized!"));
}

} // namespace
} // namespace mirzel
