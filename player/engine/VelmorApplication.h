#pragma once

#include "application/ApplicationSettings.h"
#include "logging/FileSystemWriter.h"
#include "logging/LogHandlers.h"

#include <velmor/Library.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class Application;

// The engine host: owns everything that talks to the engine library. It
// starts the library and its system, creates one view per start URL, advances
// them every frame and, on the render side, creates the engine's renderers and
// paints the frames the engine reports ready.
//
// This first form starts the log handlers, the library (with its version
// check) and the system, and runs views and renderers; allocators, memory
// tracking, MirzelCore start-up, worker threads, local storage, ICU, fonts,
// listeners and the overrides plug-in join it later.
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
    // Uninitialize or the destructor.
    virtual bool Initialize(const ApplicationSettings& settings);
    // Once, after the render side is gone: views, system, then the library.
    virtual void Uninitialize();
    virtual bool CreateViews(const ApplicationSettings& settings);
    // Advances the system, then every view. `queueForPainting`: frames are
    // painted on this thread by PaintViews (no render thread).
    virtual void Update(double timeMs, bool queueForPainting);
    virtual void UpdateSystem(double timeMs);
    virtual void AdvanceView(size_t index, double timeMs, bool queueForPainting);

    void SetApplication(Application* application) { m_Application = application; }
    velmor::Library* GetLibrary() const { return m_Library; }
    size_t ViewCount() const { return m_Views.size(); }
    size_t CurrentViewIndex() const { return 0; }

    // Any thread: true while the engine's render-side objects exist.
    bool IsRenderSideReady() const { return m_RenderSideReady.load(std::memory_order_acquire); }
    // A page asked to quit ("QuitApp"); any thread.
    void OnQuitApp() { m_QuitRequested.store(true, std::memory_order_release); }
    bool IsQuitRequested() const { return m_QuitRequested.load(std::memory_order_acquire); }

    // Window-title statistics; nothing advances them yet.
    uint32_t LastFrameAllocationCount() const { return 0; }
    uint64_t LastFrameAllocationNanoseconds() const { return 0; }
    bool IsTracing() const { return false; }

    // Render thread (the main thread without one): creates the system
    // renderer and one view renderer per view, then marks the render side
    // ready. On failure nothing of the render side is left.
    bool CreateSystemRenderer(mirzel::RendererBackend* backend);
    // Render thread: paints a frame the engine reported ready for that view.
    void PaintViewFrame(uint32_t viewId, uint32_t frameId);
    // Render thread: releases the engine's render-side objects.
    void ReleaseRenderResources();
    // Without a render thread: paints the queued frames except the newest,
    // which waits for the next call.
    void PaintViews();
    // With a render thread: returns once every view's last advanced frame is
    // painted, the render side is gone, or `timeout` has passed (logged as a
    // warning; shutdown then goes on without those frames).
    void WaitForPaintedFrames(std::chrono::milliseconds timeout = PaintedFramesTimeout);
    void ReleaseViews();

private:
    struct ViewEntry {
        velmor::View* View = nullptr;
        velmor::ViewRenderer* Renderer = nullptr; // render side
        ApplicationSettings::PendingListCallback PendingListCallback = nullptr;
        std::deque<uint32_t> PaintQueue; // without a render thread; m_PaintQueueMutex
        bool ReadyStateTold = true;
        bool ImmediateLayout = false;
        uint32_t LastAdvancedFrame = 0;
        uint32_t LastPaintedFrame = 0; // m_PaintedMutex
    };

    void DestroyViewRenderers();
    // Not virtual: the destructor runs it, when a derived part is gone already.
    void ReleaseEngine();

    // Declared first: the handlers outlive everything that may log.
    LogHandlerSet m_LogHandlers;
    Application* m_Application = nullptr;
    FileSystemWriter m_FileSystemWriter;
    velmor::Library* m_Library = nullptr;
    velmor::System* m_System = nullptr;
    velmor::SystemRenderer* m_SystemRenderer = nullptr;
    std::vector<std::unique_ptr<ViewEntry>> m_Views;
    void* m_CallbackUserData = nullptr;
    bool m_MultithreadedRendering = true;
    bool m_Uninitialized = false;
    std::atomic<bool> m_RenderSideReady{false};
    std::atomic<bool> m_QuitRequested{false};
    std::mutex m_PaintQueueMutex;
    std::mutex m_PaintedMutex;
    std::condition_variable m_Painted;
};
