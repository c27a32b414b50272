#pragma once

#include "backend/BackendBuffer.h"
#include "backend/ClearRequest.h"
#include "backend/PendingClearTargets.h"
#include "backend/StateHandler.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/ResourceTypes.h"

#include <cstdint>

namespace mirzel {

class PipelineSource;
class DynamicBuffers;
struct ClearGeometry;

// The command buffers of one render context, its draw-state handler and the
// checked entry points that draw code uses to write them. The entry points
// test their arguments first: a failed test is reported through the assertion
// logger and nothing is written. Used by the one thread that runs the render context.
class BackendCommandContext {
public:
    static constexpr uint64_t CommandPayloadCapacity = 160;
    static constexpr uint32_t CommandHeaderCapacity = 10;
    static constexpr uint64_t ResourcePayloadCapacity = 192;
    static constexpr uint32_t ResourceHeaderCapacity = 3;
    // Pixel-stage texture and sampler slots 0 to 4; one constant buffer per stage.
    static constexpr uint32_t PixelResourceSlots = 5;
    static constexpr uint32_t ConstantBufferSlots = 1;

    BackendCommandContext();
    BackendCommandContext(const BackendCommandContext&) = delete;
    BackendCommandContext& operator=(const BackendCommandContext&) = delete;

    // Replaces both buffers by empty ones with these capacities, resets the
    // state handler and clears the library and ring pointers; the resource
    // buffer's owner and the frame id are `id`.
    void Init(uint64_t payloadCapacity, uint32_t headerCapacity, uint32_t id);
    // The same, but the new buffers are `keptCommands` and `keptResources`,
    // emptied, which receive the context's old ones: storage kept from an
    // earlier frame serves again instead of being allocated afresh.
    void Init(uint64_t payloadCapacity, uint32_t headerCapacity, uint32_t id, BackendBuffer& keptCommands,
              BackendResourceBuffer& keptResources);

    StateHandler& State() { return m_StateHandler; }
    // The library's pipeline cache and the scene's constant-buffer ring; set by
    // the frame's processing, null before.
    void SetLibrary(PipelineSource* library) { m_Library = library; }
    PipelineSource* Library() const { return m_Library; }
    void SetDynamicBuffers(DynamicBuffers* buffers) { m_DynamicBuffers = buffers; }
    DynamicBuffers* GetDynamicBuffers() const { return m_DynamicBuffers; }
    // Where clears drawn as geometry reserve and record their triangle, and
    // what draws them there; null before the frame's processing sets them.
    using ClearDrawer = void (*)(BackendCommandContext& context, const ClearRequest& clear);
    void SetClearGeometry(ClearGeometry* geometry, ClearDrawer drawer)
    {
        m_ClearGeometry = geometry;
        m_ClearDrawer = geometry ? drawer : nullptr;
    }
    ClearGeometry* GetClearGeometry() const { return m_ClearGeometry; }
    // Draws `clear` over the whole target; false without a drawer.
    bool DrawClear(const ClearRequest& clear)
    {
        if (!m_ClearDrawer)
            return false;
        m_ClearDrawer(*this, clear);
        return true;
    }
    // The owning render context's targets to clear at their first bind; null
    // (the default) clears none. Init keeps it.
    void SetPendingClearTargets(PendingClearTargets* targets) { m_PendingClears = targets; }
    PendingClearTargets* GetPendingClearTargets() const { return m_PendingClears; }
    // A colour clear of `target` went into the commands: it leaves the list,
    // later entries keeping their order. Only a clear done takes the entry, so
    // a request dropped before its clear (a popped state, another target
    // requested first) leaves the target to be cleared by its next bind.
    void ClearPerformed(const RenderTargetDesc& target, const ClearRequest& clear);
    // Copies the back end's switches into the context and its handler.
    void TakeCaps(const RendererCaps& caps);

    BackendBuffer& Commands() { return m_Commands; }
    const BackendBuffer& Commands() const { return m_Commands; }
    BackendResourceBuffer& Resources() { return m_Resources; }
    const BackendResourceBuffer& Resources() const { return m_Resources; }
    uint32_t Id() const { return m_Id; }

    // Copied from the back end's deferred-resolve capability.
    void SetDeferredResolve(bool on) { m_DeferredResolve = on; }
    bool DeferredResolve() const { return m_DeferredResolve; }
    // Set while a target bound with a deferred resolve waits for it.
    bool ResolvePending() const { return m_ResolvePending; }
    // Null (the default) when states are not tracked.
    void SetStateTracker(TextureStateTracker* tracker) { m_StateTracker = tracker; }

    // Each returns true when the command was appended. A null id list with a
    // count above 0 is refused.
    bool SetVSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    bool SetPSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    bool SetPSSamplers(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    bool SetPSTextures(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    bool TransitionTexture(uint32_t textureId, TextureState oldState, TextureState newState);
    bool TransitionDepthStencil(uint32_t depthStencilId);

    // Binds a render target: in deferred-resolve mode with the clear embedded
    // and the resolve deferred for a multisampled target with a resolve
    // texture (the resolve then becomes pending); otherwise as a plain bind.
    bool SetRenderTarget(const RenderTextureDesc& target, const ClearRequest& clear);
    // Resolves a multisampled target into its resolve texture.
    bool ResolveRenderTarget(const RenderTextureDesc& target);
    bool PerformDeferredResolve();

private:
    void ResetState(uint32_t id);
    void Track(uint32_t textureId, TextureState state);

    PipelineSource* m_Library = nullptr;
    DynamicBuffers* m_DynamicBuffers = nullptr;
    ClearGeometry* m_ClearGeometry = nullptr;
    ClearDrawer m_ClearDrawer = nullptr;
    PendingClearTargets* m_PendingClears = nullptr;
    StateHandler m_StateHandler;
    TextureStateTracker* m_StateTracker = nullptr;
    BackendResourceBuffer m_Resources;
    BackendBuffer m_Commands;
    uint32_t m_Id = InvalidBackendId;
    bool m_DeferredResolve = false;
    bool m_ResolvePending = false;
};

} // namespace mirzel
