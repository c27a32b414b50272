/*
 * Handles the host's render target and the teardown of the scene's GPU resources. Each operation
 * writes its commands into a local 1024-byte resource buffer, which ExecuteNow hands to the back
 * end at once in phase 2. SetUserRenderTarget rewrites the target record under the user-target
 * lock, destroys any earlier wrap and wraps the new target, then runs the buffer outside the lock.
 * UserTarget and SnapshotUserRenderTarget copy the record under that same lock.
 * DestroyRenderingResources runs on the render thread under the scene lock and uses bit flags to
 * choose which owners write their destructions.
 */
#include "logging/LibraryLogger.h"
#include "scene/CompositorTextureManager.h"
#include "scene/SceneImpl.h"
#include "scene/SceneShaderManager.h"
#include "scene/SceneLibrary.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

// The host's render target and the scene's GPU resources: written into a
// local resource buffer that the back end runs at once (render thread).

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// This is the starting capacity only; the stream grows when a command needs more room.
constexpr uint64_t ImmediateBufferBytes = 1024;
constexpr uint32_t ImmediatePhase = 2;

// Bit flags for DestroyRenderingResources, which can be combined: 4 | 8 = 12 destroys the geometry
// ring and the gradient cache.
constexpr int32_t DestroyConstantBuffers = 1;
constexpr int32_t DestroyGeometryRing = 4;
constexpr int32_t DestroyGradientCache = 8;
constexpr int32_t DestroyCompositionTextures = 0x10;
constexpr int32_t DestroyUserTargetWrap = 0x20;

// Any other format only logs an assert; the target is still set.
bool IsSupportedTargetFormat(PixelFormat format)
{
    return format == PixelFormat::RGBA8 || format == PixelFormat::RGBA16F || format == PixelFormat::RGBA32F ||
           format == PixelFormat::RenderTarget4Byte;
}

// Handles are stored as 64-bit words so they can be compared with earlier records; null becomes 0.
uint64_t HandleWord(const void* handle)
{
    return uint64_t(reinterpret_cast<uintptr_t>(handle));
}

} // namespace

UserRenderTarget SceneImpl::UserTarget()
{
    ConditionalMutexLock lock(m_UserTargetLock, LibraryLockingSwitch());
    // A copy taken under the lock, so the caller never sees a record halfway through an update.
    return m_UserTarget;
}

void SceneImpl::SnapshotUserRenderTarget()
{
    ConditionalMutexLock lock(m_UserTargetLock, LibraryLockingSwitch());
    // The frame works from this copy, so later calls to SetUserRenderTarget do not change it.
    m_FrameTarget = m_UserTarget;
}

void SceneImpl::ExecuteNow(BackendResourceBuffer& resources)
{
    // With no back end attached, nothing runs and the commands are dropped along with the buffer.
    if (RendererBackend* backend = m_Library->GetBackend()) {
        const BackendBufferView view = resources.View();
        backend->ExecuteResourceCommands(&view, 1, ImmediatePhase);
    }
}

void SceneImpl::DestroyUserRenderTarget(const UserRenderTarget& record, BackendResourceBuffer& resources)
{
    // The color texture is destroyed only when a native target was wrapped. An invalid id only
    // logs and destroys nothing.
    static constexpr const char* InvalidId = "The UserRT Id should always be valid for the lifetime of the Scene.";
    if (record.Target.ColorId == InvalidBackendId)
        LibraryLogger::LogAssert(InvalidId);
    else if (record.NativeTarget)
        resources.DestroyTexture(record.Target.ColorId);
    // The depth-stencil is destroyed only when the record holds a native one.
    if (record.NativeDepthStencil) {
        if (record.Target.DepthStencilId == InvalidBackendId)
            LibraryLogger::LogAssert(InvalidId);
        else
            resources.DestroyDepthStencilTexture(record.Target.DepthStencilId);
    }
}

bool SceneImpl::TargetFitsBackend(const TextureDesc& desc) const
{
    const RendererCaps& caps = m_Library->Caps();
    // Before a back end is attached nothing is known to be too large.
    if ((caps.MaxTextureWidth == 0 || desc.Width <= caps.MaxTextureWidth) &&
        (caps.MaxTextureHeight == 0 || desc.Height <= caps.MaxTextureHeight))
        return true;
    LibraryLogger::LogParts(Logging::Error, "User render target of ", desc.Width, "x", desc.Height,
                            " exceeds the back end's maximum texture size of ", caps.MaxTextureWidth, "x",
                            caps.MaxTextureHeight, "! It is not used; frames into it draw nothing.");
    return false;
}

void SceneImpl::SetUserRenderTarget(void* nativeTarget, const TextureDesc& desc, void* nativeDepthStencil,
                                    const DepthStencilDesc& depthDesc)
{
    // An unsupported format is only reported; the rest of the call still goes ahead.
    if (!IsSupportedTargetFormat(desc.Format))
        LibraryLogger::LogAssert("Trying to use unsupported RT format");
    // The host's earlier target goes all the same: it was replaced.
    const bool fits = TargetFitsBackend(desc);
    // A refused target is recorded with null handles and Refused = 1, so nothing is wrapped. An
    // earlier wrap is still destroyed below.
    if (!fits) {
        nativeTarget = nullptr;
        nativeDepthStencil = nullptr;
    }

    BackendResourceBuffer resources(ImmediateBufferBytes);
    {
        ConditionalMutexLock lock(m_UserTargetLock, LibraryLockingSwitch());
        // The old record is copied before any field changes, so the destruction below uses the
        // earlier ids and handles.
        const UserRenderTarget previous = m_UserTarget;
        RenderTextureDesc& target = m_UserTarget.Target;
        // Without a depth-stencil the id is cleared. The warning appears only when a fitting
        // target drops a depth-stencil it used before.
        if (!nativeDepthStencil) {
            if (fits && target.DepthStencilId != InvalidBackendId)
                LibraryLogger::LogWarning(
                    "Switching from using a user Depth-Stencil texture to using one of Mirzel's shared DS textures "
                    "may result in missing texture errors in the backend when done in combination with "
                    "velmor::ViewSettings::ExecuteCommandProcessingWithLayout!");
            target.DepthStencilId = InvalidBackendId;
        } else if (HandleWord(nativeDepthStencil) != previous.NativeDepthStencil) {
            target.DepthStencilId = m_ReservedDepthStencilId;
        }
        m_UserTarget.NativeTarget = HandleWord(nativeTarget);
        target.Texture = desc;
        m_UserTarget.NativeDepthStencil = HandleWord(nativeDepthStencil);
        target.DepthStencil = depthDesc;
        m_UserTarget.Refused = fits ? 0 : 1;

        // The destroy is written before the wrap in the same buffer, so the back end releases the
        // old target before it wraps the new one.
        if (m_UserTargetWrapped) {
            DestroyUserRenderTarget(previous, resources);
            m_UserTargetWrapped = false;
        }
        if (fits && (desc.ContentWidth == 0 || desc.ContentHeight == 0))
            LibraryLogger::LogWarning("User render target has a zero-area content rectangle! This can lead to "
                                      "undesired behaviour and is usually an error. Verify that the dimensions passed "
                                      "to the scene's render target are set.");
        // The color id is reused unchanged. The depth description is passed only when a native
        // depth-stencil exists.
        if (nativeTarget) {
            resources.WrapUserRenderTarget(nativeTarget, desc, target.ColorId, nativeDepthStencil,
                                           nativeDepthStencil ? &depthDesc : nullptr, target.DepthStencilId);
            m_UserTargetWrapped = true;
        }
    }
    // Runs after the lock is released, so the back end's work does not hold up readers of the
    // target record.
    ExecuteNow(resources);

    // The format is updated even for a refused target.
    if (m_ShaderManager)
        m_ShaderManager->SetTargetFormat(uint32_t(desc.Format));

    // A host without its own depth-stencil passes no description to compare.
    if (nativeDepthStencil && (desc.Width != depthDesc.Width || desc.Height != depthDesc.Height))
        LibraryLogger::LogAssert("RenderTarget and DepthStencil sizes do not match!");
}

void SceneImpl::DestroyRenderingResources(int32_t flags)
{
    // Runs only on the render thread, since the buffer executes immediately.
    CheckRenderThread("mirzel::SceneImpl::DestroyRenderingResources");
    ConditionalMutexLock lock(m_SceneLock, LibraryLockingSwitch());
    BackendResourceBuffer resources(ImmediateBufferBytes);
    // Destructions are written in this order, and the constant buffers come last.
    if (flags & DestroyGeometryRing)
        m_GeometryRing.DestroyResources(resources);
    if ((flags & DestroyGradientCache) && m_ShaderManager)
        m_ShaderManager->GradientCache().DestroyRenderingResources(resources);
    if ((flags & DestroyCompositionTextures) && m_CompositorTextures)
        m_CompositorTextures->DestroyResources(resources);
    if (flags & DestroyUserTargetWrap) {
        ConditionalMutexLock targetLock(m_UserTargetLock, LibraryLockingSwitch());
        if (m_UserTargetWrapped) {
            DestroyUserRenderTarget(m_UserTarget, resources);
            m_UserTargetWrapped = false;
        }
    }
    if ((flags & DestroyConstantBuffers) && m_DynamicBuffers)
        m_DynamicBuffers->DestroyResources(resources);
    // With flags of 0 nothing is written and nothing is executed.
    if (flags != 0)
        ExecuteNow(resources);
}

} // namespace mirzel
