#include "SceneTestSupport.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mirzel {
namespace {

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

} // namespace
} // namespace mirzel
