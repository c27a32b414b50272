#include "application/Application.h"

#include "application/WindowTitle.h"
#include "d3d11/Dx11Backend.h"
#include "engine/VelmorApplication.h"

#include <velmor/Library.h>

#include <limits>
#include <thread>

namespace app {

namespace {

constexpr uint64_t VSyncWindowNanoseconds = 2'000'000;
constexpr uint64_t VSyncSleepNanoseconds = 1'000'000;

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

} // namespace

void Application::Run()
{
    // After Shutdown there is no engine or render side left to run frames for.
    if (m_ShutDown)
        return;
    m_Running = true;
    desktop::Message message;
    while (m_Running) {
        if (m_ShutdownRequest && m_ShutdownRequest->Requested())
            break;
        if (m_Desktop.PeekAndRemoveMessage(message)) {
            m_Desktop.TranslateAndDispatch(message);
            if (message.Id == desktop::MessageId::Quit)
                break;
        } else {
            Update();
        }
    }
    Shutdown();
}

void Application::Update()
{
    // No render thread presents after Shutdown: waiting for it would never end.
    if (m_ShutDown)
        return;
    if (m_Multithreaded) {
        // At most one frame ahead of presentation.
        std::unique_lock lock(m_PresentMutex);
        m_PresentCondition.wait(lock, [this] { return m_FramesPresented.load() + 1 >= m_FramesStarted; });
    }
    const uint64_t now = m_Desktop.MonotonicNanoseconds();
    if (m_VSync && now >= m_LastFrameTime && now - m_LastFrameTime < VSyncWindowNanoseconds)
        m_Desktop.SleepUntil(SaturatingAdd(m_Desktop.MonotonicNanoseconds(), VSyncSleepNanoseconds));

    float timeMs = 0.0f;
    if (m_FixedStepMs != 0.0f) {
        timeMs = m_AccumulatedTimeMs.load() + m_FixedStepMs;
        m_AccumulatedTimeMs.store(timeMs);
    } else {
        timeMs = static_cast<float>(now > m_StartTime ? now - m_StartTime : 0) / 1000000.0f;
    }
    Advance(timeMs);
    if (!m_Multithreaded)
        Render();
    UpdateWindowStats(now);
    ++m_FramesStarted;
    m_LastFrameTime = now;
}

void Application::Advance(float timeMs)
{
    // Shutdown took the render side down: its ready flag never comes back.
    if (m_ShutDown)
        return;
    // Initialize returns only once the render side is up, so this never waits long.
    while (!m_EngineHost->IsRenderSideReady())
        std::this_thread::yield();

    const bool timeUp = m_TimeLimitMs != 0 && timeMs >= static_cast<float>(m_TimeLimitMs);
    const bool framesUp = m_FrameLimit != 0 && m_FramesStarted >= static_cast<uint32_t>(m_FrameLimit);
    if (timeUp || framesUp || m_EngineHost->IsQuitRequested())
        m_Running = false;

    // The list is emptied through ClearPendingList, which the view listener calls.
    if (const std::vector<uint32_t> used = m_ResourceHandler.UsedImageIds(); !used.empty())
        m_EngineHost->ReportUserImagesUsed(used);

    if (m_CaptureRequested && m_FrameCapture) {
        m_CaptureActive = true;
        m_CaptureRequested = false;
        m_FrameCapture->Begin();
    }
    // Read after the start so that a capture ends with the frame it began in.
    const bool captureActive = m_CaptureActive;

    if (m_Multithreaded) {
        m_FrameSlots.Append(m_FramesStarted);
        m_EngineHost->Update(static_cast<double>(timeMs), &m_FrameSlots);
        m_FrameSlots.MarkAdvanced(m_FramesStarted);
        m_RenderTasks.Post([this] { PresentWhenFrameComplete(); });
    } else {
        m_EngineHost->Update(static_cast<double>(timeMs), nullptr);
    }

    if (captureActive) {
        m_FrameCapture->End(true);
        m_CaptureActive = false;
    }
}

void Application::Render()
{
    // Kinds that begin their frame at a paint get no paint hook on this path:
    // their frame begins before the views paint, once, as with a render thread.
    if (BeginsFrameAtPaint())
        m_Renderer->BeginFrame(m_FramesPresented.load());
    if (m_SurfacePartitioning) {
        const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (ViewTarget& target : m_ViewTargets)
            m_Renderer->ClearTexture(target.RenderTarget, transparent);
    }
    if (m_CompositorEnabled)
        m_EngineHost->PaintViews([this] { m_Compositor.Compose(); });
    else
        m_EngineHost->PaintViews();
    Present();
}

void Application::UpdateWindowStats(uint64_t nowNanoseconds)
{
    WindowStats stats;
    stats.RendererKind = m_RendererKind;
    stats.FrameNanoseconds = nowNanoseconds - m_LastFrameTime;
    // The Direct3D 11 back end's counters (all zero while it tracks nothing).
    if (m_RendererKind == 0)
        if (const auto* direct3d = dynamic_cast<const mirzel::Dx11Backend*>(m_Backend))
            stats.GpuBytes = direct3d->GpuMemory().CurrentTotal();
    if (m_EngineHost) {
        stats.MemoryBytes = static_cast<uint32_t>(m_EngineHost->MemoryTracker().LiveBytes());
        stats.AllocationCount = m_EngineHost->MemoryTracker().LiveAllocationCount();
        stats.LastFrameAllocations = m_EngineHost->LastFrameAllocationCount();
        stats.LastFrameAllocationNanoseconds = m_EngineHost->LastFrameAllocationNanoseconds();
        stats.Profiling = m_EngineHost->IsTracing();
    }
    m_Desktop.SetWindowTitle(m_Window, FormatWindowTitle(stats));
}

void Application::Shutdown()
{
    if (!m_ShutDown) {
        if (m_EngineHost)
            m_EngineHost->WaitForPaintedFrames();
        if (m_Multithreaded) {
            {
                std::lock_guard lock(m_RenderTasks.Mutex());
                m_RenderTasks.Stop();
            }
            if (m_RenderThread.joinable())
                m_RenderThread.join();
        } else if (m_EngineHost) {
            m_EngineHost->ReleaseRenderResources();
        }
        // The context comes back to this thread for the last GL objects.
        ReleaseWindowRenderer();
        if (m_EngineHost)
            m_EngineHost->Uninitialize();
        m_ResourceHandler.ClearImages();
        m_Running = false;
        m_ShutDown = true;
    }
    if (m_ComInitialized) {
        m_Desktop.UninitializeCom();
        m_ComInitialized = false;
    }
}

} // namespace app
