#pragma once

#include "backend/DrawState.h"
#include "containers/UnorderedMap.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/RendererCaps.h>

#include <cstdint>

namespace mirzel {

class BackendBuffer;
class BackendCommandContext;

// Receives the texture states that the context's commands imply, for back
// ends that want resource-state transitions. Each call may append at most one
// BC_TransitionTexture to the context's commands.
class TextureStateTracker {
public:
    virtual ~TextureStateTracker() = default;
    virtual void TrackTextureState(uint32_t textureId, TextureState state) = 0;
};

// The stack of requested draw states of one render context and the state last
// told to the back end. Draw code edits the top entry (marking dirty bits) and
// pushes and pops around nested work; nothing is written until
// ApplyRequestedState compares the top with the bound state and appends only
// what differs. Stack rules: push copies the top with its dirty bits; apply
// hands the top's dirty bits to the entry below; pop ORs the popped entry's
// bits into the new top. Used by the one thread running the context.
class StateHandler final : public TextureStateTracker {
public:
    // The back end's switches, copied at every scene frame's start and at
    // attachment. All 0 on the system's back ends.
    struct Switches {
        uint8_t RebindAfterShaderChange = 0;      // caps byte 4
        uint8_t UnbindTexturesOnTargetChange = 0; // caps byte 11
        uint8_t DrawClearsAsRects = 0;            // caps byte 8
        uint8_t DeferredResolve = 0;              // caps byte 7
        uint8_t TrackResourceStates = 0;          // caps byte 12
    };

    explicit StateHandler(BackendCommandContext& owner);
    ~StateHandler() override;
    StateHandler(const StateHandler&) = delete;
    StateHandler& operator=(const StateHandler&) = delete;

    // One initial entry, bound state initial; the applying guard and the
    // switches other than state tracking cleared.
    void Reset();
    void SetSwitches(const RendererCaps& caps);
    const Switches& GetSwitches() const { return m_Switches; }

    uint32_t Depth() const { return m_Count; }
    // Null (with the assertion) when the stack is empty.
    DrawState* Top();
    uint32_t TopDirty() const { return m_Count ? m_Entries[m_Count - 1].Dirty : 0; }
    void MarkDirty(uint32_t bits);
    const DrawState& Bound() const { return m_Bound; }
    // The entry `depth` levels below the top (0 = top); tests and merges.
    const DrawState& EntryState(uint32_t index) const { return m_Entries[index].State; }
    uint32_t EntryDirty(uint32_t index) const { return m_Entries[index].Dirty; }

    bool PushState();
    void PopState();

    // Setters of the top entry, each with its dirty bit.
    void SetPipelineDesc(const PipelineStateDesc& desc);
    void SetTransform(const Matrix4& matrix);
    // The transform with the clip scale and the 64-byte clip transform block
    // that clip masks are drawn with. No dirty bit: executors read them.
    void SetTransformAndClip(const Matrix4& matrix, const float clipScale[2], const uint8_t clipTransform[64]);
    void SetScissor(const float rect[4], uint32_t flags);
    void SetScissorBounds(const float bounds[5]);
    void SetViewport(float x, float y, float width, float height);
    void SetVertexBuffers(uint32_t first, uint32_t second);
    void SetIndexBuffer(uint32_t id, uint32_t format);
    void SetStencilReference(uint8_t reference);
    void SetConstantBuffers(uint32_t vertexStage, uint32_t pixelStage);
    void SetSampler(uint32_t slot, uint32_t id);
    void SetTexture(uint32_t slot, uint32_t id);

    void RequestRenderTarget(const RenderTargetDesc& target, const ClearRequest& clear, bool forget);
    // Requests the target; returning to a target a lower entry used restores
    // that entry's viewport, scissor and bounds, else they cover the target's
    // content region. The scissor test is turned off.
    void SetRequestedRenderTarget(const RenderTargetDesc& target, const ClearRequest& clear, bool forget);
    void MergeClearRequest(const ClearRequest& clear);
    // Binds the top target now with its pending clear.
    void ApplyRenderTarget();
    bool WillApplyingDrawStateChangeRenderTarget();
    // True when it invalidated the bound state.
    bool PerformPendingResolve();
    void InvalidateBoundState();
    void RecordBoundRenderTarget();
    void TrackTextureState(uint32_t textureId, TextureState state) override;
    void MarkTexturesShaderResource(const uint32_t* ids, uint32_t count);
    void TransitionRenderTarget(const RenderTargetDesc& target);
    void UnbindPixelTextures();
    void BindRenderTargetWithClear(const RenderTargetDesc& target, const ClearRequest& clear);

    // Appends the commands for the top entry's dirty pieces that differ from
    // the bound state. Refused (assertion, nothing written) while already
    // applying or with an empty stack. Returns 0.
    uint8_t ApplyRequestedState();
    // The render-target step of the apply: 0, or 255 when the bound state was
    // invalidated and every slot must be re-sent.
    uint32_t ApplyRequestedRenderTarget(const RenderTargetDesc& target);
    // Folds the pending clears of lower entries aimed at the top's target into
    // the top's (the top's parts win); true when a clear is now pending.
    bool MergeParentStates();

    // Guards.
    bool Applying() const { return m_Applying != 0; }
    bool DrawingPendingClear() const { return m_DrawingPendingClear != 0; }
    void SetDrawingPendingClear(bool on) { m_DrawingPendingClear = on ? 1 : 0; }
    void SetScissorGuard(bool on) { m_ScissorGuard = on ? 1 : 0; }
    bool ScissorGuard() const { return m_ScissorGuard != 0; }
    void SetScissorChangeAllowed(bool on) { m_ScissorChangeAllowed = on ? 1 : 0; }

    // Texture id -> last state, while states are tracked.
    IdHashMap<TextureState>& TextureStates() { return m_TextureStates; }
    // End of the frame's processing: the states the buffer leaves its
    // textures in become the buffer's last states; the handler starts over.
    void HandOverTextureStates(BackendBuffer& buffer);

private:
    struct alignas(16) Entry {
        uint32_t Dirty;
        DrawState State;
    };

    bool Reserve(uint32_t capacity);
    void ApplyPipeline(DrawState& top, uint32_t& dirty, uint32_t& rebind);
    void ApplyScissor(const DrawState& top);
    void ApplySlotRuns(const uint32_t* requested, uint32_t* bound, bool textures, bool all);

    BackendCommandContext& m_Owner;
    Entry* m_Entries = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
    DrawState m_Bound;
    uint8_t m_Applying = 0;
    uint8_t m_ScissorGuard = 0;
    uint8_t m_ScissorChangeAllowed = 0;
    uint8_t m_DrawingPendingClear = 0;
    Switches m_Switches;
    IdHashMap<TextureState> m_TextureStates;
};

// Cuts the draws inside it to the current scissor rectangle: turns the
// scissor test on for the top state and raises the handler's guard, so that
// any other scissor change meanwhile is reported. Restores the scissor at its
// end. With `skip` it does nothing.
class ScissorScope {
public:
    ScissorScope(StateHandler& handler, bool skip);
    ~ScissorScope();
    ScissorScope(const ScissorScope&) = delete;
    ScissorScope& operator=(const ScissorScope&) = delete;

private:
    StateHandler& m_Handler;
    uint32_t m_SavedFlags = 0;
    float m_SavedRect[4] = {};
    bool m_Skip;
};

} // namespace mirzel
