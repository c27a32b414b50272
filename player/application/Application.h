#pragma once

#include "compositor/WinDesktopUIPartitioningCompositor.h"
#include "desktop/Desktop.h"
#include "engine/FrameSlots.h"
#include "input/KeyboardLayoutTracker.h"
#include "options/ApplicationSettings.h"
#include "options/CommandLineOptions.h"
#include "renderers/IRenderer.h"
#include "resources/FileSystemReader.h"
#include "resources/PreloadedImageData.h"
#include "resources/ResourceHandler.h"
#include "threading/TaskQueue.h"

#include <mirzel/RendererBackend.h>
#include <velmor/Internationalization.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor {
class FrameCapture;
struct RenderTargetDescription;
}
namespace engine {
class VelmorApplication;
}

namespace app {

// The player's one application object: owns the window, the engine host and
// the frame pacing. Initialize opens the window, builds the settings, starts
// the engine host, its views and the render side; Run pumps window messages
// and runs one frame whenever none is waiting, until the window closes, a run
// limit is reached or a page asks to quit; Shutdown stops everything in order.
//
// Main thread only, except the engine callbacks OnViewFrameReady and
// GetFrameTime (any thread) and the render-side functions (render thread).
class Application : private compositor::CompositionTargets {
public:
    // One per view: its render size, scale factors and textures (the
    // window renderer's; the render-target texture is a description-only
    // ITexture when the views render without native targets).
    struct ViewTarget {
        uint32_t Width = 0;
        uint32_t Height = 0;
        float ScaleX = 1.0f;
        float ScaleY = 1.0f;
        ITexture* Composed = nullptr;
        ITexture* RenderTarget = nullptr;
        bool NativeTarget = false; // RenderTarget came from the window renderer
        void* NativeHandle = nullptr;
    };

    // The window's clear colour behind the views.
    static constexpr float BackgroundColour[4] = {0.5f, 0.125f, 0.3f, 1.0f};
    // The size-and-move timer.
    static constexpr uintptr_t SizeMoveTimerId = 55894;
    static constexpr uint32_t SizeMoveTimerMilliseconds = 10;
    static constexpr int32_t MinimumTrackingSize = 300;

    Application(desktop::Desktop& desktop, const CommandLineOptions& options);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Returns false when the window, the engine host, its views or the render
    // side cannot start; Shutdown is then not needed.
    virtual bool Initialize(int showCommand, const std::string& windowClassName, const std::string& windowTitle,
                            int width, int height, CommandLineOptions options);
    // Stops everything; later calls do nothing.
    virtual void Shutdown();
    // The message and frame loop, then Shutdown. Run, Update and Advance
    // return at once after Shutdown.
    virtual void Run();
    // A request from outside that ends the loop as a quit message would
    // (null: none). It must outlive Run.
    void SetShutdownRequest(const desktop::ShutdownRequest* request) { m_ShutdownRequest = request; }
    // One frame.
    virtual void Update();
    // Paints and presents on this thread, when there is no render thread.
    virtual void Render();
    // Render thread (or main thread without one): shows the finished frame.
    virtual void Present();
    virtual void Advance(float timeMs);
    virtual int64_t WindowProc(const desktop::Message& message);
    virtual void OnInitialized() {}
    virtual void CreateViewTextures();
    // Whether keys, mouse and touch reach the current view.
    virtual bool AcceptsInput() { return true; }

    // Input to the current view (none without one).
    void SendKeyEvent(const velmor::KeyEventData& event);
    void SendMouseEvent(const velmor::MouseEventData& event);
    void SendTouchEvents(const std::vector<velmor::TouchEventData>& events);
    const input::KeyboardLayoutTracker& KeyboardLayout() const { return m_KeyboardLayout; }

    // Window sizes to views and textures. Main thread, except Resize and
    // RecreateViewTextures, which run where the render side runs.
    void UpdateViewSizes();
    void RequestResize(uint32_t width, uint32_t height);
    void Resize(uint32_t width, uint32_t height, int32_t viewIndex);
    void RecreateViewTextures();
    void ToggleRenderTargetBitDepth();
    // Without a render thread / with one: the views and their renderers made again.
    void RecreateViews();
    void RecreateViewsOnRenderThread();

    // Render side (render thread, or main thread without one).
    bool InitializeRenderingBackend();
    std::vector<velmor::RenderTargetDescription> DescribeViewRenderTargets();
    // Render side: the image replaces the previous background and every view
    // is told of it; an image that cannot be loaded changes nothing (logged).
    void LoadUserBackground(const std::string& path);
    void PaintViewFrame(uint32_t viewId, uint32_t frameId);
    void PresentWhenFrameComplete();
    // The resource drop of the developer keys.
    void DropRenderingResources();
    virtual std::unique_ptr<engine::VelmorApplication> CreateEngineApplication();

    // Sets the window title from the frame statistics at `nowNanoseconds`.
    void UpdateWindowStats(uint64_t nowNanoseconds);
    // The next frame is captured (a developer key asks for it).
    void RequestFrameCapture() { m_CaptureRequested = true; }
    // Developer keys: vsync flipped and handed to the window renderer; the
    // rendering resources dropped on the render side.
    void ToggleVSync();
    void RequestRenderingResourceDrop();

    bool IsRunning() const { return m_Running; }
    bool IsShutDown() const { return m_ShutDown; }
    uint32_t FramesStarted() const { return m_FramesStarted; }
    uint32_t FramesPresented() const { return m_FramesPresented.load(); }
    const ApplicationSettings& Settings() const { return m_Settings; }
    desktop::WindowHandle Window() const { return m_Window; }
    engine::VelmorApplication* EngineHost() const { return m_EngineHost.get(); }
    resources::ResourceHandler& FileResourceHandler() { return m_ResourceHandler; }
    resources::FileSystemReader& FileSystemReader() { return m_FileSystemReader; }
    const std::vector<ViewTarget>& ViewTargets() const { return m_ViewTargets; }
    IRenderer* WindowRenderer() const { return m_Renderer.get(); }
    mirzel::RendererBackend* Backend() const { return m_Backend; }
    FrameSlots& GetFrameSlots() { return m_FrameSlots; }
    int32_t RendererKind() const { return m_RendererKind; }
    int32_t RenderTargetFormat() const { return m_RenderTargetFormat.load(); }
    uint32_t ClientWidth() const { return m_ClientWidth; }
    uint32_t ClientHeight() const { return m_ClientHeight; }
    uint32_t RenderWidth() const { return m_RenderWidth; }
    uint32_t RenderHeight() const { return m_RenderHeight; }
    bool IsMultithreaded() const { return m_Multithreaded; }
    compositor::WinDesktopUIPartitioningCompositor& SubLayerCompositor() { return m_Compositor; }

    // Engine callbacks; the user data is the application (null: they do
    // nothing, and GetFrameTime gives 0).
    static void OnViewFrameReady(void* userData, uint32_t viewId, uint32_t frameId);
    static double GetFrameTime(void* userData);
    static void ClearPendingList(void* userData);
    static void EnableIME(void* userData);
    static void DisableIME(void* userData);
    static void SetIMECandidateWindow(void* userData, int32_t x, int32_t y);

protected:
    desktop::Desktop& GetDesktop() { return m_Desktop; }

private:
    // The compositor's view of the render side.
    uint32_t WindowWidth() const override { return m_RenderWidth; }
    uint32_t WindowHeight() const override { return m_RenderHeight; }
    size_t ViewCount() const override { return m_ViewTargets.size(); }
    ITexture* ViewRenderTarget(size_t viewIndex) const override
    {
        return viewIndex < m_ViewTargets.size() ? m_ViewTargets[viewIndex].RenderTarget : nullptr;
    }

    bool CreateRenderer();
    void FillSettings(const CommandLineOptions& options);
    // The page capture the options ask for at start: started on the current
    // view, loaded from a file into the view they name.
    void StartPageCaptures(const CommandLineOptions& options);
    bool StartRenderSide();
    void RenderThreadMain();
    // Kinds 1 and 3 to 7 begin their frame at the first paint, not in Present.
    bool BeginsFrameAtPaint() const;
    void PresentOldestFrame();
    RendererTextureDesc ViewTextureDesc(const ViewTarget& target) const;
    // Takes the back end's largest texture as the views' limit and makes
    // the view textures again when they exceed it (render side).
    void LimitViewTexturesToBackend();
    void CreateTexturesOf(ViewTarget& target, bool native);
    void DestroyTexturesOf(ViewTarget& target);
    void ReleaseWindowRenderer();
    void PostRenderTask(TaskQueue::Task task);
    int64_t OnKeyMessage(const desktop::Message& message);
    void ForwardKeyMessage(const desktop::Message& message);
    int64_t OnMouseMessage(const desktop::Message& message);
    void ChangeViewScale(uint32_t key);
    uint64_t ElapsedNanoseconds();

    desktop::Desktop& m_Desktop;

    // Life.
    bool m_Running = false;
    const desktop::ShutdownRequest* m_ShutdownRequest = nullptr;
    bool m_ShutDown = false;
    bool m_ComInitialized = false;

    // Window.
    desktop::WindowHandle m_Window = nullptr;
    int m_ShowCommand = desktop::ShowCommand::Normal;
    bool m_Windowed = true;
    uint32_t m_ClientWidth = 0;
    uint32_t m_ClientHeight = 0;
    uint32_t m_RenderWidth = 0;
    uint32_t m_RenderHeight = 0;
    float m_ScaleFactor = 1.0f;
    bool m_VSync;
    bool m_Multithreaded;
    int32_t m_HDRMode;
    // Flipped on the main thread, read where view textures are made (the
    // render thread when multithreaded, a resize already queued included).
    std::atomic<int32_t> m_RenderTargetFormat{0};
    // The back end's largest texture (0 before it exists): view textures
    // are never made larger, so that it can draw into them (render side).
    uint32_t m_MaxViewTextureWidth = 0;
    uint32_t m_MaxViewTextureHeight = 0;
    bool m_ViewSizeLimitReported = false;
    float m_Gamma = 2.2f;
    int32_t m_InputMode;
    input::KeyboardLayoutTracker m_KeyboardLayout;
    int32_t m_KeyLocation = 0; // of the last key message, for the key-up after it

    // Run limits (0: none).
    int32_t m_TimeLimitMs = 0;
    int32_t m_FrameLimit = 0;

    // Timing.
    uint64_t m_StartTime;
    uint64_t m_LastFrameTime = 0;
    float m_FixedStepMs;
    std::atomic<float> m_AccumulatedTimeMs{0.0f}; // read by GetFrameTime on engine threads

    // Frames.
    uint32_t m_FramesStarted = 0;
    std::atomic<uint32_t> m_FramesPresented{0};

    // Engine side. The reader, the handler and the case mapper outlive the engine host.
    resources::FileSystemReader m_FileSystemReader;
    resources::ResourceHandler m_ResourceHandler;
    std::unique_ptr<velmor::ITextTransformationManager> m_TextTransformation;
    std::unique_ptr<engine::VelmorApplication> m_EngineHost;
    velmor::FrameCapture* m_FrameCapture = nullptr;
    bool m_CaptureRequested = false;
    bool m_CaptureActive = false;
    std::string m_FirstURL;

    // Render side.
    int32_t m_RendererKind = 0;
    std::unique_ptr<IRenderer> m_Renderer;
    bool m_RendererLive = false; // initialized and not yet uninitialized
    bool m_Direct3DReplaced = false;
    std::unique_ptr<mirzel::RendererBackend> m_OwnedBackend;
    mirzel::RendererBackend* m_Backend = nullptr; // the one the engine draws with
    FrameSlots m_FrameSlots;
    bool m_FrameBegun = false; // render side only
    std::string m_UserBackgroundPath;
    // Render side; released with the window renderer, while its context is current.
    std::unique_ptr<resources::PreloadedImageData> m_UserBackground;
    ApplicationSettings::WindowRendererPair m_WindowRenderer;
    std::vector<ViewTarget> m_ViewTargets; // render side
    // The views' scale factors as the main thread sets them; each resize
    // carries a copy to the render side, which reads no main-thread value.
    struct ViewScale {
        float X = 1.0f;
        float Y = 1.0f;
    };
    std::vector<ViewScale> m_ViewScales;
    bool m_DrawViewTexture = true;
    bool m_SurfacePartitioning = false;
    bool m_CompositorEnabled = false;
    std::string m_Resources3DPath;
    compositor::WinDesktopUIPartitioningCompositor m_Compositor{*this};

    // Threads.
    TaskQueue m_RenderTasks;
    std::thread m_RenderThread;
    std::promise<bool> m_RenderSideStarted;
    std::mutex m_PresentMutex;
    std::condition_variable m_PresentCondition;

    ApplicationSettings m_Settings;
};

// The window procedure of the player's window class: hands each message to
// the application kept in the window's user data, or to the system's default
// handling until there is one.
int64_t PlayerWindowProcedure(desktop::Desktop& desktop, const desktop::Message& message);

} // namespace app
