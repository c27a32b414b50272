// The window renderer, and how the window's size reaches the views and their
// textures.
#include "application/Application.h"

#include "application/WindowRendererFactory.h"
#include "engine/VelmorApplication.h"
#include "engine/WindowsViewListener.h"
#include "logging/Log.h"

#include <mirzel/RendererBackend.h>
#include <velmor/Settings.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace app {

namespace {
uint32_t Scaled(uint32_t size, float factor)
{
    // Truncates toward zero: 1001 at 1.5 gives 1501, not 1502.
    return static_cast<uint32_t>(static_cast<float>(size) * factor);
}
} // namespace

bool Application::CreateRenderer()
{
    // Kind 0 is Direct3D 11. A build without it switches to kind 2 and records the swap in
    // m_Direct3DReplaced.
    if (m_RendererKind == 0 && !CurrentWindowRendererFactory().HasDirect3D11) {
        // The plain run draws: OpenGL stands in where the build has no
        // Direct3D 11 window renderer. Logged once logging is set up.
        m_Direct3DReplaced = true;
        m_RendererKind = 2;
    }
    // A live previous renderer releases its objects before being dropped and replaced.
    ReleaseWindowRenderer();
    m_Renderer.reset();
    m_Renderer = CurrentWindowRendererFactory().MakeRenderer(m_RendererKind);
    if (!m_Renderer) {
        LogError("No window renderer of kind ", m_RendererKind, " in this build");
        return false;
    }
    m_Renderer->SetScaleFactor(m_ScaleFactor);
    RendererInitParams params;
    params.Window = m_Desktop.NativeWindowHandle(m_Window);
    params.Width = m_RenderWidth;
    params.Height = m_RenderHeight;
    params.SampleCount = 1;
    params.Reserved = 2;
    params.Windowed = true;
    params.VSync = m_VSync;
    params.BackBufferFormat = static_cast<uint32_t>(m_HDRMode);
    params.Gamma = m_Gamma;
    // m_RendererLive gates ReleaseWindowRenderer, so a renderer that failed to initialize is never
    // uninitialized.
    m_RendererLive = m_Renderer->Initialize(params);
    if (m_RendererLive)
        return true;
    LogError("Unable to initialize the window renderer!");
    return false;
}

void Application::ReleaseWindowRenderer()
{
    // The object itself stays until the application goes: overrides plug-ins
    // and tests may still hold it.
    if (!m_Renderer || !m_RendererLive)
        return;
    // GL objects go while the context is current on this thread.
    m_Renderer->MakeCurrent(true);
    // The back end and background go first, then each view's textures, and only then Uninitialize,
    // so every texture is destroyed while the renderer still runs.
    m_OwnedBackend.reset();
    m_Backend = nullptr;
    m_UserBackground.reset();
    for (ViewTarget& target : m_ViewTargets)
        DestroyTexturesOf(target);
    m_Renderer->Uninitialize();
    m_RendererLive = false;
}

RendererTextureDesc Application::ViewTextureDesc(const ViewTarget& target) const
{
    RendererTextureDesc desc;
    desc.Width = Scaled(target.Width, target.ScaleX);
    desc.Height = Scaled(target.Height, target.ScaleY);
    // A limit of 0 means none. Otherwise the scaled size is clamped: 4000 against a limit of 2048
    // gives 2048.
    if (m_MaxViewTextureWidth != 0)
        desc.Width = std::min(desc.Width, m_MaxViewTextureWidth);
    if (m_MaxViewTextureHeight != 0)
        desc.Height = std::min(desc.Height, m_MaxViewTextureHeight);
    desc.SampleCount = 1;
    desc.MipCount = 1;
    desc.RenderTarget = true;
    // m_RenderTargetFormat is atomic; ToggleRenderTargetBitDepth changes it and then has the
    // textures rebuilt.
    desc.Format = static_cast<uint32_t>(m_RenderTargetFormat.load());
    return desc;
}

// Composed always comes from the renderer. A native target is a second renderer texture with its
// native handle; otherwise RenderTarget is a plain ITexture carrying only the description.
// NativeTarget records which, for DestroyTexturesOf.
void Application::CreateTexturesOf(ViewTarget& target, bool native)
{
    const RendererTextureDesc desc = ViewTextureDesc(target);
    target.Composed = m_Renderer->CreateEmptyTexture(desc);
    target.NativeTarget = native;
    if (native) {
        target.RenderTarget = m_Renderer->CreateEmptyTexture(desc);
        target.NativeHandle = CurrentWindowRendererFactory().NativeRenderTarget(m_RendererKind, target.RenderTarget);
    } else {
        target.RenderTarget = new ITexture(desc);
        target.NativeHandle = nullptr;
    }
}

void Application::DestroyTexturesOf(ViewTarget& target)
{
    // Must match how CreateTexturesOf made the target: renderer textures go back to the renderer,
    // and a plain description is deleted.
    if (target.NativeTarget)
        m_Renderer->DestroyTexture(target.RenderTarget);
    else
        delete target.RenderTarget;
    m_Renderer->DestroyTexture(target.Composed);
    target.RenderTarget = nullptr;
    target.Composed = nullptr;
    target.NativeHandle = nullptr;
}

void Application::CreateViewTextures()
{
    // New entries start at the current render size.
    m_ViewTargets.resize(m_Settings.ViewCount, ViewTarget{m_RenderWidth, m_RenderHeight});
    const bool native = m_EngineHost->Overrides().UseNativeRenderTargets();
    for (ViewTarget& target : m_ViewTargets)
        CreateTexturesOf(target, native);
}

void Application::UpdateViewSizes()
{
    const uint32_t width = Scaled(m_ClientWidth, m_ScaleFactor);
    const uint32_t height = Scaled(m_ClientHeight, m_ScaleFactor);
    // Nothing happens when the scaled client size is unchanged: a 1280x720 client at scale 1.5
    // gives 1920x1080 both times.
    if (width == m_RenderWidth && height == m_RenderHeight)
        return;
    m_RenderWidth = width;
    m_RenderHeight = height;
    VelmorOverrides& overrides = m_EngineHost->Overrides();
    // Grown to the view count so every view has a scale entry; views not yet created are skipped.
    m_ViewScales.resize(m_Settings.ViewCount);
    for (size_t i = 0; i < m_ViewScales.size(); ++i) {
        const ViewScale scale = m_ViewScales[i];
        velmor::View* view = m_EngineHost->ViewAt(i);
        if (!view)
            continue;
        m_EngineHost->ResizeView(i, m_RenderWidth, m_RenderHeight);
        overrides.OnWindowResized(m_RenderWidth, m_RenderHeight);
        // Each view renders at its own fraction of the window: 1920 at scale 0.5 gives 960.
        const uint32_t viewWidth = Scaled(m_RenderWidth, scale.X);
        const uint32_t viewHeight = Scaled(m_RenderHeight, scale.Y);
        view->SetRenderSize(viewWidth, viewHeight);
        overrides.OnViewResized(viewWidth, viewHeight);
    }
    // The textures follow on the render side through RequestResize.
    RequestResize(m_RenderWidth, m_RenderHeight);
}

void Application::RequestResize(uint32_t width, uint32_t height)
{
    // The factors travel with the task: a key press after posting cannot
    // change them between the texture and what the engine is told.
    m_ViewScales.resize(m_Settings.ViewCount);
    const auto resize = [this, width, height, scales = m_ViewScales] {
        // The loop stops at the shorter of the targets and the scales, and the -1 passed to Resize
        // resizes every target.
        for (size_t i = 0; i < m_ViewTargets.size() && i < scales.size(); ++i) {
            m_ViewTargets[i].ScaleX = scales[i].X;
            m_ViewTargets[i].ScaleY = scales[i].Y;
        }
        Resize(width, height, -1);
    };
    if (m_Multithreaded)
        PostRenderTask(resize);
    else
        resize();
}

void Application::Resize(uint32_t width, uint32_t height, int32_t viewIndex)
{
    m_Renderer->SetScaleFactor(m_ScaleFactor);
    m_Renderer->Resize(width, height);
    for (size_t i = 0; i < m_ViewTargets.size(); ++i) {
        // -1 means every view target; any other index resizes only that one, though all targets
        // are checked for recreation afterwards.
        if (viewIndex == -1 || static_cast<size_t>(viewIndex) == i) {
            m_ViewTargets[i].Width = width;
            m_ViewTargets[i].Height = height;
        }
    }
    RecreateViewTextures();
}

void Application::LimitViewTexturesToBackend()
{
    if (!m_Backend)
        return;
    // Zero-initialized caps leave a limit of 0, meaning no limit, for any field the back end
    // leaves unset.
    mirzel::RendererCaps caps{};
    m_Backend->FillCaps(caps);
    m_MaxViewTextureWidth = caps.MaxTextureWidth;
    m_MaxViewTextureHeight = caps.MaxTextureHeight;
    RecreateViewTextures();
}

void Application::RecreateViewTextures()
{
    const bool native = m_EngineHost->Overrides().UseNativeRenderTargets();
    for (size_t i = 0; i < m_ViewTargets.size(); ++i) {
        ViewTarget& target = m_ViewTargets[i];
        const RendererTextureDesc desc = ViewTextureDesc(target);
        const uint32_t asked = Scaled(target.Width, target.ScaleX);
        const uint32_t askedHeight = Scaled(target.Height, target.ScaleY);
        // Compares the unclamped size with the clamped one. The warning shows once per run,
        // however many views or resizes exceed the limit.
        if ((asked != desc.Width || askedHeight != desc.Height) && !m_ViewSizeLimitReported) {
            // Once: a window kept that large would say it every resize.
            m_ViewSizeLimitReported = true;
            LogWarning("The view size ", asked, "x", askedHeight,
                       " exceeds the largest texture the rendering back end can draw into (", m_MaxViewTextureWidth,
                       "x", m_MaxViewTextureHeight, "); the views are drawn at ", desc.Width, "x", desc.Height);
        }
        const ITexture* current = target.RenderTarget;
        // With size and format unchanged, the textures are kept as they are.
        if (current && current->Desc.Width == desc.Width && current->Desc.Height == desc.Height &&
            current->Desc.Format == desc.Format)
            continue;
        // Native targets, or a target that was native before, are rebuilt through the renderer, so
        // the native handle is new.
        if (native || target.NativeTarget) {
            DestroyTexturesOf(target);
            CreateTexturesOf(target, native);
        } else {
            // Views without native targets render into the engine's own:
            // only the description changes.
            delete target.RenderTarget;
            target.RenderTarget = new ITexture(desc);
        }
        velmor::RenderTargetDescription description;
        description.NativeHandle = target.NativeHandle;
        description.Width = desc.Width;
        description.Height = desc.Height;
        description.SampleCount = desc.SampleCount;
        description.Format = desc.Format;
        // The engine is told about every rebuilt target, with its new size and handle.
        m_EngineHost->SetViewRenderTarget(i, description);
    }
}

void Application::ToggleRenderTargetBitDepth()
{
    // Any value other than 1 becomes 1, and 1 becomes 0.
    if (m_RenderTargetFormat.load() == 1) {
        m_RenderTargetFormat = 0;
        Log(velmor::Logging::Debug, "Setting 8bit render target");
    } else {
        m_RenderTargetFormat = 1;
        Log(velmor::Logging::Debug, "Setting 16bit render target");
    }
    if (m_Multithreaded)
        PostRenderTask([this] { RecreateViewTextures(); });
    else
        RecreateViewTextures();
}

void Application::RecreateViews()
{
    // Renderers go before their views and are rebuilt after the new views, from the current target
    // descriptions.
    m_EngineHost->DestroyViewRenderers();
    m_EngineHost->ReleaseViews();
    m_EngineHost->CreateViews(m_Settings);
    const std::vector<velmor::RenderTargetDescription> targets = DescribeViewRenderTargets();
    engine::RenderSideCreation creation;
    creation.Backend = m_Backend;
    creation.Targets = &targets;
    m_EngineHost->CreateViewRenderers(creation);
}

void Application::RecreateViewsOnRenderThread()
{
    // Painting is waited out before the render thread is asked to tear anything down.
    m_EngineHost->WaitForPaintedFrames();
    auto handshake = std::make_shared<std::atomic<bool>>(false);
    const auto step = std::chrono::nanoseconds(1'000'000);
    // The render task destroys the view renderers, sets the flag, and sleeps in 1 ms steps until
    // the flag is cleared. Meanwhile this thread waits for the set flag, swaps the views, then
    // clears it so the task builds renderers for the new views.
    if (!m_RenderTasks.Post([this, handshake, step] {
            m_EngineHost->DestroyViewRenderers();
            handshake->store(true);
            while (handshake->load())
                std::this_thread::sleep_for(step);
            const std::vector<velmor::RenderTargetDescription> targets = DescribeViewRenderTargets();
            engine::RenderSideCreation creation;
            creation.Backend = m_Backend;
            creation.Targets = &targets;
            m_EngineHost->CreateViewRenderers(creation);
        }))
        return;
    // Reached only when the task was posted; if posting fails, nothing is torn down and the views
    // stay.
    while (!handshake->load())
        std::this_thread::sleep_for(step);
    // The current view's listener is handed to the new views' creation as
    // their listener factory; it outlives its view, which goes first.
    std::unique_ptr<BaseViewListener> current = m_EngineHost->TakeListener(m_EngineHost->CurrentViewIndex());
    // Only a WindowsViewListener is passed on; any other listener is destroyed with the unique_ptr
    // here.
    if (auto* factory = dynamic_cast<WindowsViewListener*>(current.get())) {
        current.release();
        m_Settings.ViewListenerFactory = factory;
    }
    m_EngineHost->ReleaseViews();
    m_EngineHost->CreateViews(m_Settings);
    // Released there by the desktop's engine host; the player keeps none.
    delete std::exchange(m_Settings.ViewListenerFactory, nullptr);
    // Lets the waiting render task go on to create renderers for the new views.
    handshake->store(false);
}

} // namespace app
