/*
 * Tracks draw state as a stack of requested states plus a record of what was last sent to the back
 * end, so each draw sends only the pieces that differ. Each stack entry pairs a state with dirty
 * bits; the setters write the top entry and mark bits, and ApplyRequestedState walks those bits in
 * a fixed order, compares the top against the bound record and emits commands through the owning
 * context. Pushing copies the top, while applying and popping fold dirty bits into the entry below
 * so a parent re-checks what its children changed. Render-target requests carry pending clears,
 * and with resource tracking on, texture state transitions are recorded per command buffer.
 */
#include "backend/StateHandler.h"

#include "backend/BackendCommandContext.h"
#include "backend/PipelineSource.h"
#include "backend/PipelineStateKey.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/Tolerances.h"
#include "memory/LibraryAllocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t InitialCapacity = 10;
constexpr const char* EmptyStackAccess = "The collection should never be empty when we try to access top state!";

bool AssertEmptyStack(const char* method)
{
    return LibraryLogger::LogAssertIn(EmptyStackAccess, method);
}

} // namespace

StateHandler::StateHandler(BackendCommandContext& owner)
    : m_Owner(owner)
    , m_Bound(DrawState::Initial())
{
    // Construction goes through Reset so the stack holds one initial entry from the start.
    Reset();
}

StateHandler::~StateHandler()
{
    LibraryFree(m_Entries, alignof(Entry));
}

void StateHandler::Reset()
{
    m_Applying = 0;
    // The tracking switch survives a reset because only SetSwitches registers this handler with
    // the owner as state tracker, and Reset leaves that registration as it is.
    const uint8_t tracking = m_Switches.TrackResourceStates;
    m_Switches = Switches{};
    m_Switches.TrackResourceStates = tracking;
    m_Count = 0;
    // On failure the stack stays empty and later accesses through Top log the empty-stack
    // assertion.
    if (m_Capacity < InitialCapacity && !Reserve(InitialCapacity)) {
        LibraryLogger::LogError("Unable to allocate the draw state stack!");
        return;
    }
    ::new (&m_Entries[0]) Entry{0, DrawState::Initial()};
    // One initial entry with no dirty bits, matching the bound record, so nothing is sent until a
    // setter marks a change.
    m_Count = 1;
    m_Bound = DrawState::Initial();
}

void StateHandler::SetSwitches(const RendererCaps& caps)
{
    m_Switches.RebindAfterShaderChange = caps.RebindsAfterShaderChange;
    m_Switches.UnbindTexturesOnTargetChange = caps.UnbindsTexturesOnTargetChange;
    m_Switches.DrawClearsAsRects = caps.ClearsWithQuads;
    m_Switches.DeferredResolve = caps.DefersMultisampleResolve;
    m_Switches.TrackResourceStates = caps.TracksResourceStates;
    // The owner calls back into this handler for state tracking only when the caps ask for it.
    m_Owner.SetStateTracker(caps.TracksResourceStates ? this : nullptr);
}

bool StateHandler::Reserve(uint32_t capacity)
{
    // Entries are moved with memcpy, as plain bytes; the old array is freed after the copy.
    auto* entries = static_cast<Entry*>(LibraryAllocate(sizeof(Entry) * capacity, alignof(Entry)));
    if (!entries)
        return false;
    if (m_Count)
        std::memcpy(static_cast<void*>(entries), m_Entries, sizeof(Entry) * m_Count);
    LibraryFree(m_Entries, alignof(Entry));
    m_Entries = entries;
    m_Capacity = capacity;
    return true;
}

DrawState* StateHandler::Top()
{
    if (m_Count == 0) {
        AssertEmptyStack("Top");
        return nullptr;
    }
    return &m_Entries[m_Count - 1].State;
}

void StateHandler::MarkDirty(uint32_t bits)
{
    if (m_Count)
        m_Entries[m_Count - 1].Dirty |= bits;
}

bool StateHandler::PushState()
{
    if (m_Count == 0)
        return !AssertEmptyStack("PushState");
    if (m_Count == m_Capacity) {
        // Grows by half, rounded up, and by at least one: 10 becomes 15, 15 becomes 23, 1 becomes
        // 2, 0 becomes 1.
        const uint32_t grown = std::max(uint32_t(std::ceil(m_Capacity * 1.5)), m_Capacity + 1);
        if (!Reserve(grown)) {
            LibraryLogger::LogError("Unable to grow the draw state stack!");
            return false;
        }
    }
    // The new entry copies the top including its dirty bits, so changes not yet applied on the
    // parent stay pending on the child.
    std::memcpy(static_cast<void*>(&m_Entries[m_Count]), &m_Entries[m_Count - 1], sizeof(Entry));
    ++m_Count;
    return true;
}

void StateHandler::PopState()
{
    if (m_Count == 0) {
        LibraryLogger::LogAssert("The collection should never be empty when we try to remove top state!");
        return;
    }
    // The popped entry's dirty bits move to the new top, whose state the back end may no longer
    // match in those pieces.
    if (m_Count > 1)
        m_Entries[m_Count - 2].Dirty |= m_Entries[m_Count - 1].Dirty;
    --m_Count;
}

void StateHandler::SetPipelineDesc(const PipelineStateDesc& desc)
{
    DrawState* top = Top();
    if (!top)
        return;
    // An invalid shader id is reported, but the description is still stored.
    if (desc.VertexShader == InvalidShaderId || desc.PixelShader == InvalidShaderId)
        LibraryLogger::LogAssert("Invalid VS or PS for PSO");
    top->Pipeline = desc;
    MarkDirty(DirtyPipeline);
}

void StateHandler::SetTransform(const Matrix4& matrix)
{
    if (DrawState* top = Top()) {
        std::memcpy(top->Transform, matrix.M, sizeof(top->Transform));
        // No dirty bit is marked, as ApplyRequestedState never sends the transform; the flag
        // becomes 1 when the matrix is not just scale and translate.
        top->NotScaleTranslate = IsScaleTranslate(matrix) ? 0 : 1;
    }
}

void StateHandler::SetTransformAndClip(const Matrix4& matrix, const float clipScale[2], const uint8_t clipTransform[64])
{
    SetTransform(matrix);
    if (DrawState* top = Top()) {
        top->ClipScale[0] = clipScale[0];
        top->ClipScale[1] = clipScale[1];
        std::memcpy(top->ClipTransform, clipTransform, sizeof(top->ClipTransform));
    }
}

void StateHandler::SetScissor(const float rect[4], uint32_t flags)
{
    DrawState* top = Top();
    if (!top)
        return;
    // While a ScissorScope holds the guard, a change is reported but still made.
    if (m_ScissorGuard && !m_ScissorChangeAllowed)
        LibraryLogger::LogAssert("SetScissor can't be called while DisableAASwitchGuard is on!");
    std::memcpy(top->Scissor, rect, sizeof(top->Scissor));
    top->ScissorFlags = flags;
    MarkDirty(DirtyScissor);
}

void StateHandler::SetScissorBounds(const float bounds[5])
{
    if (DrawState* top = Top()) {
        std::memcpy(top->ScissorBounds, bounds, sizeof(top->ScissorBounds));
        // ApplyScissor intersects the scissor with the bounds (origin at indices 0 and 1, size at
        // 3 and 4), so new bounds mark the scissor dirty too.
        MarkDirty(DirtyScissorBounds | DirtyScissor);
    }
}

void StateHandler::SetViewport(float x, float y, float width, float height)
{
    if (DrawState* top = Top()) {
        const float viewport[4] = {x, y, width, height};
        std::memcpy(top->Viewport, viewport, sizeof(viewport));
        MarkDirty(DirtyViewport);
    }
}

void StateHandler::SetVertexBuffers(uint32_t first, uint32_t second)
{
    if (DrawState* top = Top()) {
        top->VertexBuffers[0] = first;
        top->VertexBuffers[1] = second;
        MarkDirty(DirtyVertexBuffers);
    }
}

void StateHandler::SetIndexBuffer(uint32_t id, uint32_t format)
{
    if (DrawState* top = Top()) {
        top->IndexBuffer = id;
        top->IndexFormat = format;
        MarkDirty(DirtyIndexBuffer);
    }
}

void StateHandler::SetStencilReference(uint8_t reference)
{
    if (DrawState* top = Top()) {
        top->StencilReference = reference;
        MarkDirty(DirtyStencilReference);
    }
}

void StateHandler::SetConstantBuffers(uint32_t vertexStage, uint32_t pixelStage)
{
    if (DrawState* top = Top()) {
        top->VSConstantBuffer = vertexStage;
        top->PSConstantBuffer = pixelStage;
        MarkDirty(DirtyVSConstantBuffer | DirtyPSConstantBuffer);
    }
}

void StateHandler::SetSampler(uint32_t slot, uint32_t id)
{
    DrawState* top = Top();
    if (top && slot < PixelSlotCount) {
        top->Samplers[slot] = id;
        MarkDirty(DirtyPSSamplers);
    }
}

void StateHandler::SetTexture(uint32_t slot, uint32_t id)
{
    DrawState* top = Top();
    if (top && slot < PixelSlotCount) {
        top->Textures[slot] = id;
        MarkDirty(DirtyPSTextures);
    }
}

void StateHandler::RequestRenderTarget(const RenderTargetDesc& target, const ClearRequest& clear, bool forget)
{
    DrawState* top = Top();
    if (!top)
        return;
    top->RenderTarget = target;
    // The pending clear is replaced, not merged; MergeClearRequest is the call that adds to it.
    top->PendingClear = clear;
    MarkDirty(DirtyRenderTarget);
    // Resetting the bound target makes the next apply see a change and bind again, even for the
    // same target.
    if (forget)
        m_Bound.RenderTarget = InitialRenderTargetDesc();
    // A target cannot be sampled while it is drawn into.
    for (uint32_t& texture : top->Textures) {
        if (texture == target.ColorId)
            texture = InvalidBackendId;
    }
    MarkDirty(DirtyPSTextures);
}

void StateHandler::SetRequestedRenderTarget(const RenderTargetDesc& target, const ClearRequest& clear, bool forget)
{
    if (m_Count == 0) {
        AssertEmptyStack("SetRequestedRenderTarget");
        return;
    }
    const DrawState* earlier = nullptr;
    // Searches from the top down for the nearest state already drawing into this colour target, so
    // returning to a target restores the regions it had there.
    for (uint32_t i = m_Count; i-- > 0;) {
        if (m_Entries[i].State.RenderTarget.ColorId == target.ColorId) {
            earlier = &m_Entries[i].State;
            break;
        }
    }
    // Copied before the request overwrites the top, which may be the entry found.
    float bounds[5];
    float viewport[4];
    float scissor[4];
    if (earlier) {
        std::memcpy(bounds, earlier->ScissorBounds, sizeof(bounds));
        std::memcpy(viewport, earlier->Viewport, sizeof(viewport));
        std::memcpy(scissor, earlier->Scissor, sizeof(scissor));
    } else {
        // The content region starts at the texture's origin; a description
        // without a content size covers the whole texture.
        const float width = float(target.Texture.ContentWidth ? target.Texture.ContentWidth : target.Texture.Width);
        const float height = float(target.Texture.ContentHeight ? target.Texture.ContentHeight : target.Texture.Height);
        // e.g. a 512x512 texture with 300x200 content gives viewport and scissor {0, 0, 300, 200}
        // and bounds of width 300 and height 200.
        const float region[5] = {0.0f, 0.0f, 0.0f, width, height};
        std::memcpy(bounds, region, sizeof(bounds));
        const float rect[4] = {0.0f, 0.0f, width, height};
        std::memcpy(viewport, rect, sizeof(viewport));
        std::memcpy(scissor, rect, sizeof(scissor));
    }
    RequestRenderTarget(target, clear, forget);
    DrawState& top = m_Entries[m_Count - 1].State;
    std::memcpy(top.ScissorBounds, bounds, sizeof(bounds));
    std::memcpy(top.Viewport, viewport, sizeof(viewport));
    MarkDirty(DirtyScissorBounds | DirtyViewport);
    // Goes through SetScissor, so the flags become 0 and an active scissor guard reports the
    // change.
    SetScissor(scissor, 0);
}

void StateHandler::MergeClearRequest(const ClearRequest& clear)
{
    DrawState* top = Top();
    if (!top)
        return;
    MarkDirty(DirtyRenderTarget);
    top->PendingClear = MergeClearRequests(top->PendingClear, clear);
    // A stencil clear also sets the stencil reference to the clear value.
    if (clear.ClearStencil) {
        top->StencilReference = clear.StencilValue;
        MarkDirty(DirtyStencilReference);
    }
}

bool StateHandler::WillApplyingDrawStateChangeRenderTarget()
{
    if (m_Count == 0)
        return !AssertEmptyStack("WillApplyingDrawStateChangeRenderTarget");
    return !SameRenderTarget(m_Entries[m_Count - 1].State.RenderTarget, m_Bound.RenderTarget);
}

bool StateHandler::PerformPendingResolve()
{
    bool invalidated = false;
    // Tested before the resolve is performed; only this path resets the bound record, and the
    // result tells callers that every piece must be sent again.
    if (m_Switches.UnbindTexturesOnTargetChange && m_Switches.DeferredResolve && m_Owner.ResolvePending()) {
        InvalidateBoundState();
        invalidated = true;
    }
    if (m_Owner.DeferredResolve() && m_Owner.ResolvePending())
        m_Owner.PerformDeferredResolve();
    return invalidated;
}

void StateHandler::InvalidateBoundState()
{
    if (m_Count == 0) {
        LibraryLogger::LogAssert("There should always be a current state in the state handler when invalidating last "
                                 "known bound state!");
        return;
    }
    m_Bound = DrawState::Initial();
    // Every piece of the top is marked, so the next apply compares each against the initial state.
    m_Entries[m_Count - 1].Dirty = DirtyEverything;
}

void StateHandler::RecordBoundRenderTarget()
{
    const DrawState* top = Top();
    if (!top)
        return;
    m_Bound.RenderTarget = top->RenderTarget;
    // Slots recorded as sampling the new target are marked empty, so a later apply re-sends them.
    for (uint32_t& texture : m_Bound.Textures) {
        if (texture == top->RenderTarget.ColorId)
            texture = InvalidBackendId;
    }
}

void StateHandler::TrackTextureState(uint32_t textureId, TextureState state)
{
    if (!m_Switches.TrackResourceStates || textureId == InvalidBackendId)
        return;
    // A known texture in another state gets a transition from its recorded state; a texture first
    // seen in this buffer is entered in the buffer's first states with no transition here.
    if (TextureState* known = m_TextureStates.Find(textureId)) {
        if (*known != state) {
            m_Owner.Commands().TransitionTexture(textureId, *known, state);
            *known = state;
        }
        return;
    }
    m_TextureStates.TryEmplace(textureId, state);
    m_Owner.Commands().FirstStates().TryEmplace(textureId, state);
}

void StateHandler::HandOverTextureStates(BackendBuffer& buffer)
{
    // The buffer takes the final states and the map starts empty, so the next buffer records its
    // own first states.
    buffer.LastStates() = std::move(m_TextureStates);
    m_TextureStates = IdHashMap<TextureState>{};
}

void StateHandler::MarkTexturesShaderResource(const uint32_t* ids, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] != InvalidBackendId)
            TrackTextureState(ids[i], TextureState::ShaderResource);
    }
}

void StateHandler::TransitionRenderTarget(const RenderTargetDesc& target)
{
    TrackTextureState(target.ColorId, TextureState::RenderTarget);
    if (target.DepthStencilId != InvalidBackendId)
        m_Owner.TransitionDepthStencil(target.DepthStencilId);
    // A resolve target distinct from the colour target moves to the resolve-destination state.
    if (target.ResolveId != InvalidBackendId && target.ResolveId != target.ColorId)
        TrackTextureState(target.ResolveId, TextureState::ResolveDestination);
}

void StateHandler::UnbindPixelTextures()
{
    const uint32_t none[PixelSlotCount] = {InvalidBackendId, InvalidBackendId, InvalidBackendId, InvalidBackendId,
                                           InvalidBackendId};
    m_Owner.SetPSTextures(0, PixelSlotCount, none);
}

void StateHandler::BindRenderTargetWithClear(const RenderTargetDesc& target, const ClearRequest& clear)
{
    // Only a different target is resolved and bound; with clears drawn as rectangles the bind
    // carries no clear.
    if (!SameRenderTarget(target, m_Bound.RenderTarget)) {
        PerformPendingResolve();
        m_Owner.SetRenderTarget(target, m_Switches.DrawClearsAsRects ? ClearRequest{} : clear);
    }
    // Without deferred resolve and rectangle clears, the clear is also sent as its own command,
    // even when the target was already bound.
    if (HasAnyClear(clear) && !m_Switches.DeferredResolve && !m_Switches.DrawClearsAsRects)
        m_Owner.Commands().SetRenderTargetAndClear(target.ColorId, target.DepthStencilId, clear);
}

void StateHandler::ApplyRenderTarget()
{
    DrawState* top = Top();
    if (!top)
        return;
    const RenderTargetDesc target = top->RenderTarget;
    const ClearRequest clear = top->PendingClear;
    bool rebound = false;
    // A deferred-resolve bind carries the clear only when it binds anew.
    bool cleared = true;
    // With deferred resolve and a resolve still pending, only the combined bind-and-clear command
    // goes out and the bound record is left alone.
    if (m_Switches.DeferredResolve) {
        if (m_Owner.ResolvePending()) {
            m_Owner.Commands().SetRenderTargetAndClear(target.ColorId, target.DepthStencilId, clear);
        } else {
            if (m_Switches.TrackResourceStates)
                TransitionRenderTarget(target);
            rebound = !SameRenderTarget(target, m_Bound.RenderTarget);
            BindRenderTargetWithClear(target, clear);
            m_Bound.RenderTarget = target;
            cleared = rebound;
        }
    } else {
        if (!SameRenderTarget(target, m_Bound.RenderTarget)) {
            if (m_Switches.UnbindTexturesOnTargetChange)
                UnbindPixelTextures();
            PerformPendingResolve();
        }
        // Checked again because PerformPendingResolve may have reset the bound record.
        if (!SameRenderTarget(target, m_Bound.RenderTarget)) {
            if (m_Switches.TrackResourceStates)
                TransitionRenderTarget(target);
            // Bound without a clear; the clear follows as an explicit command whether or not the
            // target changed.
            m_Owner.SetRenderTarget(target, ClearRequest{});
            m_Bound.RenderTarget = target;
            rebound = true;
        }
        m_Owner.Commands().SetRenderTargetAndClear(target.ColorId, target.DepthStencilId, clear);
    }
    // The owner hears of the clear unless clears are drawn as rectangles; in deferred mode without
    // a pending resolve, only when the bind was new.
    if (cleared && !m_Switches.DrawClearsAsRects)
        m_Owner.ClearPerformed(target, clear);
    if (!rebound)
        return;
    // After a new bind, any pixel slot still recorded as sampling the target is sent as empty,
    // together with the other slots' recorded ids.
    uint32_t textures[PixelSlotCount];
    bool sampled = false;
    for (uint32_t slot = 0; slot < PixelSlotCount; ++slot) {
        textures[slot] = m_Bound.Textures[slot];
        if (textures[slot] == target.ColorId && target.ColorId != InvalidBackendId) {
            textures[slot] = InvalidBackendId;
            sampled = true;
        }
    }
    if (sampled)
        m_Owner.SetPSTextures(0, PixelSlotCount, textures);
}

// Needs a non-empty stack, which ApplyRequestedState checks first. Returns 255 when a resolve
// reset the bound record on the way, otherwise 0.
uint32_t StateHandler::ApplyRequestedRenderTarget(const RenderTargetDesc& target)
{
    // Only the colour and depth-stencil ids decide a change; other fields of the description are
    // just recorded.
    const bool changed =
        target.ColorId != m_Bound.RenderTarget.ColorId || target.DepthStencilId != m_Bound.RenderTarget.DepthStencilId;
    const ClearRequest& clear = m_Entries[m_Count - 1].State.PendingClear;
    if (!changed && !HasAnyClear(clear)) {
        m_Bound.RenderTarget = target;
        return 0;
    }
    if (clear.ClearColor && target.ColorId == InvalidBackendId)
        LibraryLogger::LogWarning("Trying to clear color render target but none is bound!");
    if ((clear.ClearDepth || clear.ClearStencil) && target.DepthStencilId == InvalidBackendId)
        LibraryLogger::LogWarning("Trying to clear depth render target but none is bound!");

    // 255 marks every slot group for a full re-send; it is set only when the old target had a
    // colour id and the resolve reset the bound record.
    uint32_t rebind = 0;
    if (m_Bound.RenderTarget.ColorId != InvalidBackendId && changed && PerformPendingResolve())
        rebind = 255;
    if (m_Switches.TrackResourceStates)
        TransitionRenderTarget(target);
    bool cleared = false;
    // Binds whenever the bound record names another target, including after a resolve reset it.
    if (WillApplyingDrawStateChangeRenderTarget()) {
        PerformPendingResolve();
        m_Owner.SetRenderTarget(target, m_Switches.DrawClearsAsRects ? ClearRequest{} : clear);
        // Only a deferred-resolve bind counts as having cleared; otherwise the explicit clear
        // below does.
        cleared = m_Switches.DeferredResolve && !m_Switches.DrawClearsAsRects;
    }
    if (HasAnyClear(clear) && !m_Switches.DeferredResolve && !m_Switches.DrawClearsAsRects) {
        m_Owner.Commands().SetRenderTargetAndClear(target.ColorId, target.DepthStencilId, clear);
        cleared = true;
    }
    if (cleared)
        m_Owner.ClearPerformed(target, clear);
    m_Bound.RenderTarget = target;
    return rebind;
}

void StateHandler::ApplyPipeline(DrawState& top, uint32_t& dirty, uint32_t& rebind)
{
    PipelineStateDesc& requested = top.Pipeline;
    const PipelineStateDesc& bound = m_Bound.Pipeline;
    // Compared before the adjustments below, which force a lookup on their own.
    const bool equal = PipelineStateDescEqual(requested, bound);
    const RenderTargetDesc& target = top.RenderTarget;
    const bool hasDepthStencil = target.DepthStencilId != InvalidBackendId;
    bool changed = false;
    // The pipeline follows the target: without a depth-stencil, stencil is off, and the sample
    // count becomes the target's, e.g. 1 against a 4-sample target becomes 4. With a depth-stencil
    // and both tests off, the canonical depth-stencil form is used with stencil on.
    if (!hasDepthStencil || requested.SampleCount != target.Texture.SampleCount) {
        requested.StencilEnable = hasDepthStencil ? 1 : 0;
        requested.SampleCount = target.Texture.SampleCount;
        changed = true;
    } else if (!requested.DepthEnable && !requested.StencilEnable) {
        SetCanonicalDepthStencil(requested);
        requested.StencilEnable = 1;
        changed = true;
    }
    if (changed || !equal) {
        // The id comes from the library's shared cache; an invalid id sends nothing, but the bound
        // record still takes the request.
        if (!m_Owner.Library()) {
            LibraryLogger::LogAssert("No pipeline cache to look the pipeline up in!");
        } else if (const uint32_t id = m_Owner.Library()->PipelineStateId(requested); id != InvalidBackendId) {
            // A cache that could not take the description has reported it.
            m_Owner.Commands().SetPipelineState(id);
        }
    }
    const bool shadersChanged =
        requested.VertexShader != bound.VertexShader || requested.PixelShader != bound.PixelShader;
    // For back ends that drop bindings on a shader change, the bound buffers, samplers and
    // textures are forgotten, their dirty bits set and rebind made 255, so the later steps of this
    // apply send them all.
    if (shadersChanged && m_Switches.RebindAfterShaderChange) {
        m_Bound.VertexBuffers[0] = m_Bound.VertexBuffers[1] = InvalidBackendId;
        m_Bound.IndexBuffer = InvalidBackendId;
        for (uint32_t slot = 0; slot < PixelSlotCount; ++slot) {
            m_Bound.Samplers[slot] = InvalidBackendId;
            m_Bound.Textures[slot] = InvalidBackendId;
        }
        dirty |= DirtyVertexBuffers | DirtyIndexBuffer | DirtyPSSamplers | DirtyPSTextures;
        rebind = 255;
    }
    m_Bound.Pipeline = requested;
}

void StateHandler::ApplyScissor(const DrawState& top)
{
    bool boundsSame = true;
    // Bounds compare within the geometry tolerance, the scissor rect bytewise.
    for (uint32_t i = 0; i < 5; ++i)
        boundsSame = boundsSame && std::fabs(top.ScissorBounds[i] - m_Bound.ScissorBounds[i]) <= GeometryTolerance;
    if (boundsSame && std::memcmp(top.Scissor, m_Bound.Scissor, sizeof(top.Scissor)) == 0)
        return;

    const float* r = top.Scissor;
    const float* b = top.ScissorBounds;
    // The scissor {x, y, width, height} is intersected with the bounds; an empty or NaN
    // intersection becomes a zero rect at the origin.
    float left = std::max(r[0], b[0]);
    float right = std::min(r[0] + r[2], b[0] + b[3]);
    float topEdge = std::max(r[1], b[1]);
    float bottom = std::min(r[1] + r[3], b[1] + b[4]);
    float width = right - left;
    float height = bottom - topEdge;
    if (!(left < right) || !(topEdge < bottom)) {
        left = topEdge = 0.0f;
        width = height = 0.0f;
    }

    const uint32_t flags = top.ScissorFlags;
    // Snaps to pixels with centres at half-integers. With ScissorEnabled only pixels whose centre
    // is inside count: left 10.3, width 20 gives x0 9.8 and x1 29.8, so x 10 and width 20.
    // Otherwise each edge without its keep flag widens by half a pixel: x is floor(10.3) = 10, x1
    // 30.3, width 21; a kept edge rounds as in the enabled case for fractional values.
    const float x0 = left - 0.5f;
    const float y0 = topEdge - 0.5f;
    float x1 = left + width - 0.5f;
    float y1 = topEdge + height - 0.5f;
    float x;
    float y;
    if (flags & ScissorEnabled) {
        x = std::ceil(x0);
        y = std::ceil(y0);
    } else {
        x = std::floor(x0 + 1.0f - ((flags & ScissorKeepLeft) ? 0.0f : 0.5f));
        y = std::floor(y0 + 1.0f - ((flags & ScissorKeepTop) ? 0.0f : 0.5f));
        x1 += (flags & ScissorKeepRight) ? 0.0f : 0.5f;
        y1 += (flags & ScissorKeepBottom) ? 0.0f : 0.5f;
    }
    const float snapped[4] = {x, y, std::ceil(x1) - x, std::ceil(y1) - y};
    // Sent only when the snapped rect differs from the last one sent; the unsnapped values are
    // recorded either way.
    if (std::memcmp(snapped, m_Bound.SentScissor, sizeof(snapped)) != 0) {
        m_Owner.Commands().SetScissor(true, snapped[0], snapped[1], snapped[2], snapped[3]);
        std::memcpy(m_Bound.SentScissor, snapped, sizeof(snapped));
    }
    std::memcpy(m_Bound.Scissor, top.Scissor, sizeof(top.Scissor));
    std::memcpy(m_Bound.ScissorBounds, top.ScissorBounds, sizeof(top.ScissorBounds));
}

void StateHandler::ApplySlotRuns(const uint32_t* requested, uint32_t* bound, bool textures, bool all)
{
    // With tracking on, texture runs are marked as shader resources before they are bound.
    const auto send = [&](uint32_t start, uint32_t count) {
        if (textures) {
            if (m_Switches.TrackResourceStates && requested[start] != InvalidBackendId)
                MarkTexturesShaderResource(requested + start, count);
            m_Owner.SetPSTextures(start, count, requested + start);
        } else {
            m_Owner.SetPSSamplers(start, count, requested + start);
        }
    };
    // all re-sends every slot in one call, as after a reset of the bound record or a shader
    // change.
    if (all) {
        if (textures && m_Switches.TrackResourceStates)
            MarkTexturesShaderResource(requested, PixelSlotCount);
        if (textures)
            m_Owner.SetPSTextures(0, PixelSlotCount, requested);
        else
            m_Owner.SetPSSamplers(0, PixelSlotCount, requested);
    } else {
        // Otherwise each run of adjacent changed slots goes out as one call: requested {1,2,3,4,5}
        // against bound {1,9,9,4,9} sends slots 1 to 2, then slot 4.
        uint32_t slot = 0;
        while (slot < PixelSlotCount) {
            if (requested[slot] == bound[slot]) {
                ++slot;
                continue;
            }
            uint32_t end = slot + 1;
            while (end < PixelSlotCount && requested[end] != bound[end])
                ++end;
            send(slot, end - slot);
            slot = end;
        }
    }
    std::memcpy(bound, requested, sizeof(uint32_t) * PixelSlotCount);
}

uint8_t StateHandler::ApplyRequestedState()
{
    // m_Applying blocks re-entry from calls made while applying.
    if (m_Applying) {
        LibraryLogger::LogAssert(
            "Recursively applying state is forbidden! Client code must ensure this doesn't happen!");
        return 0;
    }
    if (m_Count == 0) {
        AssertEmptyStack("ApplyRequestedState");
        return 0;
    }
    m_Applying = 1;
    Entry& entry = m_Entries[m_Count - 1];
    DrawState& top = entry.State;
    uint32_t dirty = entry.Dirty;
    uint32_t rebind = 0;
    BackendBuffer& commands = m_Owner.Commands();

    // The target goes first: a resolve on the way can reset the bound record and mark every piece,
    // and those extra bits join this apply.
    if (dirty & DirtyRenderTarget) {
        rebind = ApplyRequestedRenderTarget(top.RenderTarget);
        // An invalidation on the way marked every piece: this apply sends them.
        if (rebind)
            dirty |= entry.Dirty;
    }
    // The pipeline goes before buffers and slots because a shader change adds their dirty bits
    // here.
    if (dirty & DirtyPipeline)
        ApplyPipeline(top, dirty, rebind);
    if (dirty & DirtyVertexBuffers) {
        if (top.VertexBuffers[0] != m_Bound.VertexBuffers[0] || top.VertexBuffers[1] != m_Bound.VertexBuffers[1]) {
            // The second vertex buffer is bound only when it is set.
            commands.SetVertexBuffers(0, top.VertexBuffers[1] != InvalidBackendId ? 2 : 1, top.VertexBuffers);
            m_Bound.VertexBuffers[0] = top.VertexBuffers[0];
            m_Bound.VertexBuffers[1] = top.VertexBuffers[1];
        }
    }
    if (dirty & DirtyIndexBuffer) {
        if (top.IndexBuffer != m_Bound.IndexBuffer || top.IndexFormat != m_Bound.IndexFormat) {
            commands.SetIndexBuffer(top.IndexBuffer, top.IndexFormat);
            m_Bound.IndexBuffer = top.IndexBuffer;
            m_Bound.IndexFormat = top.IndexFormat;
        }
    }
    if (dirty & DirtyScissor)
        ApplyScissor(top);
    if (dirty & DirtyViewport) {
        if (std::memcmp(top.Viewport, m_Bound.Viewport, sizeof(top.Viewport)) != 0) {
            commands.SetViewport(top.Viewport[0], top.Viewport[1], top.Viewport[2], top.Viewport[3]);
            std::memcpy(m_Bound.Viewport, top.Viewport, sizeof(top.Viewport));
        }
    }
    if ((dirty & DirtyStencilReference) && top.StencilReference != m_Bound.StencilReference) {
        commands.SetStencilReference(top.StencilReference);
        m_Bound.StencilReference = top.StencilReference;
    }
    // An invalid constant buffer id is not sent and leaves the recorded one in place.
    if ((dirty & DirtyVSConstantBuffer) && top.VSConstantBuffer != InvalidBackendId &&
        top.VSConstantBuffer != m_Bound.VSConstantBuffer) {
        m_Owner.SetVSConstantBuffers(0, 1, &top.VSConstantBuffer);
        m_Bound.VSConstantBuffer = top.VSConstantBuffer;
    }
    if ((dirty & DirtyPSConstantBuffer) && top.PSConstantBuffer != InvalidBackendId &&
        top.PSConstantBuffer != m_Bound.PSConstantBuffer) {
        m_Owner.SetPSConstantBuffers(0, 1, &top.PSConstantBuffer);
        m_Bound.PSConstantBuffer = top.PSConstantBuffer;
    }
    if (dirty & DirtyPSSamplers)
        ApplySlotRuns(top.Samplers, m_Bound.Samplers, false, (rebind & 4) != 0);
    if (dirty & DirtyPSTextures)
        ApplySlotRuns(top.Textures, m_Bound.Textures, true, (rebind & 8) != 0);

    // The pending clear is dropped once applied; the applied bits pass to the entry below, so it
    // re-checks them once this one is popped.
    top.PendingClear = ClearRequest{};
    if (m_Count > 1)
        m_Entries[m_Count - 2].Dirty |= dirty;
    entry.Dirty = 0;
    m_Applying = 0;
    return 0;
}

bool StateHandler::MergeParentStates()
{
    if (m_Count == 0)
        return false;
    Entry& top = m_Entries[m_Count - 1];
    // Only a newly requested target gathers clears.
    if (!(top.Dirty & DirtyRenderTarget))
        return false;
    ClearRequest merged{};
    // Clears pending on lower entries for the same target move up into the top's request, and
    // those entries lose them so returning to them does not repeat the clear.
    for (uint32_t i = 0; i + 1 < m_Count; ++i) {
        DrawState& below = m_Entries[i].State;
        if (!SameRenderTarget(below.RenderTarget, top.State.RenderTarget))
            continue;
        merged = MergeClearRequests(merged, below.PendingClear);
        below.PendingClear = ClearRequest{};
    }
    if (!HasAnyClear(merged))
        return false;
    top.State.PendingClear = MergeClearRequests(merged, top.State.PendingClear);
    return true;
}

// Pins the top's scissor rect with ScissorEnabled and turns the guard on; with skip set, or with
// no top, the scissor is left unchanged.
ScissorScope::ScissorScope(StateHandler& handler, bool skip)
    : m_Handler(handler)
    , m_Skip(skip)
{
    DrawState* top = handler.Top();
    if (!top) {
        m_Skip = true;
        return;
    }
    m_SavedFlags = top->ScissorFlags;
    std::memcpy(m_SavedRect, top->Scissor, sizeof(m_SavedRect));
    if (m_Skip)
        return;
    // Set before the guard goes on, so this change does not report itself.
    m_Handler.SetScissor(m_SavedRect, ScissorEnabled);
    m_Handler.SetScissorGuard(true);
}

ScissorScope::~ScissorScope()
{
    if (m_Skip)
        return;
    // The guard goes off first, so restoring the saved rect and flags passes the guard check.
    m_Handler.SetScissorGuard(false);
    m_Handler.SetScissor(m_SavedRect, m_SavedFlags);
}

} // namespace mirzel
