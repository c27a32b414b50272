#pragma once

#include "EngineLog.h"
#include "EngineMemory.h"
#include "FrameReadyDeliverer.h"
#include "RenderingLink.h"
#include "StartPageRequest.h"

#include <velmor/Library.h>
#include <velmor/StandIn.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmor::standin {

class SystemImpl;

class FrameCaptureImpl final : public FrameCapture {
public:
    void Begin() override;
    void End(bool save) override;

private:
    bool m_Active = false;
};

class ViewCaptureSwitchImpl final : public ViewCaptureSwitch {
public:
    void Begin() override {}
    void End(bool) override {}
    void SetViewValue(View* view, uint32_t value) override;
};

class LibraryImpl final : public Library {
public:
    LibraryImpl(const LibraryParams& params, bool deliverFromEngineThread);
    ~LibraryImpl();

    // Connects the library to the rendering library: the host's, or null for
    // one of its own. False when its own does not start.
    bool ConnectRendering(const LibraryParams& params, mirzel::IRenderingLibrary* hostLibrary);
    RenderingLink& Rendering() { return *m_Rendering; }
    const EngineLog& Log() const { return m_Log; }

    const char* GetLibraryVersion() override;
    void HintThreadUsage(WorkType type) override;
    void ExecuteWork(WorkType type, bool loop, int32_t count) override;
    void StopWork() override;
    System* CreateSystem(const SystemSettings& settings) override;
    void SetTracing(bool enabled, const char* fileName, int32_t mode) override;
    FrameCapture* GetFrameCaptureObject(int32_t kind) override;
    DebugTool* GetDebugToolA() override;
    DebugTool* GetDebugToolB() override;
    void Uninitialize(bool releaseAll) override;

    // Null when frames are reported during View::Advance: when told so, or
    // when the system renderer lives on the library's own (main) thread, as it
    // does without multithreaded rendering, where the host paints queued
    // frames right after advancing and a later report would come too late.
    FrameReadyDeliverer* Deliverer()
    {
        return m_RenderingOnMainThread.load(std::memory_order_acquire) ? nullptr : m_Deliverer.get();
    }
    // Called when a system renderer is made, on the thread that makes it.
    void OnSystemRendererCreated()
    {
        m_RenderingOnMainThread.store(std::this_thread::get_id() == m_MainThread, std::memory_order_release);
    }
    void OnSystemDestroyed() { m_System = nullptr; }
    EngineMemory& Memory() { return m_Memory; }
    // Queues one work item of each type and tells the host, from the engine's
    // notification thread, when the host asked to schedule work itself.
    void QueueWork();
    // Returns once every notification queued so far has been made.
    void FlushNotifications();

private:
    void RunPendingWork(WorkType type, int32_t count);

    EngineMemory m_Memory;
    const EngineLog m_Log; // outlives m_Rendering, which logs through it
    std::string m_Version;
    SystemImpl* m_System = nullptr;
    void* m_StateBlock = nullptr;
    void* m_AlignedBlock = nullptr;
    void* m_Region = nullptr;
    std::vector<void*> m_LeftAlive;
    TaskNotificationCallback m_OnTask = nullptr;
    void* m_TaskUserData = nullptr;
    uint32_t m_PendingWork[2] = {0, 0}; // m_WorkMutex
    FrameCaptureImpl m_FrameCapture;
    ViewCaptureSwitchImpl m_CaptureSwitch;
    std::mutex m_WorkMutex;
    std::condition_variable m_WorkStopped;
    bool m_WorkStopRequested = false;
    int m_RunningLoops = 0;
    std::unique_ptr<FrameReadyDeliverer> m_Deliverer;
    std::unique_ptr<FrameReadyDeliverer> m_Notifier; // the same kind of thread, for task notifications
    const std::thread::id m_MainThread = std::this_thread::get_id();
    std::atomic<bool> m_RenderingOnMainThread{false};
    std::unique_ptr<RenderingLink> m_Rendering;
};

class SystemImpl final : public System {
public:
    SystemImpl(LibraryImpl& library, IAsyncResourceHandler* resourceHandler);

    void AddFontFolder(const char* path) override;
    void AddFont(const char* path, const FontDescription* description, uint8_t sdfMode) override;
    void AddFontAtlas(const void* const* images, const unsigned* imageSizes, unsigned imageCount,
                      const FontAtlasDescription* description) override;
    View* CreateView(const ViewSettings& settings) override;
    SystemRenderer* CreateSystemRenderer(const SystemRendererSettings& settings) override;
    SystemRenderer* CreateSystemRendererWithRenderingLibrary(const SystemRendererSettings& settings) override;
    void Advance(double timeMs) override;
    void UserImagesUsed(const uint32_t* ids, uint32_t count) override;
    void ClearCaches() override;
    CacheStatistics* GetCacheStatistics() override;
    void OnGamepadConnected(uint32_t index, const char* name, uint32_t axisCount, uint32_t buttonCount,
                            void* reserved) override;
    void OnGamepadDisconnected(uint32_t index) override;
    void OnGamepadState(const GamepadState& state) override;
    void Destroy() override;

    void OnViewDestroyed() { --m_LiveViews; }
    IAsyncResourceHandler* ResourceHandler() const { return m_ResourceHandler; }
    void OnSystemRendererDestroyed() { --m_LiveSystemRenderers; }

private:
    SystemRenderer* NewSystemRenderer(int64_t withRenderingLibrary);

    LibraryImpl& m_Library;
    IAsyncResourceHandler* const m_ResourceHandler;
    uint32_t m_NextViewId = 0;
    int m_LiveViews = 0;
    int m_LiveSystemRenderers = 0;
};

class ViewImpl final : public View {
public:
    ViewImpl(SystemImpl& system, LibraryImpl& library, uint32_t id, const ViewSettings& settings);

    void LoadURL(const char* url) override;
    void Reload() override;
    void ClearCache() override;
    uint32_t GetId() override;
    uint32_t Advance(double timeMs) override;
    void FinishFrames(bool wait, uint32_t timeoutMs) override;
    void SetRenderingAvailable(bool available) override;
    void Resize(uint32_t width, uint32_t height) override;
    void SetRenderSize(uint32_t width, uint32_t height) override;
    void SetImmediateLayout(bool enabled) override;
    void SetContinuousRepaint(bool enabled) override;
    void SetFontFallbacks(const char* families) override;
    void SetSubLayerCompositor(mirzel::ISubLayerCompositor* compositor, void* userData) override;
    // Render thread: the compositor and its value as last set.
    std::pair<mirzel::ISubLayerCompositor*, void*> SubLayerCompositor() const;
    void StartPageCapture() override;
    void LoadPageCapture(const void* data, size_t size, bool immediate) override;
    // Render thread: the page capture last loaded; null when none.
    std::shared_ptr<const std::vector<uint8_t>> LoadedPageCapture();
    void RegisterUserBackground(void* nativeHandle, const UserBackgroundDescription& description) override;
    void SendKeyEvent(const KeyEventData& event) override;
    void SendMouseEvent(const MouseEventData& event) override;
    void SendTouchEvents(const TouchEventData* events, uint32_t count) override;
    void SendGestureEvent(const GestureEventData& event, uint32_t reserved0, uint32_t reserved1,
                          uint32_t reserved2) override;
    void RegisterBinding(const char* name, IEventHandler* handler) override;
    void RegisterFunctionBinding(const char* name, IEventHandler* handler) override;
    DebugText* GetDebugDump(int32_t kind) override;
    void SetDebugSwitch(bool enabled) override;
    void SetSecondDebugSwitch(bool enabled) override;
    NameList* GetUsedImages(int32_t kind) override;
    DebugText* GetStackingContextsDump() override;
    void RequestFrameCapture(void* flag, CaptureCallback callback, int32_t mode) override;
    void RequestBackendCapture(void* flag, CaptureCallback callback) override;
    CaptureBlob* CapturePage() override;
    void Destroy() override;

    // Render thread: the captures asked for since the last call.
    CaptureRequests TakeCaptureRequests();

    IViewListener* Listener() const { return m_Listener; }
    // Runs the binding's handler; false when there is none of that name.
    bool InvokeBinding(const std::string& name, const BindingArgument* arguments, uint32_t count);

    // Any thread: the newest frame id reported ready.
    uint32_t LastReportedFrame() const { return m_LastReported.load(std::memory_order_acquire); }
    void OnRendererCreated() { ++m_LiveRenderers; }
    void OnRendererDestroyed() { --m_LiveRenderers; }

private:
    void ReportReady(uint32_t frameId);
    // Keeps a page capture the view's renderer made.
    static void KeepPageCapture(void* view, CaptureBlob* capture);

    SystemImpl& m_System;
    IViewListener* const m_Listener;
    std::map<std::string, std::unique_ptr<IEventHandler>> m_Bindings;
    std::string m_URL;
    LibraryImpl& m_Library;
    void* m_Document = nullptr;
    const uint32_t m_Id;
    const FrameReadyCallback m_OnFrameReady;
    void* const m_UserData;
    uint32_t m_LastFrame = 0;
    std::atomic<uint32_t> m_LastReported{0};
    std::atomic<int> m_LiveRenderers{0};
    mutable std::mutex m_CompositorMutex;
    mirzel::ISubLayerCompositor* m_Compositor = nullptr;
    void* m_CompositorValue = nullptr;
    std::mutex m_CaptureMutex;
    CaptureRequests m_Captures;
    std::vector<uint8_t> m_PageCapture;                          // m_CaptureMutex; empty until made
    std::shared_ptr<const std::vector<uint8_t>> m_LoadedCapture; // m_CaptureMutex
};

class SystemRendererImpl final : public SystemRenderer {
public:
    SystemRendererImpl(SystemImpl& system, RenderingLink& rendering);

    void SetBackend(mirzel::RendererBackend* backend) override;
    ViewRenderer* CreateViewRenderer(View* view, const ViewRendererSettings& settings) override;
    void ReleaseRenderingResources() override;
    void Destroy() override;

    void OnViewRendererDestroyed() { --m_LiveViewRenderers; }

private:
    SystemImpl& m_System;
    RenderingLink& m_Rendering;
    int m_LiveViewRenderers = 0;
};

class ViewRendererImpl final : public ViewRenderer {
public:
    ViewRendererImpl(SystemRendererImpl& owner, ViewImpl& view, std::unique_ptr<ViewPage> page);

    void SetRenderTarget(void* nativeHandle, uint32_t flags, const RenderTargetDescription& description) override;
    void Paint(uint32_t frameId, bool present) override;
    void ReleaseRenderingResources() override;
    void Destroy() override;

private:
    SystemRendererImpl& m_Owner;
    ViewImpl& m_View;
    const std::unique_ptr<ViewPage> m_Page;
    uint32_t m_LastPainted = 0;
};

} // namespace velmor::standin
