#include "SceneTestSupport.h"

#include "backend/PaintKinds.h"
#include "stream/BackendCommandHeader.h"
#include "stream/BackendCommandTypes.h"
#include "text/GlyphDrawer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mirzel {
namespace {

using testing::RecordingBackend;
using testing::SceneTest;

// Frames recorded and processed on a worker while the render thread executes
// them, two at most in flight, as a host with a render thread runs a view.
class SceneThreadingTest : public SceneTest {
protected:
    static constexpr uint32_t Frames = 1000;

    void Worker()
    {
        uint8_t pixels[64] = {};
        for (uint32_t frame = 0; frame < Frames; ++frame) {
            CommandBufferImpl* buffer = NewCommandBuffer(256, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, -1);
            ImageDescription desc;
            desc.Width = desc.Height = desc.ContentWidth = desc.ContentHeight = 4;
            desc.MipLevels = 1;
            const Image image{1 + frame % 3};
            if (frame < 3)
                buffer->CreateImage(image, desc);
            buffer->UpdateImage(image, pixels, sizeof(pixels), true);
            buffer->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
            CommandBuffer* child = buffer->CreateSubBuffer(64, SublayerDesc{}, false);
            child->DrawImage(image, Rect{0, 0, 0, 4, 4}, Rect{1, 1, 0, 4, 4}, Paint{});
            child->EndSublayer(Matrix4{});
            buffer->SetImageDebugName(image, "frame image");
            CommandBuffer* given = buffer;
            FrameStatistics statistics{};
            SceneBackendBuffers* result = m_Scene->ProcessBuffers(&given, 1, &statistics);
            // The frame's image updates point into the buffer's pixel blocks:
            // it lives until the frame has been executed.
            std::unique_lock lock(m_Mutex);
            m_Changed.wait(lock, [&] { return m_Queue.size() < 2; });
            m_Queue.push_back({result, buffer});
            m_Changed.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    struct ProcessedFrame {
        SceneBackendBuffers* Result;
        CommandBufferImpl* Buffer;
    };
    std::deque<ProcessedFrame> m_Queue;
};

TEST_F(SceneThreadingTest, FramesProcessedOnAWorkerAreExecutedOnTheRenderThread)
{
    std::thread worker([this] { Worker(); });
    uint32_t executed = 0;
    while (executed < Frames) {
        SceneBackendBuffers* frame = nullptr;
        CommandBufferImpl* buffer = nullptr;
        {
            std::unique_lock lock(m_Mutex);
            m_Changed.wait(lock, [&] { return !m_Queue.empty(); });
            frame = m_Queue.front().Result;
            buffer = m_Queue.front().Buffer;
            m_Queue.pop_front();
            m_Changed.notify_all();
        }
        // No early return: the worker must still be joined.
        EXPECT_NE(frame, nullptr);
        if (frame) {
            FrameStatistics statistics{};
            m_Scene->ExecuteBackendBuffers(frame, &statistics);
            frame->Release();
        }
        buffer->Release();
        ++executed;
    }
    worker.join();
    EXPECT_EQ(CountLogged("This method has to be called on the render thread!"), 0u);
    EXPECT_EQ(CountLogged("The mutex should be locked!"), 0u);
}

// Text whose glyphs are distance fields drawn on the GPU, processed on a
// worker: the glyph drawer records the fields there, taking the library mutex
// inside its rendering-data mutex.
using TextThreadingTest = SceneTest;

// Tearing the GPU resources down on the render thread takes the rendering-data
// and library mutexes in the recording's order, or a host doing so while a
// view thread processes text can deadlock. ThreadSanitizer reports an
// inverted order even when the two never run at once.
TEST_F(TextThreadingTest, DestroyingRenderingResourcesAfterGpuDistanceFieldsKeepsTheLockOrder)
{
    constexpr uint32_t AlwaysDistanceFields = 1;
    const int32_t id = LoadDejaVu(AlwaysDistanceFields);
    ASSERT_GE(id, 0);
    CommandBufferImpl* buffer = Make();
    Paint paint;
    paint.Kind = PaintKindSourceOver;
    paint.PaintColor = Color{1, 0, 0, 0};
    paint.TextSize = 48;
    paint.TextValue = id;
    buffer->DrawTextRun("Mended", 6, Point3{10, 60, 0}, nullptr, paint);
    SceneBackendBuffers* frame = nullptr;
    std::thread worker([&] { frame = Process({buffer}); });
    worker.join();
    ASSERT_NE(frame, nullptr);
    GlyphDrawer* drawer = m_Library->GetGlyphDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_NE(drawer->DepthStencilId(), InvalidBackendId) << "no distance field was recorded";
    FrameStatistics statistics{};
    m_Scene->ExecuteBackendBuffers(frame, &statistics);
    frame->Release();

    m_Backend.ResourceSubmissions.clear();
    m_Library->DestroyRenderingResources();
    EXPECT_EQ(drawer->DepthStencilId(), InvalidBackendId);
    EXPECT_FALSE(drawer->Initialized());
    // The drawer's constant buffers go with the library's teardown.
    ASSERT_FALSE(m_Backend.ResourceSubmissions.empty());
    const RecordingBackend::ResourceSubmission& teardown = m_Backend.ResourceSubmissions.back();
    EXPECT_EQ(teardown.Phase, 2u);
    ASSERT_EQ(teardown.Views.size(), 1u);
    EXPECT_NE(std::count_if(teardown.Views[0].Headers.begin(), teardown.Views[0].Headers.end(),
                            [](uint64_t header) { return CommandHeaderType(header) == BRC_DestroyConstantBuffer; }),
              0);
    EXPECT_EQ(CountLogged("The mutex should be locked!"), 0u);
}

} // namespace
} // namespace mirzel
