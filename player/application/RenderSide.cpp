// The render side of the application: the render thread, its set-up, the
// frame-slot protocol that decides when a frame is presented, and Present.
#include "application/Application.h"

#include "application/WindowRendererFactory.h"
#include "engine/VelmorApplication.h"
#include "logging/Log.h"
#include "resources/ImageLoader.h"

#include <mirzel/RendererBackend.h>
#include <velmor/Settings.h>

namespace app {

// Single-threaded, the back end is set up on the calling thread. Otherwise the context is released
// here for the render thread to take, and this call blocks until that thread reports whether its
// set-up worked.
bool Application::StartRenderSide()
{
    if (!m_Multithreaded)
        return InitializeRenderingBackend();

    // The context moves to the render thread for its whole life.
    m_Renderer->MakeCurrent(false);
    std::future<bool> started = m_RenderSideStarted.get_future();
    m_RenderThread = std::thread([this] { RenderThreadMain(); });
    // The main thread waits for the outcome here: a render side that failed to
    // start would otherwise leave Advance waiting for it forever.
    if (started.get())
        return true;
    // On failure, the render thread skips its task loop and ends, so the join returns; the context
    // then comes back to this thread.
    m_RenderThread.join();
    m_Renderer->MakeCurrent(true);
    LogError("Unable to initialize the Render Thread!");
    return false;
}

void Application::RenderThreadMain()
{
    m_Desktop.SetCurrentThreadName("Render Thread");
    m_Renderer->MakeCurrent(true);
    const bool ready = InitializeRenderingBackend();
    // Reported before the task loop starts, because StartRenderSide is blocked on this value. On
    // failure no tasks run, and the thread releases the context and ends.
    m_RenderSideStarted.set_value(ready);
    if (ready) {
        // Render resources are released on this thread after the loop stops, while the context is
        // still current.
        m_RenderTasks.RunUntilStopped();
        m_EngineHost->ReleaseRenderResources();
    }
    m_Renderer->MakeCurrent(false);
    m_Desktop.ReleaseThreadState();
}

bool Application::InitializeRenderingBackend()
{
    const WindowRendererFactory& factory = CurrentWindowRendererFactory();
    std::unique_ptr<mirzel::RendererBackend> made;
    // On failure the previous back end stays in place, because the new one is only moved in on
    // success.
    if (!factory.MakeBackend(m_RendererKind, *m_Renderer, made)) {
        LogError("Unable to create the rendering back end!");
        return false;
    }
    // A new back end replaces the previous one.
    m_OwnedBackend = std::move(made);
    m_Backend = m_OwnedBackend.get();

    VelmorOverrides& overrides = m_EngineHost->Overrides();
    // An overrides plug-in may supply its own back end for the kind, which then replaces the
    // factory's for the rest of set-up.
    if (mirzel::RendererBackend* replacement = overrides.CreateBackend(&m_RendererKind, m_Renderer.get())) {
        // The plug-in owns what it made.
        m_OwnedBackend.reset();
        m_Backend = replacement;
    }
    overrides.OnBackendCreated(m_Backend);
    // Reads the back end's texture limits and recreates the view textures within them, before the
    // targets are described to the engine.
    LimitViewTexturesToBackend();

    const std::vector<velmor::RenderTargetDescription> targets = DescribeViewRenderTargets();
    engine::RenderSideCreation creation;
    creation.Backend = m_Backend;
    creation.Targets = &targets;
    if (!m_EngineHost->CreateSystemRenderer(creation))
        return false;
    if (m_CompositorEnabled) {
        m_Compositor.SetRenderSide(m_RendererKind, m_Renderer.get(), m_Backend);
        m_Renderer->InitializeSceneQuads(m_Resources3DPath.c_str(), m_Backend);
    }
    if (!m_UserBackgroundPath.empty())
        LoadUserBackground(m_UserBackgroundPath);
    return true;
}

namespace {

uint32_t GLTextureName(ITexture* texture)
{
    // Kind 2 is the OpenGL one: the native render target pointer carries the GL texture name, cut
    // to 32 bits.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CurrentWindowRendererFactory().NativeRenderTarget(2, texture)));
}

bool Direct3D11Objects(ITexture* texture, resources::D3D11TextureHandles& out)
{
    const WindowRendererFactory& factory = CurrentWindowRendererFactory();
    void* objects[3] = {nullptr, nullptr, nullptr};
    // Kind 0 is Direct3D 11: the factory fills the texture, shader resource view and render target
    // view in that order. Returns false when the factory has no such function or the call fails.
    if (!factory.NativeTextureObjects || !factory.NativeTextureObjects(0, texture, objects))
        return false;
    out.Texture = objects[0];
    out.ShaderResourceView = objects[1];
    out.RenderTargetView = objects[2];
    return true;
}

} // namespace

void Application::LoadUserBackground(const std::string& path)
{
    resources::ImageLoader loader(*m_Renderer, m_RendererKind, &GLTextureName, &Direct3D11Objects);
    std::unique_ptr<resources::PreloadedImageData> image = loader.LoadPreloadedImage(path.c_str());
    if (!image) {
        LogWarning("Unable to load the user background image ", path);
        return;
    }
    m_UserBackground = std::move(image);
    velmor::UserImageDescription described;
    m_UserBackground->Describe(described);
    velmor::UserBackgroundDescription description;
    description.Width = described.Width;
    description.Height = described.Height;
    // The drawn rectangle is the whole image: a 1920x1080 image registers a 1920x1080 rectangle.
    description.RectWidth = described.Width;
    description.RectHeight = described.Height;
    m_EngineHost->RegisterUserBackground(described.NativeHandle, description);
}

std::vector<velmor::RenderTargetDescription> Application::DescribeViewRenderTargets()
{
    // Builds one description per view target, in view order, so indices match the views. Native
    // handles are passed only when overrides ask for native render targets, and a target without a
    // render texture gets a default description.
    const bool native = m_EngineHost->Overrides().UseNativeRenderTargets();
    std::vector<velmor::RenderTargetDescription> targets;
    for (const ViewTarget& target : m_ViewTargets) {
        velmor::RenderTargetDescription description;
        if (target.RenderTarget) {
            description.NativeHandle = native ? target.NativeHandle : nullptr;
            description.Width = target.RenderTarget->Desc.Width;
            description.Height = target.RenderTarget->Desc.Height;
            description.SampleCount = target.RenderTarget->Desc.SampleCount;
            description.Format = target.RenderTarget->Desc.Format;
        }
        targets.push_back(description);
    }
    return targets;
}

bool Application::BeginsFrameAtPaint() const
{
    // Kinds 1 and 3 to 7 begin the frame at the first paint; every other kind begins it in
    // Present.
    return m_RendererKind == 1 || (m_RendererKind >= 3 && m_RendererKind <= 7);
}

void Application::PaintViewFrame(uint32_t viewId, uint32_t frameId)
{
    // m_FrameBegun makes BeginFrame run once per presented frame, however many views paint into
    // it.
    if (BeginsFrameAtPaint() && !m_FrameBegun)
        m_Renderer->BeginFrame(m_FramesPresented.load());
    // With surface partitioning, the view's texture is cleared to transparent before painting; an
    // id past the targets is not cleared.
    if (m_SurfacePartitioning && viewId < m_ViewTargets.size()) {
        const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        m_Renderer->ClearTexture(m_ViewTargets[viewId].RenderTarget, transparent);
    }
    if (m_EngineHost->PaintViewFrame(viewId, frameId) && m_CompositorEnabled)
        m_Compositor.Compose();
    m_FrameSlots.MarkPainted(viewId);
    m_FrameBegun = true;
    // Presents as soon as the oldest frame slot has all its views painted.
    if (m_FrameSlots.IsOldestComplete())
        PresentOldestFrame();
}

void Application::PresentWhenFrameComplete()
{
    // Presents without a paint only when a complete oldest slot is waiting, and begins the frame
    // here if no paint did.
    if (m_FrameSlots.Empty() || !m_FrameSlots.IsOldestComplete())
        return;
    if (BeginsFrameAtPaint() && !m_FrameBegun)
        m_Renderer->BeginFrame(m_FramesPresented.load());
    PresentOldestFrame();
}

void Application::PresentOldestFrame()
{
    // The slot is removed before presenting, and m_FrameBegun is cleared after, so the next paint
    // begins a new frame.
    m_FrameSlots.EraseOldest();
    Present();
    m_FrameBegun = false;
}

void Application::Present()
{
    m_Renderer->PrepareBackBuffer();
    if (!BeginsFrameAtPaint())
        m_Renderer->BeginFrame(m_FramesPresented.load());
    m_Renderer->ClearBackBuffer(BackgroundColour);
    // Without views (--view-count 0) the window shows its clear colour.
    const size_t current = m_EngineHost ? m_EngineHost->CurrentViewIndex() : 0;
    if (current < m_ViewTargets.size()) {
        ViewTarget& target = m_ViewTargets[current];
        VelmorOverrides& overrides = m_EngineHost->Overrides();
        if (overrides.UseNativeRenderTargets())
            m_Renderer->CopyTexture(target.RenderTarget, target.Composed);
        if (m_UserBackground)
            m_Renderer->DrawTexture(m_UserBackground->GetTexture());
        overrides.OnPresent(target.Composed);
        if (m_DrawViewTexture)
            m_Renderer->DrawTexture(target.Composed);
    }
    m_Renderer->EndFrame();
    m_Renderer->Present();
    uint32_t presented = 0;
    {
        std::lock_guard lock(m_PresentMutex);
        // The count rises under the same mutex as the main thread's frame wait, then waiters are
        // woken. The first frame gives presented == 1.
        presented = m_FramesPresented.fetch_add(1) + 1;
    }
    m_PresentCondition.notify_all();
    // The start-up benchmark times the process from exec to this line.
    if (presented == 1)
        Log(velmor::Logging::Info, "First frame presented");
}

void Application::DropRenderingResources()
{
    m_EngineHost->ReleaseCurrentViewResources();
}

void Application::RequestRenderingResourceDrop()
{
    // Multithreaded, the drop runs as a render task; otherwise it runs at once.
    if (m_Multithreaded)
        PostRenderTask([this] { DropRenderingResources(); });
    else
        DropRenderingResources();
}

void Application::ToggleVSync()
{
    m_VSync = !m_VSync;
    if (m_Renderer)
        m_Renderer->SetVSync(m_VSync);
}

void Application::PostRenderTask(TaskQueue::Task task)
{
    // Under the present lock, so that posting cannot interleave with the
    // main thread's frame wait.
    std::lock_guard lock(m_PresentMutex);
    m_RenderTasks.Post(std::move(task));
}

} // namespace app
