/*
 * Builds and tears down the player's application object. The constructor copies the run options.
 * Initialize then brings up COM, the window class and window, the window renderer, the engine
 * settings, the engine host with its views, the optional compositor hookup and page captures, and
 * last the render side, returning false at the first step that fails. The static callbacks given
 * to the engine through the settings get the application as untyped user data and do nothing when
 * it is null. The window procedure finds the application through the window's user data, which
 * Initialize sets only after the render side has started.
 */
#include "application/Application.h"

#include "application/ApplicationSettingsBuilder.h"
#include "application/RandomizedOptionsLog.h"
#include "application/WinDesktopApplication.h"
#include "engine/VelmorApplication.h"
#include "engine/WinDesktopVelmorApplication.h"
#include "i18n/Internationalization.h"
#include "logging/Log.h"

#include <mirzel/RendererBackend.h>
#include <velmor/Library.h>

#include <ctime>

namespace app {

// m_StartTime is read here, so the elapsed time that GetFrameTime and Update report counts from
// construction, not from Initialize.
Application::Application(desktop::Desktop& desktop, const CommandLineOptions& options)
    : m_Desktop(desktop)
    , m_VSync(options.VSync)
    , m_Multithreaded(options.MultithreadedRendering)
    , m_HDRMode(options.HDRMode)
    , m_InputMode(options.InputMode)
    , m_KeyboardLayout(desktop)
    , m_StartTime(desktop.MonotonicNanoseconds())
    , m_FixedStepMs(options.LayoutTestAdvanceTimestep)
{
}

// Undoes whatever Initialize reached, even when Shutdown never ran. The window's user data is
// cleared first, so a late message goes to default handling and not to a half-destroyed object.
// The compositor and the queued render tasks go before the window renderer, and the engine host is
// released last.
Application::~Application()
{
    if (m_Window)
        m_Desktop.SetWindowUserData(m_Window, nullptr);
    m_Compositor.Clear();
    m_RenderTasks.Clear();
    // A render thread still running here is a broken shutdown order: std::thread ends the process.
    m_RenderThread = std::thread();
    // A start that failed part-way leaves the window renderer here.
    ReleaseWindowRenderer();
    m_EngineHost.reset();
}

bool Application::Initialize(int showCommand, const std::string& windowClassName, const std::string& windowTitle,
                             int width, int height, CommandLineOptions options)
{
    // The keyboard layout tracker joins here with the input code.
    if (m_Desktop.InitializeCom())
        m_ComInitialized = true;
    else
        LogWarning("Unable to initialize COM! Unexpected COM warnings may appear.");

    m_Desktop.RegisterWindowClass(windowClassName, PlayerWindowProcedure);
    m_Desktop.SetArrowCursor();

    m_Windowed = !options.Fullscreen;
    // The linear switch wins over the HDR mode. Otherwise a non-zero HDR mode picks format 1 and
    // none picks 0.
    m_RenderTargetFormat = options.Linear ? 52 : (m_HDRMode != 0 ? 1 : 0);
    m_Gamma = options.Gamma;

    desktop::WindowCreateParams window{windowClassName, windowTitle, options.Borderless};
    // Fullscreen renders at the primary screen's size and shows the window maximized, and the
    // width and height arguments are not used.
    if (options.Fullscreen) {
        const desktop::ScreenSize screen = m_Desktop.PrimaryScreenSize();
        m_RenderWidth = static_cast<uint32_t>(screen.Width);
        m_RenderHeight = static_cast<uint32_t>(screen.Height);
        m_ShowCommand = desktop::ShowCommand::Maximized;
    } else {
        m_RenderWidth = static_cast<uint32_t>(width);
        m_RenderHeight = static_cast<uint32_t>(height);
        window.X = 250;
        window.Y = 250;
        // Without FocusWindow the window starts minimized and not activated, whatever show command
        // the caller passed.
        m_ShowCommand = options.FocusWindow ? showCommand : desktop::ShowCommand::MinimizedNoActivate;
    }
    // Client and render sizes start equal, and the window is asked for a client area of exactly
    // that size.
    m_ClientWidth = m_RenderWidth;
    m_ClientHeight = m_RenderHeight;
    window.ClientWidth = static_cast<int>(m_RenderWidth);
    window.ClientHeight = static_cast<int>(m_RenderHeight);
    m_Window = m_Desktop.CreateMainWindow(window);
    // Failures return false without cleanup, and the destructor releases what was made.
    if (!m_Window)
        return false;
    m_Desktop.ShowWindow(m_Window, m_ShowCommand);

    m_FirstURL = options.URLs.empty() ? std::string() : options.URLs.front();
    m_RendererKind = options.Renderer;
    if (!CreateRenderer())
        return false;
    // Must be filled before FillSettings, which copies this pair into m_Settings.
    m_WindowRenderer = {m_Renderer.get(), m_RendererKind};
    m_SurfacePartitioning = options.SurfacePartitioning;

    FillSettings(options);
    if (options.Fuzzed)
        m_Desktop.SuppressFaultDialogs();
    if (!options.IMEEnabled)
        m_Desktop.SetInputContextEnabled(m_Window, false);
    m_KeyboardLayout.Refresh();

    // Any earlier engine host is destroyed before the new one is made, so two never exist at once.
    m_EngineHost.reset();
    m_EngineHost = CreateEngineApplication();
    if (!m_EngineHost->Initialize(m_Settings))
        return false;

    for (const std::string& warning : options.Warnings)
        LogWarning(warning);
    // options is a by-value copy, so clearing it leaves the caller's warnings untouched.
    options.Warnings.clear();
    if (m_Direct3DReplaced)
        LogWarning("Direct3D 11 is not available in this build; using OpenGL");

    CreateViewTextures();

    m_EngineHost->SetApplication(this);
    m_EngineHost->SetDesktop(&m_Desktop, m_Window, &m_ResourceHandler);
    if (!m_EngineHost->CreateViews(m_Settings))
        return false;
    m_EngineHost->Overrides().OnCommandLine(options);

    if (!options.Borderless && options.NoResize) {
        m_Desktop.RemoveSizingFrame(m_Window);
        m_Desktop.ShowWindow(m_Window, m_ShowCommand);
    }
    m_CompositorEnabled = options.EnableCompositor;
    m_Resources3DPath = options.Resources3DPath;
    if (m_CompositorEnabled) {
        // The compositor is attached to each view that exists, and an index whose view is null is
        // skipped.
        for (size_t i = 0; i < m_EngineHost->ViewCount(); ++i) {
            if (velmor::View* view = m_EngineHost->ViewAt(i))
                view->SetSubLayerCompositor(&m_Compositor, this);
        }
    }
    m_UserBackgroundPath = options.UserBackground;
    StartPageCaptures(options);

    // Null when the engine host has no library; Advance then ignores capture requests.
    m_FrameCapture = m_EngineHost->GetLibrary() ? m_EngineHost->GetLibrary()->GetFrameCaptureObject(3) : nullptr;
    m_DrawViewTexture = m_EngineHost->Overrides().DrawViewTexture();
    OnInitialized();

    // Runs after OnInitialized, so a subclass's hook sees the views and settings before the render
    // side starts.
    if (!StartRenderSide())
        return false;

    // Set only now. Before this the window procedure finds no application and sends messages to
    // the default handler, so no message reaches a partly initialized object.
    m_Desktop.SetWindowUserData(m_Window, this);
    UpdateWindowStats(m_Desktop.MonotonicNanoseconds());
    m_Desktop.SetWindowIcons(m_Window);

    // Run limits are set last, and 0 means no limit, as Advance checks.
    m_TimeLimitMs = options.TimeToRunMs;
    m_FrameLimit = options.FramesToRun;
    LogRandomizedOptions(m_Settings);
    return true;
}

void Application::FillSettings(const CommandLineOptions& options)
{
    // The current wall-clock time is passed so that the switches can derive a seed from it when
    // randomizing.
    ApplySettingSwitches(m_Settings, options, static_cast<int64_t>(std::time(nullptr)));
    CopyOptionSettings(m_Settings, options);
    m_ResourceHandler.SetRootPath(options.Root.c_str());
    m_Settings.ResourceHandler = &m_ResourceHandler;
    m_Settings.FileSystemReader = &m_FileSystemReader;
    // Made once and kept across calls, so the pointer stored in the settings stays the same
    // object.
    if (!m_TextTransformation)
        m_TextTransformation = i18n::CreateTextTransformationManager();
    m_Settings.TextTransformationManager = m_TextTransformation.get();
    m_Settings.Width = m_RenderWidth;
    m_Settings.Height = m_RenderHeight;
    m_Settings.EnableIME = EnableIME;
    m_Settings.DisableIME = DisableIME;
    m_Settings.SetIMECandidateWindow = SetIMECandidateWindow;
    m_Settings.WindowRenderer = m_WindowRenderer;
    m_Settings.OnViewFrameReady = OnViewFrameReady;
    // The engine asks for time through GetFrameTime only when this setting is on.
    // ApplySettingSwitches turns it on only when there is no fixed step, unless randomization
    // picks it.
    m_Settings.GetFrameTime = m_Settings.SetOnMonotonicallyIncreasingTimeRequest ? GetFrameTime : nullptr;
    m_Settings.CallbackUserData = this;
    m_Settings.ClearPendingList = ClearPendingList;
}

std::unique_ptr<engine::VelmorApplication> Application::CreateEngineApplication()
{
    return std::make_unique<engine::VelmorApplication>();
}

std::unique_ptr<engine::VelmorApplication> WinDesktopApplication::CreateEngineApplication()
{
    return std::make_unique<engine::WinDesktopVelmorApplication>();
}

void Application::OnViewFrameReady(void* userData, uint32_t viewId, uint32_t frameId)
{
    auto* application = static_cast<Application*>(userData);
    // Only multithreaded rendering paints from here, by queueing the paint for the render thread.
    // Single-threaded rendering paints in Render, so the callback returns.
    if (!application || !application->m_Multithreaded)
        return;
    // The queue refuses tasks once the render thread is stopping; nothing waits for this frame any more.
    if (!application->m_RenderTasks.Post(
            [application, viewId, frameId] { application->PaintViewFrame(viewId, frameId); }))
        LogWarning("Frame ", frameId, " of view ", viewId, " is not painted: the render thread has stopped");
}

double Application::GetFrameTime(void* userData)
{
    auto* application = static_cast<Application*>(userData);
    if (!application)
        return 0.0;
    // With a fixed step this returns the accumulated step total, so three frames at 16.5 ms give
    // 49.5. Otherwise it returns milliseconds since construction, so 2,500,000 ns elapsed gives
    // 2.5.
    if (application->m_FixedStepMs != 0.0f)
        return static_cast<double>(application->m_AccumulatedTimeMs);
    return static_cast<double>(application->ElapsedNanoseconds()) / 1000000.0;
}

void Application::ClearPendingList(void* userData)
{
    // Empties the image ids the resource handler recorded as used, which Advance reports to the
    // engine each frame.
    if (auto* application = static_cast<Application*>(userData))
        application->m_ResourceHandler.ClearUsedImageIds();
}

void Application::EnableIME(void* userData)
{
    if (auto* application = static_cast<Application*>(userData))
        application->m_Desktop.SetInputContextEnabled(application->m_Window, true);
}

void Application::DisableIME(void* userData)
{
    if (auto* application = static_cast<Application*>(userData))
        application->m_Desktop.SetInputContextEnabled(application->m_Window, false);
}

void Application::SetIMECandidateWindow(void* userData, int32_t x, int32_t y)
{
    if (auto* application = static_cast<Application*>(userData))
        application->m_Desktop.SetImeCandidatePosition(x, y);
}

uint64_t Application::ElapsedNanoseconds()
{
    const uint64_t now = m_Desktop.MonotonicNanoseconds();
    // Clamped to 0 when the clock reads earlier than the start time, so the unsigned subtraction
    // cannot wrap.
    return now > m_StartTime ? now - m_StartTime : 0;
}

int64_t PlayerWindowProcedure(desktop::Desktop& desktop, const desktop::Message& message)
{
    if (auto* application = static_cast<Application*>(desktop.GetWindowUserData(message.Window)))
        return application->WindowProc(message);
    return desktop.DefaultWindowProc(message);
}

} // namespace app
