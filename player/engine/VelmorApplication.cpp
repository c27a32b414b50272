#include "engine/VelmorApplication.h"

#include "engine/EngineRecords.h"
#include "logging/Log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

VelmorApplication::~VelmorApplication()
{
    ReleaseEngine();
}

bool VelmorApplication::CreateViews(const ApplicationSettings& settings)
{
    if (!m_System)
        return false;
    ApplicationSettings copy = settings;
    m_Overrides.Get().OnSettings(copy);
    // Entries are added as their views are made, so that a failure part-way
    // leaves only made views for ReleaseViews.
    for (size_t i = 0; i < copy.ViewCount; ++i) {
        velmor::ViewSettings viewSettings = BuildViewSettings(copy);
        m_Overrides.Get().OnViewSettings(viewSettings);
        velmor::View* view = m_System->CreateView(viewSettings);
        if (!view) {
            LogError("Unable to create VELMOR View!");
            return false;
        }
        ViewEntry& entry = *m_Views.emplace_back(std::make_unique<ViewEntry>());
        entry.View = view;
        entry.View->SetFontFallbacks(copy.AdditionalFontFallbacks.c_str());
        m_Overrides.Get().OnViewCreated(view);
        entry.PendingListCallback = copy.ClearPendingList;

        const std::string url = copy.URLs.empty() ? std::string() : copy.URLs[std::min(i, copy.URLs.size() - 1)];
        if (url.empty()) {
            LogError("Initial URL is not set!");
            return false;
        }
        entry.View->LoadURL(url.c_str());
        if (copy.RedrawAll)
            entry.View->SetContinuousRepaint(true);
        entry.ImmediateLayout = copy.EnableImmediateLayout;
        entry.View->SetImmediateLayout(copy.EnableImmediateLayout);
    }
    m_CallbackUserData = copy.CallbackUserData;
    m_Overrides.Get().OnViewsCreated();
    return true;
}

void VelmorApplication::Update(double timeMs, bool queueForPainting)
{
    UpdateSystem(timeMs);
    for (size_t i = 0; i < m_Views.size(); ++i)
        AdvanceView(i, timeMs, queueForPainting);
}

void VelmorApplication::UpdateSystem(double timeMs)
{
    m_Overrides.Get().OnUpdate(static_cast<float>(timeMs));
    if (m_System)
        m_System->Advance(timeMs);
}

void VelmorApplication::AdvanceView(size_t index, double timeMs, bool queueForPainting)
{
    if (index >= m_Views.size()) {
        LogError("Try to Advance view with invalid ID");
        return;
    }
    ViewEntry& entry = *m_Views[index];
    if (!entry.View)
        return;
    const bool ready = IsRenderSideReady();
    if (ready != entry.ReadyStateTold) {
        entry.View->SetRenderingAvailable(ready);
        entry.ReadyStateTold = ready;
    }
    entry.LastAdvancedFrame = entry.View->Advance(timeMs);
    if (queueForPainting) {
        std::lock_guard lock(m_PaintQueueMutex);
        entry.PaintQueue.push_back(entry.LastAdvancedFrame);
    }
}

bool VelmorApplication::CreateSystemRenderer(mirzel::RendererBackend* backend)
{
    if (!m_System)
        return false;
    m_SystemRenderer = m_System->CreateSystemRenderer(velmor::SystemRendererSettings{true});
    if (!m_SystemRenderer) {
        LogError("Unable to create VELMOR System renderer!");
        return false;
    }
    m_SystemRenderer->SetBackend(backend);
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        entry->Renderer = entry->View ? m_SystemRenderer->CreateViewRenderer(entry->View, {}) : nullptr;
        if (!entry->Renderer) {
            LogError("Unable to create VELMOR View renderer!");
            DestroyViewRenderers();
            m_SystemRenderer->Destroy();
            m_SystemRenderer = nullptr;
            return false;
        }
    }
    m_RenderSideReady.store(true, std::memory_order_release);
    Log(velmor::Logging::Info, "Initialized Render Thread!");
    return true;
}

void VelmorApplication::PaintViewFrame(uint32_t viewId, uint32_t frameId)
{
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (!entry->View || !entry->Renderer || entry->View->GetId() != viewId)
            continue;
        entry->Renderer->Paint(frameId, true);
        {
            std::lock_guard lock(m_PaintedMutex);
            entry->LastPaintedFrame = frameId;
        }
        m_Painted.notify_one();
        return;
    }
}

void VelmorApplication::PaintViews()
{
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (!entry->Renderer)
            continue;
        std::lock_guard lock(m_PaintQueueMutex);
        while (!entry->PaintQueue.empty() && entry->PaintQueue.front() != entry->LastAdvancedFrame) {
            const uint32_t frameId = entry->PaintQueue.front();
            entry->PaintQueue.pop_front();
            entry->Renderer->Paint(frameId, true);
            std::lock_guard painted(m_PaintedMutex);
            entry->LastPaintedFrame = frameId;
        }
    }
}

void VelmorApplication::WaitForPaintedFrames(std::chrono::milliseconds timeout)
{
    if (!m_MultithreadedRendering)
        return;
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (entry->View)
            entry->View->FinishFrames(true, 0);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock lock(m_PaintedMutex);
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        // Only a live render side paints: without one, waiting would never end.
        while (entry->LastPaintedFrame != entry->LastAdvancedFrame && IsRenderSideReady()) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                lock.unlock();
                LogWarning("Frames still unpainted after ", timeout.count(), " ms; shutting down without them");
                return;
            }
            // The render side goes down without a signal: look again now and then.
            m_Painted.wait_for(lock, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(100)));
        }
    }
}

void VelmorApplication::ReleaseRenderResources()
{
    if (!IsRenderSideReady())
        return;
    DestroyViewRenderers();
    if (m_SystemRenderer) {
        m_SystemRenderer->ReleaseRenderingResources();
        m_SystemRenderer->Destroy();
        m_SystemRenderer = nullptr;
    }
    m_RenderSideReady.store(false, std::memory_order_release);
}

void VelmorApplication::DestroyViewRenderers()
{
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (entry->Renderer) {
            entry->Renderer->Destroy();
            entry->Renderer = nullptr;
        }
    }
}

void VelmorApplication::ReleaseViews()
{
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (entry->View)
            entry->View->Destroy();
    }
    m_Views.clear();
}
