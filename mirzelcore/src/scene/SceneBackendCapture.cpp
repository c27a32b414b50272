/*
 * Takes, saves and replays captures of the back end's state. A request stores a receiver, which
 * TakeBackendCaptureReceiver hands out once and clears. DeliverBackendCapture copies the library's
 * and the scene's resource tables into local lists and points a BackendCaptureSources at those
 * copies and at the scene's live rings. It serializes the sources with the given views and
 * constant updates, then passes the result, or null on failure, to the receiver. Loading parses a
 * capture; uploading and executing one check for the render thread and need a back end.
 */
#include "scene/SceneImpl.h"

#include "capture/BackendCapturePlayback.h"
#include "capture/BackendCaptureReader.h"
#include "capture/BackendCaptureWriter.h"
#include "logging/LibraryLogger.h"
#include "resources/PathsManager.h"
#include "resources/ScratchTextureManager.h"
#include "scene/CompositorTextureManager.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneShaderManager.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawer.h"
#include "text/TextAtlasManager.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <mirzel/CaptureBytes.h>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

template <class T>
using CopyList = pyq::dyn_array_vector<T, LibraryMemory>;

// Wraps a copy's data pointer and size without copying, so the list must outlive every use of the
// view; here that use ends with SerializeBackendCapture.
template <class T>
CaptureList<T> ListOf(const CopyList<T>& list)
{
    return CaptureList<T>{list.Data(), list.Size()};
}

// Copies of the library's and the scene's tables, taken under their locks,
// for the writer to read after they are released.
struct CaptureCopies {
    // All nine lists are locals of DeliverBackendCapture and are destroyed when it returns.
    CopyList<CapturedPipelineState> Pipelines;
    CopyList<PathBuffers> Paths;
    CopyList<RenderTextureDesc> Textures;
    CopyList<RenderTextureDesc> CachedTextures;
    CopyList<RenderTextureDesc> CompositionTextures;
    CopyList<uint32_t> GradientTextures;
    CopyList<RenderTextureDesc> AtlasTextures;
    CopyList<RenderTextureDesc> ScratchTextures;
    CopyList<ScratchDepthEntry> ScratchDepthStencils;
};

} // namespace

// Replaces any pending receiver without notifying it.
void SceneImpl::RequestBackendCapture(BackendCaptureReceiver* receiver)
{
    m_CaptureReceiver = receiver;
}

// A receiver is handed out once: later calls return null until a new request.
BackendCaptureReceiver* SceneImpl::TakeBackendCaptureReceiver()
{
    BackendCaptureReceiver* receiver = m_CaptureReceiver;
    m_CaptureReceiver = nullptr;
    return receiver;
}

void SceneImpl::DeliverBackendCapture(BackendCaptureReceiver& receiver, const BackendBufferView* views,
                                      uint32_t viewCount, const ConstantBufferUpdate* updates, uint32_t updateCount)
{
    // Every path through this method calls Deliver exactly once, with null when there is no back
    // end or a copy failed.
    RendererBackend* backend = m_Library->GetBackend();
    if (!backend) {
        receiver.Deliver(nullptr);
        return;
    }
    CaptureCopies copies;
    // Each copy call stands left of && copied, so a failure does not stop later copies. The one
    // exception is the scratch depth-stencil copy, which is skipped when the scratch color copy
    // fails.
    bool copied = true;
    {
        // Only the pipeline cache is copied under the library mutex; the managers' copy calls
        // below run after it is released.
        ConditionalMutexLock lock(m_Library->LibraryMutex(), LibraryLockingSwitch());
        copied = copies.Pipelines.Reserve(uint32_t(m_Library->Pipelines().Cache().Size()));
        m_Library->Pipelines().Cache().ForEach([&copies](const PipelineStateDesc& desc, uint32_t id) {
            copies.Pipelines.PushBack(CapturedPipelineState{desc, id});
        });
    }
    if (PathsManager* paths = m_Library->GetPathsManager())
        copied = paths->CopyRecords(copies.Paths) && copied;
    copied = m_Library->GetTextureManager().CopyTextures(copies.Textures, copies.CachedTextures) && copied;
    if (m_CompositorTextures)
        copied = m_CompositorTextures->CopyTextures(copies.CompositionTextures) && copied;
    if (TextAtlasManager* atlases = m_Library->GetTextAtlasManager())
        copied = atlases->CopyAtlasTextures(copies.AtlasTextures) && copied;
    if (ScratchTextureManager* scratch = m_Library->GetScratchTextureManager())
        copied = scratch->CopyColorTextures(copies.ScratchTextures) && scratch->CopyDepthStencils(copies.ScratchDepthStencils) &&
                 copied;

    BackendCaptureSources sources;
    sources.RenderTarget = FrameTarget();
    sources.Samplers = &m_Library->Samplers();
    sources.PipelineStates = ListOf(copies.Pipelines);
    // Slot 0 holds the scene's constant ring and slot 1 the glyph drawer's. The geometry ring is
    // passed by address rather than copied.
    sources.ConstantRings[0] = m_DynamicBuffers;
    sources.GeometryRing = &m_GeometryRing;
    sources.Paths = ListOf(copies.Paths);
    if (GlyphDrawer* glyphs = m_Library->GetGlyphDrawer()) {
        sources.ConstantRings[1] = glyphs->Constants();
        if (glyphs->Buffers())
            sources.GlyphRing = &glyphs->Buffers()->Sets();
    }
    sources.Textures = ListOf(copies.Textures);
    sources.CachedTextures = ListOf(copies.CachedTextures);
    sources.CompositionTextures = ListOf(copies.CompositionTextures);
    if (m_ShaderManager) {
        const ShaderGradientTextureCache& gradients = m_ShaderManager->GradientCache();
        copied = copies.GradientTextures.Reserve(gradients.TextureCount()) && copied;
        for (uint32_t i = 0; i < gradients.TextureCount(); ++i)
            copies.GradientTextures.PushBack(uint32_t(gradients.TextureId(i)));
        sources.GradientTextureIds = ListOf(copies.GradientTextures);
        sources.GradientTextureDesc = gradients.RampTextureDesc();
    }
    sources.AtlasTextures = ListOf(copies.AtlasTextures);
    sources.ScratchTextures = ListOf(copies.ScratchTextures);
    sources.ScratchDepthStencils = ListOf(copies.ScratchDepthStencils);

    // The failure check comes after the sources are filled, so one failed copy anywhere, gradient
    // ids included, yields null.
    if (!copied) {
        LibraryLogger::LogAllocationFailure();
        receiver.Deliver(nullptr);
        return;
    }
    receiver.Deliver(SerializeBackendCapture(sources, *backend, views, viewCount, updates, updateCount));
}

LoadedBackendCapture* SceneImpl::LoadBackendCapture(const void* capture, uint64_t size)
{
    return ParseBackendCapture(capture, size);
}

bool SceneImpl::UploadBackendCapture(LoadedBackendCapture* capture)
{
    CheckRenderThread("mirzel::SceneImpl::UploadBackendCapture");
    RendererBackend* backend = m_Library->GetBackend();
    if (!backend)
        return !LibraryLogger::LogError("A backend capture cannot be uploaded without a back end");
    const UserRenderTarget target = UserTarget();
    CapturePlaybackTarget playback;
    // The host's native handles pass through uintptr_t to become pointers.
    playback.NativeRenderTarget = reinterpret_cast<const void*>(uintptr_t(target.NativeTarget));
    playback.NativeDepthStencil = reinterpret_cast<const void*>(uintptr_t(target.NativeDepthStencil));
    return mirzel::UploadBackendCapture(capture, *backend, playback);
}

int32_t SceneImpl::ExecuteBackendCapture(LoadedBackendCapture* capture)
{
    CheckRenderThread("mirzel::SceneImpl::ExecuteBackendCapture");
    RendererBackend* backend = m_Library->GetBackend();
    if (!backend)
        return LibraryLogger::LogError("A backend capture cannot be executed without a back end"), 0;
    // The comma operator makes the result 0 whatever LogError returns.
    return mirzel::ExecuteBackendCapture(capture, *backend);
}

} // namespace mirzel
