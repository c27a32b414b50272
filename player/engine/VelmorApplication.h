#pragma once

#include "desktop/Desktop.h"
#include "engine/BaseViewListener.h"
#include "engine/RenderingLibraryStart.h"
#include "engine/WorkerThreadPool.h"
#include "gesture/GesturePolicy.h"
#include "input/CursorSet.h"
#include "input/Gamepads.h"
#include "logging/FileSystemWriter.h"
#include "logging/LogHandlers.h"
#include "memory/DeterministicAllocator.h"
#include "memory/MallocAllocator.h"
#include "memory/MemoryTracker.h"
#include "memory/MimallocAllocator.h"
#include "memory/StompAllocator.h"
#include "options/ApplicationSettings.h"
#include "overrides/OverridesPlugin.h"
#include "storage/JSONDataStorage.h"

#include <velmor/Internationalization.h>
#include <velmor/Library.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {
class Application;
class FrameSlots;
}

namespace resources {
class ResourceHandler;
}

namespace engine {

struct ViewSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// The virtual-keyboard callback of the settings and its user data.
struct VirtualKeyboard {
    app::ApplicationSettings::VirtualKeyboardCallback Callback = nullptr;
    void* UserData = nullptr;
};

// What the render side hands the engine host to make its render-side
// objects: the back end (borrowed; may be null) and, when given, one
// render-target description per view.
struct RenderSideCreation {
    mirzel::RendererBackend* Backend = nullptr;
    const std::vector<velmor::RenderTargetDescription>* Targets = nullptr;
    bool Enabled = true;
};

// The engine host: owns everything that talks to the engine library. It
// loads the overrides plug-in, sets logging up, picks the allocator the engine
// allocates through (wrapped in the memory tracker), starts MirzelCore when
// asked, then the engine library (with its version check), its worker threads
// and its system; it creates one view per start URL, advances them every
// frame and, on the render side, creates the engine's renderers and paints
// the frames the engine reports ready. Uninitialize stops all of it in the
// reverse order and writes the allocation report.
//
// Internationalization, font atlases, listeners and cursors join it with the
// engine services.
//
// Main thread only, except where a function says render thread.
class VelmorApplication {
public:
    // The engine version this host is built for.
    static constexpr const char* ExpectedLibraryVersion = "1.65.2.1";

    // How long Shutdown waits for the render thread to paint the last frames.
    static constexpr std::chrono::milliseconds PaintedFramesTimeout{5000};

    VelmorApplication() = default;
    // Releases what this class made (as Uninitialize does); a derived host
    // releases its own part in its own destructor.
    virtual ~VelmorApplication();
    VelmorApplication(const VelmorApplication&) = delete;
    VelmorApplication& operator=(const VelmorApplication&) = delete;

    // Every failure is logged and returns false; what was made is released by
    // Uninitialize or the destructor. The log set-up, the debug allocator, the
    // tracker switches, the rendering-library switch and start-up tracing
    // read `settings`; everything else reads the copy the overrides plug-in
    // may change.
    virtual bool Initialize(const app::ApplicationSettings& settings);
    // Once, after the render side is gone (refused, and logged, before):
    // views, system, workers, the library, MirzelCore, the plug-in, then the
    // allocation report.
    virtual void Uninitialize();
    bool IsUninitialized() const { return m_Uninitialized; }
    // The listeners come from the settings' view-listener factory when it
    // holds one; a derived host may release that factory (the settings own it).
    virtual bool CreateViews(app::ApplicationSettings& settings);
    // Advances the system, then every view. With a render thread each
    // advanced view gets an entry in the newest of `frameSlots` (when
    // given); without one its frame is queued for PaintViews.
    virtual void Update(double timeMs, app::FrameSlots* frameSlots);
    virtual void UpdateSystem(double timeMs);
    virtual void AdvanceView(size_t index, double timeMs, app::FrameSlots* frameSlots);

    void SetApplication(app::Application* application) { m_Application = application; }
    // The window the views show in, for cursors and the clipboard, and the
    // file resource handler custom cursors are read through. Loads the
    // system cursors.
    void SetDesktop(desktop::Desktop* desktop, desktop::WindowHandle window, resources::ResourceHandler* files);
    desktop::Desktop* GetDesktop() const { return m_Desktop; }
    desktop::WindowHandle Window() const { return m_Window; }
    const input::CursorSet& Cursors() const { return m_Cursors; }
    // A page asked for another cursor (engine cursor number, custom image URL).
    void ChangeCursor(int32_t number, const char* url);

    // The engine's task notification callback (user data: the engine host),
    // installed when the settings simulate the task system; any thread.
    static void OnEngineTaskNotification(void* userData, int32_t kind, int32_t value);

    // Before Initialize: where the overrides plug-in is looked for (empty,
    // the default: the program's folder), and the range the unique
    // deterministic allocator reserves.
    void SetOverridesFolder(const std::string& folder) { m_OverridesFolder = folder; }
    void SetDeterministicRange(void* base, uint64_t size)
    {
        m_DeterministicBase = base;
        m_DeterministicSize = size;
    }
    // The range hosts made from now on start with (base null: anywhere); set
    // on the main thread while no host is being made. Tests take a small one:
    // randomized starts draw the unique allocator, and the real 64 TiB costs
    // wine a byte of bookkeeping per page, 16 GiB resident.
    struct DeterministicRange {
        void* Base;
        uint64_t Size;
    };
    static void SetDefaultDeterministicRangeForTesting(DeterministicRange range);
    static DeterministicRange DefaultDeterministicRange();

    VelmorOverrides& Overrides() { return m_Overrides.Get(); }
    const OverridesPlugin& OverridesModule() const { return m_Overrides; }
    memtrack::MemoryTracker& MemoryTracker() { return m_MemoryTracker; }
    // The allocator the tracker wraps; null before Initialize chose one.
    velmor::IAllocator* ChosenAllocator() const { return m_ChosenAllocator; }
    const WorkerThreadPool* Workers() const { return m_Workers.get(); }
    mirzel::IRenderingLibrary* RenderingLibrary() const { return m_RenderingLibrary.Library; }
    velmor::Library* GetLibrary() const { return m_Library; }
    velmor::System* GetSystem() const { return m_System; }

protected:
    velmor::System* SystemForFonts() const { return m_System; }

public:
    size_t ViewCount() const { return m_Views.size(); }
    size_t CurrentViewIndex() const { return m_CurrentView; }
    velmor::View* ViewAt(size_t index) const { return index < m_Views.size() ? m_Views[index]->View : nullptr; }
    BaseViewListener* ListenerAt(size_t index) const
    {
        return index < m_Views.size() ? m_Views[index]->Listener.get() : nullptr;
    }
    // The views are about to be made again: the listener of view `index`
    // leaves its entry, to become the next views' listener factory.
    std::unique_ptr<BaseViewListener> TakeListener(size_t index);
    // View::Resize, remembered for the page's viewport questions.
    void ResizeView(size_t index, uint32_t width, uint32_t height);
    ViewSize SizeOfView(velmor::View* view) const;
    // The settings' pending-list callback of the view's entry, when it has one.
    void RunPendingListCallback(velmor::View* view);
    VirtualKeyboard GetVirtualKeyboard() const { return m_VirtualKeyboard; }
    const GesturePolicy& Gestures() const { return m_Gestures; }
    // F6: the next view becomes the current one.
    void NextView()
    {
        if (!m_Views.empty())
            m_CurrentView = (m_CurrentView + 1) % m_Views.size();
    }
    // F4: continuous repaint until the current view's next advance.
    void RepaintCurrentViewOnce();

    // One batch of touches to the current view; more than 10 are refused.
    void SendTouchEvents(const velmor::TouchEventData* events, uint32_t count);
    // Ctrl+F11: tracing on into "velmor_trace_<n>.json" (n from 0), or off.
    void ToggleTracing(int32_t mode);
    // Shift+F2: "cache_and_memory_stats.log" in the working folder.
    void WriteCacheAndMemoryStats();
    // The gamepad code looks for devices again.
    void SetDeviceChanged() { m_Gamepads.SetDeviceChanged(); }
    void ReportUserImagesUsed(const std::vector<uint32_t>& ids)
    {
        if (m_System)
            m_System->UserImagesUsed(ids.data(), static_cast<uint32_t>(ids.size()));
    }
    void ClearSystemCaches()
    {
        if (m_System)
            m_System->ClearCaches();
    }
    bool DeviceChanged() const { return m_Gamepads.DeviceChanged(); }

    // Any thread: true while the engine's render-side objects exist.
    bool IsRenderSideReady() const { return m_RenderSideReady.load(std::memory_order_acquire); }
    // A page asked to quit ("QuitApp"); any thread.
    void OnQuitApp() { m_QuitRequested.store(true, std::memory_order_release); }
    bool IsQuitRequested() const { return m_QuitRequested.load(std::memory_order_acquire); }

    // Window-title statistics; nothing advances them yet.
    uint32_t LastFrameAllocationCount() const { return 0; }
    uint64_t LastFrameAllocationNanoseconds() const { return 0; }
    bool IsTracing() const { return m_Tracing; }

    // Render thread (the main thread without one): creates the system
    // renderer and one view renderer per view, then marks the render side
    // ready. On failure nothing of the render side is left.
    bool CreateSystemRenderer(const RenderSideCreation& creation);
    // Render thread: one view renderer per view, with the render targets
    // when given. False (logged) when one cannot be made.
    bool CreateViewRenderers(const RenderSideCreation& creation);
    // Render thread: destroys every view renderer.
    void DestroyViewRenderers();
    // Render thread: the view renderer of view `index` paints into `target`.
    void SetViewRenderTarget(size_t index, const velmor::RenderTargetDescription& target);
    // Render thread: the resource drop of the developer keys.
    void ReleaseCurrentViewResources();
    // Render thread: paints a frame the engine reported ready for that view;
    // false when no view with a view renderer has that id.
    bool PaintViewFrame(uint32_t viewId, uint32_t frameId);
    // Render thread: releases the engine's render-side objects.
    void ReleaseRenderResources();
    // Render thread: keeps the background image's native handle record (owned
    // by the application) and hands it to every view, in order.
    void RegisterUserBackground(void* nativeHandle, const velmor::UserBackgroundDescription& description);
    void* UserBackgroundHandle() const { return m_UserBackgroundHandle; }
    // Without a render thread: paints the queued frames except the newest,
    // which waits for the next call. `afterPaint` (when set) runs after each paint.
    void PaintViews(const std::function<void()>& afterPaint = {});
    // With a render thread: returns once every view's last advanced frame is
    // painted, the render side is gone, or `timeout` has passed (logged as a
    // warning; shutdown then goes on without those frames).
    void WaitForPaintedFrames(std::chrono::milliseconds timeout = PaintedFramesTimeout);
    void ReleaseViews();

protected:
    // The listener of a view when the settings bring no factory.
    virtual std::unique_ptr<BaseViewListener> CreateViewListener();

private:
    struct ViewEntry {
        std::unique_ptr<BaseViewListener> Listener; // released after the view
        velmor::View* View = nullptr;
        velmor::ViewRenderer* Renderer = nullptr; // render side
        app::ApplicationSettings::PendingListCallback PendingListCallback = nullptr;
        std::deque<uint32_t> PaintQueue; // without a render thread; m_PaintQueueMutex
        bool ReadyStateTold = true;
        bool ImmediateLayout = false;
        bool RepaintOnce = false;
        ViewSize Size;
        uint32_t LastAdvancedFrame = 0;
        uint32_t LastPaintedFrame = 0; // m_PaintedMutex
    };

    int64_t GestureNanoseconds() const;
    std::unique_ptr<BaseViewListener> MakeListener(const app::ApplicationSettings& settings);
    // Not virtual: the destructor runs it, when a derived part is gone already.
    void ReleaseEngine();
    // Stops and frees the worker pool; the engine's notifications no longer reach it.
    void ReleaseWorkers();
    bool ChooseAllocator(int32_t debugAllocator, velmor::IAllocator* customAllocator);
    void UseMimalloc();

    // Declared first: the handlers outlive everything that may log.
    LogHandlerSet m_LogHandlers;
    // Then the allocators, which outlive every engine, MirzelCore and plug-in block.
    allocator::MallocAllocator m_MallocAllocator;
    std::unique_ptr<allocator::MimallocAllocator> m_MimallocAllocator;
    allocator::StompAllocator m_StompAllocator;
    allocator::DeterministicAllocator m_DeterministicAllocator;
    void* m_DeterministicBase = DefaultDeterministicRange().Base;
    uint64_t m_DeterministicSize = DefaultDeterministicRange().Size;
    velmor::IAllocator* m_ChosenAllocator = nullptr;
    memtrack::MemoryTracker m_MemoryTracker;
    OverridesPlugin m_Overrides;
    std::string m_OverridesFolder;
    StartedRenderingLibrary m_RenderingLibrary;
    std::unique_ptr<WorkerThreadPool> m_Workers;
    // The pool the engine's task notifications reach, from any thread: set
    // once the pool is made, cleared before it is stopped.
    std::atomic<WorkerThreadPool*> m_NotifiedWorkers{nullptr};
    app::Application* m_Application = nullptr;
    desktop::Desktop* m_Desktop = nullptr;
    desktop::WindowHandle m_Window = nullptr;
    resources::ResourceHandler* m_CursorFiles = nullptr;
    input::CursorSet m_Cursors;
    size_t m_CurrentView = 0;
    GesturePolicy m_Gestures{[this] { return GestureNanoseconds(); }};
    VirtualKeyboard m_VirtualKeyboard;
    FileSystemWriter m_FileSystemWriter;
    // Written to its file when the engine host is destroyed, after the engine.
    std::unique_ptr<velmor::datastorage::JSONDataStorage> m_DataStorage;
    // Made at start-up unless the settings bring one; released after the engine.
    std::unique_ptr<velmor::IInternationalizationManager> m_Internationalization;
    velmor::Library* m_Library = nullptr;
    velmor::System* m_System = nullptr;
    velmor::SystemRenderer* m_SystemRenderer = nullptr;
    std::vector<std::unique_ptr<ViewEntry>> m_Views;
    void* m_CallbackUserData = nullptr;
    bool m_MultithreadedRendering = true;
    bool m_UseDedicatedLayoutThread = true;
    bool m_SimulateTaskSystem = false;
    bool m_Tracing = false;
    uint32_t m_TraceFileCounter = 0;
    input::GamepadPoller m_Gamepads;
    velmor::IAsyncResourceHandler* m_FileResourceHandler = nullptr;
    void* m_UserBackgroundHandle = nullptr;
    bool m_Uninitialized = false;
    std::atomic<bool> m_RenderSideReady{false};
    std::atomic<bool> m_QuitRequested{false};
    std::mutex m_PaintQueueMutex;
    std::mutex m_PaintedMutex;
    std::condition_variable m_Painted;
};

} // namespace engine
