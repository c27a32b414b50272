// The render side of the application: the render thread, its set-up and the
// tasks it runs. This first form paints the frames the engine reports and
// counts presented frames; back ends, window renderers, frame slots and
// composition join it later.
#include "application/Application.h"

#include "engine/VelmorApplication.h"
#include "logging/Log.h"

bool Application::StartRenderSide()
{
    if (!m_Multithreaded)
        return InitializeRenderingBackend();

    std::future<bool> started = m_RenderSideStarted.get_future();
    m_RenderThread = std::thread([this] { RenderThreadMain(); });
    // The main thread waits for the outcome here: a render side that failed to
    // start would otherwise leave Advance waiting for it forever.
    if (started.get())
        return true;
    m_RenderThread.join();
    LogError("Unable to initialize the Render Thread!");
    return false;
}

void Application::RenderThreadMain()
{
    const bool ready = InitializeRenderingBackend();
    m_RenderSideStarted.set_value(ready);
    if (!ready)
        return;
    m_RenderTasks.RunUntilStopped();
    m_EngineHost->ReleaseRenderResources();
}

bool Application::InitializeRenderingBackend()
{
    return m_EngineHost->CreateSystemRenderer(nullptr);
}

void Application::PaintViewFrame(uint32_t viewId, uint32_t frameId)
{
    m_EngineHost->PaintViewFrame(viewId, frameId);
}

void Application::PresentWhenFrameComplete()
{
    Present();
}

void Application::Present()
{
    {
        std::lock_guard lock(m_PresentMutex);
        m_FramesPresented.fetch_add(1);
    }
    m_PresentCondition.notify_all();
}
