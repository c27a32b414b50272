/*
 * Implements the engine host's view lifetime, per-frame advance and render-side painting. Views
 * are made from a settings copy the overrides plug-in may change, each held in a ViewEntry with
 * its listener, size and pending-list callback. Update advances the system, then every view, and
 * records LastAdvancedFrame. With a render thread, the frame slots and PaintViewFrame paint;
 * otherwise frames queue under m_PaintQueueMutex for PaintViews. LastPaintedFrame, kept under
 * m_PaintedMutex and signalled through m_Painted, lets WaitForPaintedFrames block until painting
 * catches up. m_RenderSideReady is set by CreateSystemRenderer and cleared by
 * ReleaseRenderResources.
 */
#include "engine/VelmorApplication.h"

#include "engine/EngineRecords.h"
#include "engine/FrameSlots.h"
#include "engine/WindowsViewListener.h"
#include "logging/Log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace engine {

VelmorApplication::~VelmorApplication()
{
    // ReleaseEngine runs first, so the data storage is reset, and written, only after the engine
    // is gone.
    ReleaseEngine();
    m_DataStorage.reset();
}

bool VelmorApplication::CreateViews(app::ApplicationSettings& settings)
{
    // Without a system, nothing is added to m_Views.
    if (!m_System)
        return false;
    // The caller's settings stay untouched. OnSettings changes only this copy, and every view
    // below reads it.
    app::ApplicationSettings copy = settings;
    m_Overrides.Get().OnSettings(copy);
    // Known before the first page binds (at its first load, below).
    m_VirtualKeyboard = {copy.ShowVirtualKeyboard, copy.CallbackUserData};
    m_CallbackUserData = copy.CallbackUserData;
    // Entries are added as their views are made, so that a failure part-way
    // leaves only made views for ReleaseViews.
    for (size_t i = 0; i < copy.ViewCount; ++i) {
        // A fresh listener for each view: either a clone of the settings' factory or
        // CreateViewListener.
        std::unique_ptr<BaseViewListener> listener = MakeListener(copy);
        listener->SetHost(this);
        velmor::ViewSettings viewSettings = BuildViewSettings(copy);
        // The view gets only a raw pointer. If the view cannot be made, the return drops the
        // unique_ptr and the listener is freed with it.
        viewSettings.Listener = listener.get();
        m_Overrides.Get().OnViewSettings(viewSettings);
        velmor::View* view = m_System->CreateView(viewSettings);
        if (!view) {
            LogError("Unable to create VELMOR View!");
            return false;
        }
        ViewEntry& entry = *m_Views.emplace_back(std::make_unique<ViewEntry>());
        entry.Listener = std::move(listener);
        entry.View = view;
        entry.Size = {copy.Width, copy.Height};
        // The font fallbacks are set before the plug-in's OnViewCreated and before the listener
        // learns its view.
        entry.View->SetFontFallbacks(copy.AdditionalFontFallbacks.c_str());
        m_Overrides.Get().OnViewCreated(view);
        entry.Listener->SetView(view);
        entry.PendingListCallback = copy.ClearPendingList;

        // A view past the last URL reuses the last one. With 3 views and 2 URLs, views 0 and 1 get
        // URLs[0] and URLs[1], and view 2 gets URLs[min(2, 1)], that is URLs[1].
        const std::string url = copy.URLs.empty() ? std::string() : copy.URLs[std::min(i, copy.URLs.size() - 1)];
        // An empty URL list and an empty entry both fail, after the view was already added to
        // m_Views.
        if (url.empty()) {
            LogError("Initial URL is not set!");
            return false;
        }
        entry.View->LoadURL(url.c_str());
        // RedrawAll only switches continuous repaint on; without it the view's own default stands.
        if (copy.RedrawAll)
            entry.View->SetContinuousRepaint(true);
        entry.ImmediateLayout = copy.EnableImmediateLayout;
        entry.View->SetImmediateLayout(copy.EnableImmediateLayout);
    }
    // An index left from an earlier, larger set of views falls back to 0. With no views it is 0
    // and the gestures get a null view.
    if (m_CurrentView >= m_Views.size())
        m_CurrentView = 0;
    m_Gestures.Initialize(ViewAt(m_CurrentView));
    m_Overrides.Get().OnViewsCreated();
    return true;
}

std::unique_ptr<BaseViewListener> VelmorApplication::CreateViewListener()
{
    return std::make_unique<BaseViewListener>();
}

std::unique_ptr<BaseViewListener> VelmorApplication::TakeListener(size_t index)
{
    // The entry stays, with a null listener. An index past the end gives null.
    return index < m_Views.size() ? std::move(m_Views[index]->Listener) : nullptr;
}

std::unique_ptr<BaseViewListener> VelmorApplication::MakeListener(const app::ApplicationSettings& settings)
{
    // The factory itself stays owned by the settings; each view gets its own clone.
    if (settings.ViewListenerFactory)
        return std::unique_ptr<BaseViewListener>(settings.ViewListenerFactory->Clone());
    return CreateViewListener();
}

void VelmorApplication::ResizeView(size_t index, uint32_t width, uint32_t height)
{
    // An unknown index or an entry without a view is ignored, and its Size is left as it was.
    if (index >= m_Views.size() || !m_Views[index]->View)
        return;
    m_Views[index]->Size = {width, height};
    m_Views[index]->View->Resize(width, height);
}

ViewSize VelmorApplication::SizeOfView(velmor::View* view) const
{
    // A linear search by pointer; an unknown view gives 0 by 0.
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (entry->View == view)
            return entry->Size;
    }
    return {};
}

void VelmorApplication::RunPendingListCallback(velmor::View* view)
{
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        // There is no break, so every entry holding that view runs its callback with the shared
        // user data.
        if (entry->View == view && entry->PendingListCallback)
            entry->PendingListCallback(m_CallbackUserData);
    }
}

int64_t VelmorApplication::GestureNanoseconds() const
{
    // The desktop's monotonic clock when a desktop is set, steady_clock otherwise.
    if (m_Desktop)
        return static_cast<int64_t>(m_Desktop->MonotonicNanoseconds());
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void VelmorApplication::RepaintCurrentViewOnce()
{
    if (m_CurrentView >= m_Views.size() || !m_Views[m_CurrentView]->View)
        return;
    // AdvanceView turns continuous repaint off again right after this view's next Advance.
    m_Views[m_CurrentView]->View->SetContinuousRepaint(true);
    m_Views[m_CurrentView]->RepaintOnce = true;
}

void VelmorApplication::SetDesktop(desktop::Desktop* desktop, desktop::WindowHandle window,
                                   resources::ResourceHandler* files)
{
    m_Desktop = desktop;
    m_Window = window;
    m_CursorFiles = files;
    if (m_Desktop)
        m_Cursors.Load(*m_Desktop);
}

void VelmorApplication::ChangeCursor(int32_t number, const char* url)
{
    if (m_Desktop)
        input::ChangeCursor(m_Cursors, *m_Desktop, m_Window, m_CursorFiles, number, url);
}

void VelmorApplication::Update(double timeMs, app::FrameSlots* frameSlots)
{
    UpdateSystem(timeMs);
    for (size_t i = 0; i < m_Views.size(); ++i)
        AdvanceView(i, timeMs, frameSlots);
}

void VelmorApplication::UpdateSystem(double timeMs)
{
    m_Overrides.Get().OnUpdate(static_cast<float>(timeMs));
    // Gamepads are polled before the system advances, and the cursor is updated after it.
    if (m_System && m_Desktop)
        input::PollGamepads(m_Gamepads, *m_Desktop, *m_System);
    if (m_System)
        m_System->Advance(timeMs);
    if (m_Desktop)
        input::UpdateCursor(*m_Desktop, m_Window, m_Cursors);
}

void VelmorApplication::AdvanceView(size_t index, double timeMs, app::FrameSlots* frameSlots)
{
    if (index >= m_Views.size()) {
        LogError("Try to Advance view with invalid ID");
        return;
    }
    ViewEntry& entry = *m_Views[index];
    if (!entry.View)
        return;
    // A view is told only when readiness changes. ReadyStateTold starts true, so a view advanced
    // before the render side exists is told false once.
    const bool ready = IsRenderSideReady();
    if (ready != entry.ReadyStateTold) {
        entry.View->SetRenderingAvailable(ready);
        entry.ReadyStateTold = ready;
    }
    // The entry is added before Advance, into the newest slot the caller appended. Nothing is
    // added without a render thread.
    if (frameSlots && m_MultithreadedRendering)
        frameSlots->AddEntry(entry.View->GetId());
    entry.LastAdvancedFrame = entry.View->Advance(timeMs);
    // This ends the one-frame repaint asked for by RepaintCurrentViewOnce.
    if (entry.RepaintOnce) {
        entry.View->SetContinuousRepaint(false);
        entry.RepaintOnce = false;
    }
    // The frame id queues under m_PaintQueueMutex, the lock PaintViews holds while it drains the
    // queue.
    if (!m_MultithreadedRendering) {
        std::lock_guard lock(m_PaintQueueMutex);
        entry.PaintQueue.push_back(entry.LastAdvancedFrame);
    }
}

bool VelmorApplication::CreateSystemRenderer(const RenderSideCreation& creation)
{
    if (!m_System)
        return false;
    const velmor::SystemRendererSettings settings{creation.Enabled};
    // MirzelCore's variant is used whenever the rendering library was started.
    m_SystemRenderer = m_RenderingLibrary.Library ? m_System->CreateSystemRendererWithRenderingLibrary(settings)
                                                   : m_System->CreateSystemRenderer(settings);
    if (!m_SystemRenderer) {
        LogError("Unable to create VELMOR System renderer!");
        return false;
    }
    // MirzelCore takes a missing back end for a broken host: only stand-in
    // window renderers make none.
    if (m_RenderingLibrary.Library) {
        // With MirzelCore, a null back end is simply not attached. Without it, SetBackend is
        // called even with null.
        if (creation.Backend)
            m_RenderingLibrary.Library->AttachBackend(creation.Backend);
    } else
        m_SystemRenderer->SetBackend(creation.Backend);
    // The renderers already made are destroyed before the system renderer they came from.
    if (!CreateViewRenderers(creation)) {
        // Nothing of a half-made render side stays behind.
        DestroyViewRenderers();
        m_SystemRenderer->Destroy();
        m_SystemRenderer = nullptr;
        return false;
    }
    // Set only once every view renderer exists. The release store means a thread that reads true
    // through IsRenderSideReady also sees those renderers.
    m_RenderSideReady.store(true, std::memory_order_release);
    Log(velmor::Logging::Info, "Initialized Render Thread!");
    return true;
}

bool VelmorApplication::CreateViewRenderers(const RenderSideCreation& creation)
{
    if (!m_SystemRenderer)
        return false;
    for (size_t i = 0; i < m_Views.size(); ++i) {
        ViewEntry& entry = *m_Views[i];
        // An entry without a view gets no renderer, and that fails the whole creation.
        entry.Renderer = entry.View ? m_SystemRenderer->CreateViewRenderer(entry.View, {}) : nullptr;
        if (!entry.Renderer) {
            LogError("Unable to create VELMOR View renderer!");
            return false;
        }
        // With fewer targets than views, the later views get no target here. Each target is set
        // with its own native handle.
        if (creation.Targets && i < creation.Targets->size())
            entry.Renderer->SetRenderTarget((*creation.Targets)[i].NativeHandle, 0, (*creation.Targets)[i]);
    }
    return true;
}

void VelmorApplication::SetViewRenderTarget(size_t index, const velmor::RenderTargetDescription& target)
{
    // An unknown index or an entry without a renderer is ignored.
    if (index < m_Views.size() && m_Views[index]->Renderer)
        m_Views[index]->Renderer->SetRenderTarget(target.NativeHandle, 0, target);
}

void VelmorApplication::ReleaseCurrentViewResources()
{
    // Only the current view's renderer is dropped, then the system renderer's shared resources.
    const size_t current = CurrentViewIndex();
    if (current < m_Views.size() && m_Views[current]->Renderer)
        m_Views[current]->Renderer->ReleaseRenderingResources();
    if (m_SystemRenderer)
        m_SystemRenderer->ReleaseRenderingResources();
}

bool VelmorApplication::PaintViewFrame(uint32_t viewId, uint32_t frameId)
{
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        // Views are matched by engine view id, not by index, and only the first match with a
        // renderer is painted.
        if (!entry->View || !entry->Renderer || entry->View->GetId() != viewId)
            continue;
        // Paint runs outside m_PaintedMutex; only the LastPaintedFrame write holds it, and then
        // the waiter is woken.
        entry->Renderer->Paint(frameId, true);
        {
            std::lock_guard lock(m_PaintedMutex);
            entry->LastPaintedFrame = frameId;
        }
        m_Painted.notify_one();
        return true;
    }
    return false;
}

void VelmorApplication::PaintViews(const std::function<void()>& afterPaint)
{
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (!entry->Renderer)
            continue;
        // The lock is held for each view across its whole drain, paints included.
        std::lock_guard lock(m_PaintQueueMutex);
        // The drain stops at the newest advanced frame. With a queue of 4, 5, 6 and
        // LastAdvancedFrame 6, frames 4 and 5 are painted and 6 stays for the next call.
        while (!entry->PaintQueue.empty() && entry->PaintQueue.front() != entry->LastAdvancedFrame) {
            const uint32_t frameId = entry->PaintQueue.front();
            entry->PaintQueue.pop_front();
            entry->Renderer->Paint(frameId, true);
            {
                std::lock_guard painted(m_PaintedMutex);
                entry->LastPaintedFrame = frameId;
            }
            if (afterPaint)
                afterPaint();
        }
    }
}

void VelmorApplication::WaitForPaintedFrames(std::chrono::milliseconds timeout)
{
    if (!m_MultithreadedRendering)
        return;
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        // Each view first finishes its frames, before the deadline is taken.
        if (entry->View)
            entry->View->FinishFrames(true, 0);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    // One lock covers all views. wait_for releases it, so PaintViewFrame can write
    // LastPaintedFrame and notify.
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

void VelmorApplication::RegisterUserBackground(void* nativeHandle,
                                               const velmor::UserBackgroundDescription& description)
{
    // The handle is kept for UserBackgroundHandle and handed to every view that exists now.
    m_UserBackgroundHandle = nativeHandle;
    for (const std::unique_ptr<ViewEntry>& entry : m_Views) {
        if (entry->View)
            entry->View->RegisterUserBackground(nativeHandle, description);
    }
}

void VelmorApplication::ReleaseRenderResources()
{
    // Returns at once unless the render side was fully created; a failed CreateSystemRenderer has
    // already cleaned up after itself.
    if (!IsRenderSideReady())
        return;
    // The view renderers go before the system renderer they were made from.
    DestroyViewRenderers();
    if (m_SystemRenderer) {
        // With MirzelCore, its own DestroyRenderingResources replaces the system renderer's
        // release.
        if (m_RenderingLibrary.Library)
            m_RenderingLibrary.Library->DestroyRenderingResources();
        else
            m_SystemRenderer->ReleaseRenderingResources();
        m_SystemRenderer->Destroy();
        m_SystemRenderer = nullptr;
    }
    // Cleared last. WaitForPaintedFrames sees it on its next look, at most 100 ms later, and stops
    // waiting.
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
        // The views are destroyed before clear() drops the entries, so each listener outlives its
        // view.
        if (entry->View)
            entry->View->Destroy();
    }
    m_Views.clear();
}

} // namespace engine
