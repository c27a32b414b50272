/*
 * Builds and tears down a scene and forwards the host's thin calls to its helpers and to the
 * library. The constructor sizes the geometry ring from the settings, creates the shader,
 * compositor-texture and dynamic-buffer helpers, reserves backend ids and reports the scene to the
 * library. Destroy reports the removal and then deletes the object, whose destructor frees the
 * arena, the owned resource-command buffers and the helpers. ProcessBuffers numbers each call
 * under the scene lock before running the body; ExecuteBuffers processes and submits in one
 * render-thread step, while ExecuteBackendBuffers submits a frame processed earlier. Image lookups
 * search the scene's own records before the library's texture manager.
 */
#include "scene/SceneImpl.h"

#include "base/LibrarySettings.h"
#include "capture/CommandBuffersCaptureReader.h"
#include "capture/CommandBuffersCaptureWriter.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "scene/CompositorTextureManager.h"
#include "scene/FrameSubmission.h"
#include "scene/SceneShaderManager.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneLibrary.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// A target with no backend resources: each id is InvalidBackendId and there is one sample per
// pixel.
RenderTextureDesc EmptyRenderTarget()
{
    RenderTextureDesc target{};
    target.Texture.SampleCount = 1;
    target.ColorId = InvalidBackendId;
    target.DepthStencilId = InvalidBackendId;
    target.ResolveId = InvalidBackendId;
    return target;
}

} // namespace

SceneImpl::SceneImpl(SceneLibrary* library, uint32_t id, const SceneSettings* settings)
    : m_Library(library)
    , m_Id(id)
{
    // Zero means the default for each field on its own; the ring validates
    // and clamps what remains.
    const SceneSettings given = settings ? *settings : SceneSettings{};
    // Each field falls back on its own. For example, MinVertexCount 0 and RingSize 3 give the
    // default vertex minimum and a ring of 3.
    const uint64_t minVertices =
        given.MinVertexCount ? given.MinVertexCount : ScratchBufferManager::DefaultMinVertexCount;
    const uint64_t minIndices = given.MinIndexCount ? given.MinIndexCount : ScratchBufferManager::DefaultMinIndexCount;
    const uint32_t ringSize = given.RingSize ? given.RingSize : ScratchBufferManager::DefaultRingSize;
    m_GeometryRing.Init(library->BackendIds(), minVertices, minIndices, ringSize);

    m_UserTarget.Target = EmptyRenderTarget();
    m_FrameTarget.Target = EmptyRenderTarget();
    // Paths made anew every frame bring new tessellation ids every frame.
    m_Paths.KeepErasedNodes();
    m_FrameAllocator = ThreadScratchArena::Create(FrameAllocatorBlockSize, FrameAllocatorBlockEntries);
    if (id == InvalidBackendId)
        LibraryLogger::LogAssert("Scene created with reserved ID, GPU statistics will be wrong!");

    // The format passed is still the value-initialized one from EmptyRenderTarget, since no user
    // target has been set yet.
    m_ShaderManager =
        LibraryNew<SceneShaderManager>(library, this, uint32_t(m_FrameTarget.Target.Texture.Format));
    m_CompositorTextures = LibraryNew<CompositorTextureManager>(this);
    m_DynamicBuffers = LibraryNew<DynamicBuffers>(library->BackendIds(), id);
    // The null check means the copy pool is attached only to a buffer that was actually made.
    if (m_DynamicBuffers)
        m_DynamicBuffers->SetCopyPool(&library->ConstantCopies());
    // Only the user target's colour id is reserved here; the frame target's ids stay
    // InvalidBackendId.
    m_UserTarget.Target.ColorId = library->BackendIds().NewTextureId();
    m_ReservedDepthStencilId = library->BackendIds().NewDepthStencilId();
    m_Library->NotifySceneCreated(id);
}

SceneImpl::~SceneImpl()
{
    ThreadScratchArena::Destroy(m_FrameAllocator);
    // FreeAll nulls each entry as it deletes it, so neither map is left holding dangling pointers.
    FreeAll(m_TargetCommands);
    FreeAll(m_KeyedCommands);
    LibraryDelete(m_DynamicBuffers);
    LibraryDelete(m_CompositorTextures);
    LibraryDelete(m_ShaderManager);
}

void SceneImpl::FreeAll(ResourceCommandMap& map)
{
    map.ForEachValue([](BackendResourceBuffer*& buffer) {
        LibraryDelete(buffer);
        buffer = nullptr;
    });
}

SceneBackendBuffers* SceneImpl::ProcessBuffers(CommandBuffer** buffers, uint32_t count, FrameStatistics* statistics)
{
    // Sampled once: the body may switch locking on, and a lock not taken must
    // not be released.
    ConditionalMutexLock lock(m_SceneLock, LibraryLockingSwitch());
    // The count is read and incremented under the lock while locking is on, so the first call gets
    // 0 and concurrent calls get distinct numbers.
    const uint32_t callNumber = m_CallCount++;
    return ProcessBuffersBody(buffers, count, callNumber, statistics);
}

void SceneImpl::ExecuteBackendBuffers(SceneBackendBuffers* frame, FrameStatistics* out)
{
    CheckRenderThread("mirzel::SceneImpl::ExecuteBackendBuffers");
    SubmitFrame(*m_Library, *this, frame, out);
}

void SceneImpl::ExecuteBuffers(CommandBuffer** buffers, uint32_t count, FrameStatistics* statistics)
{
    CheckRenderThread("mirzel::SceneImpl::ExecuteBuffers");
    SceneBackendBuffers* frame = ProcessBuffers(buffers, count, statistics);
    // A null frame has nothing to submit or release.
    if (!frame)
        return;
    SubmitFrame(*m_Library, *this, frame, statistics);
    // This path created the frame, so it releases it after submission; ExecuteBackendBuffers
    // leaves that to its caller.
    frame->Release();
}

void SceneImpl::SetHostRect(const float rect[5])
{
    // A null rect is ignored; otherwise exactly five floats are read from it.
    if (rect)
        std::memcpy(m_HostRect, rect, sizeof(m_HostRect));
}

void SceneImpl::SetHostPair0(ISubLayerCompositor* compositor, uint64_t value)
{
    m_Compositor = compositor;
    m_CompositorValue = value;
}

void SceneImpl::SetHostPair1(void* object, uint64_t value)
{
    m_CustomEffectHandler = object;
    m_CustomEffectValue = value;
}

void SceneImpl::DeleteCompositionTexture(const char* name, int32_t compositionId)
{
    // Deletion takes the library's resource mutex, while RegisterComposition takes no lock.
    OwnedConditionalMutexLock lock(m_Library->ResourceMutex(), LibraryLockingSwitch());
    if (m_CompositorTextures)
        m_CompositorTextures->DeleteCompositionTexture(compositionId, name);
}

void SceneImpl::RegisterComposition(const char* name, int32_t compositionId)
{
    if (m_CompositorTextures)
        m_CompositorTextures->RegisterComposition(compositionId, name);
}

void* SceneImpl::CaptureCommandBuffers(CommandBuffer** buffers, uint32_t count, int32_t mode)
{
    CaptureSceneView view;
    {
        // Width and height are read together under the user-target lock, so both come from the
        // same SetUserRenderTarget.
        ConditionalMutexLock lock(m_UserTargetLock, LibraryLockingSwitch());
        view.TargetWidth = m_UserTarget.Target.Texture.Width;
        view.TargetHeight = m_UserTarget.Target.Texture.Height;
    }
    view.AntialiasedClipping = GetLibrarySettings().EnableAAClipping ? 1 : 0;
    view.Backend = m_Library->GetBackend();
    view.Scene = this;
    view.Fonts = m_Library->GetFontManager();
    // The lambda captures nothing, so it can serve as a plain function pointer; the scene comes
    // back through the void pointer.
    view.FindImage = [](void* scene, int32_t id, TextureRecord& out) {
        return static_cast<SceneImpl*>(scene)->FindImage(id, out);
    };
    return SerializeCommandBuffersCapture(view, buffers, count, mode);
}

void* SceneImpl::ReplayCommandBuffers(const void* bytes, uint64_t size)
{
    return ParseCommandBuffersCapture(bytes, size, m_ShaderManager, m_Library->GetFontManager());
}

void SceneImpl::Destroy()
{
    m_Library->NotifySceneDestroyed(m_Id);
    // The object is gone after this call, so nothing may touch it afterwards.
    LibraryDelete(this);
}

int32_t* SceneImpl::GetRenderTargetTextureId(int32_t* out)
{
    // This reports the frame target's colour id, not the user target's. A null out writes nothing
    // and returns null.
    if (out)
        *out = int32_t(m_FrameTarget.Target.ColorId);
    return out;
}

int32_t SceneImpl::ReservedMethod()
{
    LibraryLogger::Log(Logging::Error, "Illegal usage of ReservedMethod API!");
    return 0;
}

bool SceneImpl::FindImage(int32_t imageId, TextureRecord& out)
{
    if (const TextureRecord* record = m_Images.Find(uint32_t(imageId))) {
        out = *record;
        return true;
    }
    // Only ids without a scene record reach the library's registry.
    return m_Library->GetTextureManager().FindTextureQuietly(imageId, out);
}

bool SceneImpl::FindRenderTargetImage(int32_t imageId, RenderTextureDesc& out)
{
    if (const TextureRecord* record = m_Images.Find(uint32_t(imageId))) {
        // A scene record shadows the library's: if its colour id is invalid, the result is false
        // without looking in the registry.
        if (record->Render.ColorId == InvalidBackendId)
            return false;
        out = record->Render;
        return true;
    }
    return m_Library->GetTextureManager().GetRenderTargetTexture(imageId, out);
}

} // namespace mirzel
