// The engine's hold on the rendering library where it is built: a library of
// its own or the host's, and a scene per view that draws the demonstration page.
#include "AlignedHeap.h"
#include "EngineLog.h"
#include "LibrarySlots.h"
#include "PageFont.h"
#include "PageRecording.h"
#include "RenderingLink.h"

#include <velmor/RenderingLibraryAdapter.h>

#include <mirzel/Allocator.h>
#include <mirzel/BackendCapture.h>
#include <mirzel/BackendTypes.h>
#include <mirzel/CaptureBytes.h>
#include <mirzel/CommandBuffer.h>
#include <mirzel/CommandBuffersReplay.h>
#include <mirzel/Logging.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>
#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>
#include <mirzel/TextureDesc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace velmor::standin {
namespace {

// The page's recording fits in one block of this size.
constexpr uint64_t PageBufferCapacity = 4096;
// Everything but the user target's wrap, which the next paint would redo anyway.
constexpr int32_t SceneResourcesButTarget = 0x1 | 0x4 | 0x8 | 0x10;
constexpr int32_t AllSceneResources = SceneResourcesButTarget | 0x20;

// The C run time's heap, for a library started without a host allocator.
class HeapAllocator final : public mirzel::IAllocator {
public:
    void* Allocate(size_t size) override { return std::malloc(size); }
    void* Reallocate(void* pointer, size_t size) override { return std::realloc(pointer, size); }
    void Free(void* pointer) override { std::free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override { return AllocateAlignedBlock(size, alignment); }
    void FreeAligned(void* pointer) override { FreeAlignedBlock(pointer); }
};

// The library's messages to the engine's log: the library counts the
// terminating zero, the engine's handler does not.
class LinkLogHandler final : public mirzel::Logging::ILogHandler {
public:
    explicit LinkLogHandler(const EngineLog& log)
        : m_Log(log)
    {
    }

    void WriteLog(int severity, const char* text, size_t length) override
    {
        if (text)
            m_Log.Write(static_cast<Logging::Severity>(severity), std::string_view(text, length > 0 ? length - 1 : 0));
    }

private:
    const EngineLog& m_Log;
};

// Passes the scene's backend capture on to the host's request.
class BackendCaptureForwarder final : public mirzel::BackendCaptureReceiver {
public:
    void Arm(const CaptureRequest& request) { m_Request = request; }
    void Deliver(mirzel::CaptureBytes* capture) override { DeliverCapture(m_Request, capture); }

private:
    CaptureRequest m_Request;
};

class MirzelViewPage final : public ViewPage {
public:
    // `resourceGeneration` rises each time the library's GPU resources, the
    // page's image among them, are released.
    MirzelViewPage(mirzel::IRenderingLibrary& library, const EngineLog& log, const uint32_t& resourceGeneration,
                   int32_t typeface, int32_t colorTypeface)
        : m_Library(library)
        , m_Log(log)
        , m_ResourceGeneration(resourceGeneration)
        , m_Scene(CreateScene(library))
    {
        if (!m_Scene)
            m_Log.Write(Logging::Error, "Unable to create a scene for the view; it draws nothing");
        m_Resources.Typeface = typeface;
        m_Resources.ColorTypeface = colorTypeface;
    }

    ~MirzelViewPage() override
    {
        if (!m_Scene)
            return;
        if (m_Resources.Gradient)
            m_Resources.Gradient->Release();
        if (m_Resources.BlendMode)
            m_Resources.BlendMode->Release();
        if (AttachedBackend(m_Library)) {
            if (ImageAlive()) {
                if (mirzel::CommandBuffer* buffer = mirzel::Library::CreateBuffer(PageBufferCapacity, 0, {})) {
                    buffer->DestroyImage(m_Resources.Image);
                    buffer->DestroySurface(m_Resources.Shadow);
                    m_Scene->ExecuteBuffers(&buffer, 1, nullptr);
                    buffer->Release();
                }
            }
            m_Scene->DestroyRenderingResources(AllSceneResources);
        }
        m_Scene->Destroy();
    }

    void SetRenderTarget(void* nativeHandle, const RenderTargetDescription& description) override
    {
        m_TargetHandle = nativeHandle;
        m_TargetDescription = description;
        m_TargetChanged = true;
    }

    void SetSubLayerCompositor(mirzel::ISubLayerCompositor* compositor, void* userData) override
    {
        if (!m_Scene || (compositor == m_Compositor && userData == m_CompositorValue))
            return;
        m_Compositor = compositor;
        m_CompositorValue = userData;
        m_Scene->SetHostPair0(compositor, reinterpret_cast<uintptr_t>(userData));
    }

    void SetPageCapture(std::shared_ptr<const std::vector<uint8_t>> capture) override
    {
        if (capture == m_PageCapture)
            return;
        m_PageCapture = std::move(capture);
        m_PageCaptureRefused = false;
    }

    void Paint(uint32_t frameId, const CaptureRequests& captures) override
    {
        m_Captures.Add(captures);
        if (!m_Scene || !AttachedBackend(m_Library))
            return;
        // A target taken away drops the wrap of the one before.
        if (m_TargetChanged) {
            m_Scene->SetUserRenderTarget(m_TargetHandle, TargetTexture(), nullptr, mirzel::DepthStencilDesc{});
            m_TargetChanged = false;
        }
        // Without a target of the host's there is nothing to draw into.
        if (!m_TargetHandle)
            return;
        if (m_PageCapture && !m_PageCaptureRefused) {
            if (ReplayPageCapture())
                return;
            m_PageCaptureRefused = true;
            m_Log.Write(Logging::Error, "The loaded page capture cannot be replayed; the view draws its own page");
        }
        mirzel::CommandBuffer* buffer = mirzel::Library::CreateBuffer(PageBufferCapacity, 0, {});
        if (!buffer) {
            m_Log.WriteOnce(m_BufferRefusalSaid, Logging::Error, "Unable to record the page: no command buffer");
            return;
        }
        if (!ImageAlive()) {
            // Made once, and again under a new name when the library released it.
            if (m_ImagePixels.empty())
                m_ImagePixels = MakePageImagePixels();
            m_Resources.Image = mirzel::Library::GetImageName();
            RecordPageImageCreation(*buffer, m_Resources.Image, m_ImagePixels);
            m_Resources.Shadow = mirzel::Library::GetSurfaceName();
            RecordShadowCreation(*buffer, m_Resources.Shadow);
            // The shadow's target exists before a buffer draws into it.
            m_Scene->ExecuteBuffers(&buffer, 1, nullptr);
            buffer->Release();
            m_ImageMade = true;
            m_ImageGeneration = m_ResourceGeneration;
            buffer = mirzel::Library::CreateBuffer(PageBufferCapacity, 0, {});
            if (!buffer)
                return;
        }
        if (!m_Resources.Gradient || !m_Resources.BlendMode) {
            if (mirzel::ShaderManager* manager = mirzel::GetSceneShaderManager(m_Scene)) {
                if (!m_Resources.Gradient)
                    m_Resources.Gradient = MakePageGradient(*manager);
                if (!m_Resources.BlendMode)
                    m_Resources.BlendMode = MakePageBlendMode(*manager);
            }
        }
        mirzel::CommandBuffer* buffers[2] = {
            mirzel::Library::CreateBufferForSurface(m_Resources.Shadow, PageBufferCapacity, 0, {}), buffer};
        if (buffers[0])
            RecordShadow(*buffers[0]);
        RecordDemonstrationPage(*buffer, m_Resources, frameId);
        // The shadow's buffer first: the page draws what it made.
        const uint32_t first = buffers[0] ? 0 : 1;
        DeliverRequestedCaptures(buffers + first, 2 - first);
        m_Scene->ExecuteBuffers(buffers + first, 2 - first, nullptr);
        for (uint32_t i = first; i < 2; ++i)
            buffers[i]->Release();
    }

    void ReleaseRenderingResources() override
    {
        if (m_Scene && AttachedBackend(m_Library))
            m_Scene->DestroyRenderingResources(SceneResourcesButTarget);
    }

private:
    // The capture's own images first, then its frame, which captures of this
    // frame are written from. False when the bytes are no capture the
    // library can replay (it said why).
    bool ReplayPageCapture()
    {
        auto* replay = static_cast<mirzel::CommandBuffersReplay*>(
            m_Scene->ReplayCommandBuffers(m_PageCapture->data(), m_PageCapture->size()));
        if (!replay)
            return false;
        std::vector<mirzel::CommandBuffer*> images(replay->ImageCreationBuffers,
                                                   replay->ImageCreationBuffers + replay->ImageCreationBufferCount);
        if (!images.empty())
            m_Scene->ExecuteBuffers(images.data(), static_cast<uint32_t>(images.size()), nullptr);
        std::vector<mirzel::CommandBuffer*> frame(replay->RootBuffers, replay->RootBuffers + replay->RootBufferCount);
        if (!frame.empty())
            DeliverRequestedCaptures(frame.data(), static_cast<uint32_t>(frame.size()));
        if (replay->ImageReleaseBuffer)
            frame.push_back(replay->ImageReleaseBuffer);
        if (!frame.empty())
            m_Scene->ExecuteBuffers(frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
        replay->Release();
        return true;
    }

    // The frame captures are written from the buffers as recorded, before
    // the scene runs them.
    void DeliverRequestedCaptures(mirzel::CommandBuffer** buffers, uint32_t count)
    {
        if (m_Captures.Frame) {
            void* capture = m_Scene->CaptureCommandBuffers(buffers, count, m_Captures.Frame->Mode);
            DeliverCapture(*m_Captures.Frame, static_cast<mirzel::CaptureBytes*>(capture));
            m_Captures.Frame.reset();
        }
        if (m_Captures.Page) {
            void* capture = m_Scene->CaptureCommandBuffers(buffers, count, m_Captures.Page->Mode);
            DeliverCapture(*m_Captures.Page, static_cast<mirzel::CaptureBytes*>(capture));
            m_Captures.Page.reset();
        }
        if (m_Captures.Backend) {
            m_BackendCapture.Arm(*m_Captures.Backend);
            m_Scene->RequestBackendCapture(&m_BackendCapture);
            m_Captures.Backend.reset();
        }
    }

    bool ImageAlive() const { return m_ImageMade && m_ImageGeneration == m_ResourceGeneration; }

    mirzel::TextureDesc TargetTexture() const
    {
        mirzel::TextureDesc desc{};
        desc.Width = m_TargetDescription.Width;
        desc.Height = m_TargetDescription.Height;
        desc.MipLevels = 1;
        desc.SampleCount = m_TargetDescription.SampleCount ? m_TargetDescription.SampleCount : 1;
        desc.RenderTarget = 1;
        desc.Format = static_cast<mirzel::PixelFormat>(m_TargetDescription.Format);
        desc.ContentWidth = m_TargetDescription.Width;
        desc.ContentHeight = m_TargetDescription.Height;
        return desc;
    }

    mirzel::IRenderingLibrary& m_Library;
    const EngineLog& m_Log;
    const uint32_t& m_ResourceGeneration;
    mirzel::Scene* const m_Scene;
    mirzel::ISubLayerCompositor* m_Compositor = nullptr;
    void* m_CompositorValue = nullptr;
    void* m_TargetHandle = nullptr;
    RenderTargetDescription m_TargetDescription;
    bool m_TargetChanged = false;
    PageResources m_Resources;
    bool m_ImageMade = false;
    uint32_t m_ImageGeneration = 0;
    // Borrowed by the buffer that creates the image, until it is released.
    std::vector<uint8_t> m_ImagePixels;
    std::atomic<bool> m_BufferRefusalSaid{false};
    CaptureRequests m_Captures;
    std::shared_ptr<const std::vector<uint8_t>> m_PageCapture;
    bool m_PageCaptureRefused = false; // said once per capture
    // Outlives the scene: the destructor ends the scene first.
    BackendCaptureForwarder m_BackendCapture;
};

class MirzelRenderingLink final : public RenderingLink {
public:
    MirzelRenderingLink(const EngineLog& log, mirzel::IRenderingLibrary* hostLibrary)
        : m_Log(log)
        , m_LogHandler(log)
        , m_Library(hostLibrary)
    {
    }

    ~MirzelRenderingLink() override
    {
        if (!m_Own)
            return;
        if (m_Library)
            m_Library->Uninitialize();
        if (m_HostAllocator)
            DestroyAdaptedRenderingAllocatorAndLogger(m_HostAllocator, m_AdaptedAllocator, nullptr);
    }

    bool StartOwn(const LibraryParams& params)
    {
        m_Own = true;
        mirzel::IAllocator* allocator = &m_Heap;
        if (params.Allocator) {
            mirzel::Logging::ILogHandler* unused = nullptr;
            AdaptRenderingAllocatorAndLoggerFromVelmor(params.Allocator, nullptr, &m_AdaptedAllocator, &unused);
            if (!m_AdaptedAllocator)
                return false;
            m_HostAllocator = params.Allocator;
            allocator = m_AdaptedAllocator;
        }
        mirzel::RenderingLibraryParams libraryParams;
        libraryParams.Allocator = allocator;
        libraryParams.LogLevel = params.LogLevel;
        // Never null: the library would write a log file of its own.
        libraryParams.LogHandler = &m_LogHandler;
        m_Library = mirzel::IRenderingLibrary::Initialize(libraryParams);
        return m_Library != nullptr;
    }

    void SetBackend(mirzel::RendererBackend* backend) override
    {
        // The library takes a missing back end for a broken host; hosts
        // without a back end draw nothing.
        if (m_Own && backend)
            m_Library->AttachBackend(backend);
    }

    void ReleaseRenderingResources() override
    {
        if (m_Own && AttachedBackend(*m_Library)) {
            m_Library->DestroyRenderingResources();
            ++m_ResourceGeneration;
        }
    }

    std::unique_ptr<ViewPage> CreateViewPage() override
    {
        // Once per library: the library keeps the typeface until it ends.
        if (!m_FontRegistered) {
            m_Typeface = RegisterPageFont(*m_Library, m_Log);
            m_ColorTypeface = RegisterPageColorFont(*m_Library, m_Log);
            m_FontRegistered = true;
        }
        return std::make_unique<MirzelViewPage>(*m_Library, m_Log, m_ResourceGeneration, m_Typeface,
                                                m_ColorTypeface);
    }

private:
    const EngineLog& m_Log;
    HeapAllocator m_Heap;
    LinkLogHandler m_LogHandler;
    mirzel::IRenderingLibrary* m_Library;
    bool m_Own = false;
    uint32_t m_ResourceGeneration = 0; // render thread
    bool m_FontRegistered = false;    // render thread
    int32_t m_Typeface = -1;
    int32_t m_ColorTypeface = -1;
    IAllocator* m_HostAllocator = nullptr;
    mirzel::IAllocator* m_AdaptedAllocator = nullptr;
};

} // namespace

std::unique_ptr<RenderingLink> RenderingLink::Make(const LibraryParams& params, mirzel::IRenderingLibrary* hostLibrary,
                                                   const EngineLog& log)
{
    auto link = std::make_unique<MirzelRenderingLink>(log, hostLibrary);
    if (!hostLibrary && !link->StartOwn(params))
        return nullptr;
    return link;
}

} // namespace velmor::standin
