#include "engine/VelmorApplication.h"

#include "engine/EngineRecords.h"
#include "logging/Log.h"
#include "memory/PlatformMemory.h"
#include "memory/VirtualMemory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

VelmorApplication::~VelmorApplication()
{
    ReleaseEngine();
}

bool VelmorApplication::Initialize(const ApplicationSettings& settings)
{
    ApplicationSettings copy = settings;
    m_Overrides.Load(m_OverridesFolder, this);
    m_Overrides.Get().OnSettings(copy);
    m_Overrides.Get().OnWindowRenderer(&copy.WindowRenderer);

    if (!GlobalLogHandler())
        InstallLogHandlers(settings, m_LogHandlers);

    if (!ChooseAllocator(settings.DebugAllocator, copy.CustomAllocator))
        return false;
    m_MemoryTracker.SetWrapped(m_ChosenAllocator);
    m_MemoryTracker.SetSwitches(settings.TrackAllocations, settings.CollectCallstack);

    if (settings.UseRenderingLibrary &&
        !StartRenderingLibrary(m_MemoryTracker, GlobalLogHandler(), copy, m_RenderingLibrary)) {
        LogError("Unable to initialize Rendering Library!");
        return false;
    }

    m_UseDedicatedLayoutThread = copy.UseDedicatedLayoutThread;
    m_MultithreadedRendering = copy.MultithreadedRendering;
    m_SimulateTaskSystem = copy.SimulateTaskSystem;
    const velmor::LibraryParams params =
        BuildLibraryParams(copy, &m_MemoryTracker, &m_FileSystemWriter,
                           m_SimulateTaskSystem ? OnEngineTaskNotification : nullptr, this);
    if (m_RenderingLibrary.Library) {
        velmor::LibraryParamsWithExternalRenderingLibrary external;
        static_cast<velmor::LibraryParams&>(external) = params;
        m_Library = velmor::Library::InitializeWithRenderingLibrary(external, m_RenderingLibrary.Library);
    } else {
        m_Library = velmor::Library::Initialize(params);
    }
    if (!m_Library) {
        LogError("Unable to initialize VELMOR Library!");
        return false;
    }
    const char* version = m_Library->GetLibraryVersion();
    if (!version || std::strcmp(version, ExpectedLibraryVersion) != 0) {
        LogError("Using header files for different Velmor version than the version of the DLL!");
        return false;
    }

    m_Workers.reset();
    m_Workers = std::make_unique<WorkerThreadPool>(m_SimulateTaskSystem
                                                       ? WorkerThreadPool::Mode::SimulatedTaskSystem
                                                       : WorkerThreadPool::Mode::EngineLoops,
                                                   m_Library, m_UseDedicatedLayoutThread);

    velmor::SystemSettings systemSettings = BuildSystemSettings(copy);
    m_FileResourceHandler = copy.FileResourceHandler;
    LogWarning("Local storage is not supported yet");
    if (!copy.InternationalizationManager)
        LogWarning("Internationalization and ICU are not supported yet");

    m_Overrides.Get().OnSystemSettings(systemSettings);
    m_System = m_Library->CreateSystem(systemSettings);
    if (!m_System) {
        LogError("Unable to initialize VELMOR System!");
        return false;
    }
    m_Overrides.Get().OnSystemCreated(m_System);
    for (const char* folder : {"uiresources/fonts/", "Resources/fonts/", "fonts/"})
        m_System->AddFontFolder(folder);
    LogWarning("Font atlases are not supported yet");

    m_CallbackUserData = copy.CallbackUserData;
    m_Overrides.Get().OnInitialized();
    if (settings.ProfilePerformance) {
        m_Tracing = true;
        m_Library->SetTracing(true, "trace.json", settings.ProfileLevel);
    }
    Log(velmor::Logging::Info, "Initialized application!");
    return true;
}

bool VelmorApplication::ChooseAllocator(int32_t debugAllocator, velmor::IAllocator* customAllocator)
{
    switch (debugAllocator) {
    case 0: // none
        UseMimalloc();
        return true;
    case 1: // os
        m_ChosenAllocator = customAllocator ? customAllocator : &m_MallocAllocator;
        return true;
    case 2: // stomp
        m_ChosenAllocator = &m_StompAllocator;
        return true;
    case 3: // unique deterministic
        if (m_DeterministicAllocator.IsReserved() ||
            m_DeterministicAllocator.Reserve(m_DeterministicBase, m_DeterministicSize)) {
            m_ChosenAllocator = &m_DeterministicAllocator;
            return true;
        }
        allocator::Platform::WriteDebuggerOutput(allocator::VirtualMemory::LastErrorText());
        LogError("Cannot initialize deterministic & unique allocator. Fallback to standard allocator");
        UseMimalloc();
        return true;
    default:
        LogError("No such debug allocator");
        return false;
    }
}

void VelmorApplication::UseMimalloc()
{
    if (const allocator::MimallocFunctions* functions = allocator::Mimalloc()) {
        if (!m_MimallocAllocator)
            m_MimallocAllocator = std::make_unique<allocator::MimallocAllocator>(*functions);
        m_ChosenAllocator = m_MimallocAllocator.get();
        return;
    }
    LogWarning("The mimalloc allocator is not supported yet in this build; using the C runtime's heap");
    m_ChosenAllocator = &m_MallocAllocator;
}

void VelmorApplication::OnEngineTaskNotification(void* userData, int32_t kind, int32_t value)
{
    auto* host = static_cast<VelmorApplication*>(userData);
    if (host && host->m_Workers)
        host->m_Workers->OnNotification(kind, value);
}

void VelmorApplication::Uninitialize()
{
    ReleaseEngine();
}

void VelmorApplication::ReleaseEngine()
{
    if (IsRenderSideReady() && m_SystemRenderer) {
        LogError("Render Thread has to be uninitialized first");
        return;
    }
    if (m_Uninitialized)
        return;
    m_Uninitialized = true;
    m_Overrides.Get().OnUninitializeBegin();
    ReleaseViews();
    if (m_System) {
        m_System->Destroy();
        m_System = nullptr;
    }
    m_Workers.reset();
    if (m_Library) {
        m_Library->Uninitialize(true);
        m_Library = nullptr;
    }
    StopRenderingLibrary(m_MemoryTracker, m_RenderingLibrary);
    m_Overrides.Get().OnUninitializeEnd();
    m_Overrides.Unload();
    if (m_ChosenAllocator)
        memtrack::WriteAllocationReport(m_MemoryTracker);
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
