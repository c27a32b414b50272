/*
 * Turns prepared draws and render-target binds into commands through the context's state handler.
 * Each draw path first sets the requested buffers. PrepareDraw then merges parent states, applies
 * a pending clear when the back end's switches call for it, and applies the requested state before
 * the draw command is appended. Clears come from the caller or from the context's first-bind list,
 * and an entry leaves that list only once its colour clear is actually done.
 */
#include "backend/DrawSubmission.h"

#include "backend/BackendCommandContext.h"
#include "logging/LibraryLogger.h"

#include <atomic>
#include <cstring>

namespace mirzel {
namespace {

void LogOnce(std::atomic<bool>& logged, const char* text)
{
    // exchange returns the previous value, so only the first caller on any thread logs; no other
    // data depends on the flag, hence relaxed order.
    if (!logged.exchange(true, std::memory_order_relaxed))
        Logging::LibraryLogger::LogWarning(text);
}

std::atomic<bool> s_RectClearLogged{false};

} // namespace

void ApplyPendingClear(BackendCommandContext& context)
{
    StateHandler& state = context.State();
    DrawState* top = state.Top();
    // With no stack entry or nothing to clear, nothing is written and no state is marked dirty.
    if (!top || !HasAnyClear(top->PendingClear))
        return;
    if (state.GetSwitches().DrawClearsAsRects && !context.GetClearGeometry()) {
        // A context whose frame gives it no geometry cannot draw the clear:
        // it is dropped and the target bound as usual. Neither of the
        // system's back ends asks for clears as quads.
        LogOnce(s_RectClearLogged, "Drawing clears without frame geometry is not supported yet");
        // The request is zeroed, so this path writes nothing and the target later gets its normal
        // bind.
        top->PendingClear = ClearRequest{};
        return;
    }
    if (state.GetSwitches().DrawClearsAsRects) {
        // Copied because the drawer receives the whole context, and the top entry is fetched again
        // afterwards.
        const ClearRequest clear = top->PendingClear;
        const RenderTargetDesc target = top->RenderTarget;
        // ClearPerformed runs only when a drawer exists, so a missing drawer leaves the first-bind
        // entry in the list.
        if (context.DrawClear(clear))
            context.ClearPerformed(target, clear);
    } else {
        // Otherwise the clear goes out with the target bind itself.
        state.ApplyRenderTarget();
    }
    // Fetched again because the drawer or the bind may have changed the stack; the render target
    // is marked dirty even when the stack is now empty.
    top = state.Top();
    state.MarkDirty(DirtyRenderTarget);
    if (!top)
        return;
    // Only the three flags are cleared; the colour, depth and stencil values stay in the entry.
    top->PendingClear.ClearColor = 0;
    top->PendingClear.ClearDepth = 0;
    top->PendingClear.ClearStencil = 0;
    state.RecordBoundRenderTarget();
}

void SetPipeline(BackendCommandContext& context, const PipelineStateDesc& desc, uint32_t defaultSamplerId)
{
    StateHandler& state = context.State();
    state.SetPipelineDesc(desc);
    // Every pixel slot gets the same default sampler whenever a pipeline is set, replacing any
    // sampler set before.
    for (uint32_t slot = 0; slot < PixelSlotCount; ++slot)
        state.SetSampler(slot, defaultSamplerId);
}

void PrepareDraw(BackendCommandContext& context)
{
    StateHandler& state = context.State();
    state.MergeParentStates();
    // Skipped while the handler reports a pending clear being drawn; otherwise the clear is
    // applied for rect clears, or in deferred-resolve mode when applying the state keeps the same
    // target.
    if (!state.DrawingPendingClear()) {
        const StateHandler::Switches& switches = state.GetSwitches();
        if (switches.DrawClearsAsRects ||
            (switches.DeferredResolve && !state.WillApplyingDrawStateChangeRenderTarget()))
            ApplyPendingClear(context);
    }
    state.ApplyRequestedState();
}

void DrawGeometryBatch(BackendCommandContext& context, const DrawCallRecord& record)
{
    StateHandler& state = context.State();
    state.SetConstantBuffers(record.VSConstantBuffer, record.PSConstantBuffer);
    // One DrawIndexed per range, each with its own vertex and index buffers and base vertex 0, and
    // all with the record's index format; a record with no ranges sets only its constant buffers.
    for (const PageRange& range : record.Ranges) {
        state.SetVertexBuffers(range.VertexBufferId, InvalidBackendId);
        state.SetIndexBuffer(range.IndexBufferId, record.IndexFormat);
        PrepareDraw(context);
        context.Commands().DrawIndexed(range.IndexCount, range.FirstIndex, 0);
    }
}

void EmitDrawIndexed(BackendCommandContext& context, const DrawIndexedRecord& record)
{
    PrepareDraw(context);
    // A topology other than 0 is logged, but the draw is still written as given.
    if (record.Topology != 0)
        Logging::LibraryLogger::LogAssertValue("Only triangle lists are drawn, topology:", record.Topology);
    context.Commands().DrawIndexed(record.IndexCount, record.StartIndex, record.BaseVertex);
}

void FlushPendingDraw(BackendCommandContext& context, PendingDraw& pending)
{
    // An IndexBuffer of -1 marks the pending draw empty, so flushing twice writes only one draw.
    if (pending.IndexBuffer == InvalidBackendId)
        return;
    StateHandler& state = context.State();
    state.SetConstantBuffers(pending.VSConstantBuffer, pending.PSConstantBuffer);
    const bool instanced = pending.InstanceCount > 0;
    state.SetVertexBuffers(pending.VertexBuffer, instanced ? pending.InstanceBuffer : InvalidBackendId);
    state.SetIndexBuffer(pending.IndexBuffer, pending.IndexFormat);
    PrepareDraw(context);
    // For an instanced draw FirstIndex holds the first instance and indices start at 0; e.g.
    // IndexCount 6, InstanceCount 10 and FirstIndex 3 draw 6 indices for instances 3 to 12.
    if (instanced)
        context.Commands().DrawIndexedInstanced(pending.IndexCount, 0, 0, pending.InstanceCount, pending.FirstIndex);
    else
        context.Commands().DrawIndexed(pending.IndexCount, pending.FirstIndex, 0);
    // Emptied after writing; the constant buffers, format and index count are left as they were.
    pending.InstanceCount = 0;
    pending.IndexBuffer = InvalidBackendId;
    pending.VertexBuffer = InvalidBackendId;
    pending.InstanceBuffer = InvalidBackendId;
}

namespace {

// True (with the clear of a first bind in `out`) when the context lists
// `target` for a first-bind clear; the entry stays until the clear is done.
bool FindFirstBindClear(BackendCommandContext& context, const RenderTargetDesc& target, ClearRequest& out)
{
    const PendingClearTargets* list = context.GetPendingClearTargets();
    if (!list || target.ColorId == InvalidBackendId)
        return false;
    bool found = false;
    // Only ColorId is compared, and the entry is not removed here.
    for (uint32_t i = 0; i < list->Size() && !found; ++i)
        found = (*list)[i].ColorId == target.ColorId;
    if (!found)
        return false;
    out = ClearRequest{};
    out.ClearColor = 1;
    // A target with a depth-stencil also clears depth to the default 1.0 and stencil to 1.
    if (target.DepthStencilId != InvalidBackendId) {
        out.ClearDepth = 1;
        out.ClearStencil = 1;
        out.StencilValue = 1;
    }
    return true;
}

} // namespace

void SetRenderTarget(BackendCommandContext& context, const RenderTargetDesc& target, const ClearRequest& requested,
                     bool& resend)
{
    StateHandler& state = context.State();
    DrawState* top = state.Top();
    if (!top)
        return;
    ClearRequest clear = requested;
    ClearRequest first{};
    // E.g. a listed target requested with only a colour clear keeps the caller's colour and gains
    // the first-bind depth and stencil clears.
    if (FindFirstBindClear(context, target, first)) {
        // The caller's own clear wins where both clear.
        clear = MergeClearRequests(first, requested);
        // The stencil reference follows the first-bind stencil value only when the caller does not
        // clear stencil itself.
        if (first.ClearStencil && !requested.ClearStencil)
            state.SetStencilReference(first.StencilValue);
    }
    // Rebinding the current target only adds its clear to the pending one; resend forces one
    // re-request and is consumed.
    if (SameRenderTarget(top->RenderTarget, target)) {
        if (HasAnyClear(clear))
            state.MergeClearRequest(clear);
        if (resend) {
            resend = false;
            state.SetRequestedRenderTarget(target, clear, true);
        }
        return;
    }
    // A clear of a target that was requested but never bound is dropped with it.
    if (HasAnyClear(top->PendingClear) && !state.WillApplyingDrawStateChangeRenderTarget())
        ApplyPendingClear(context);
    state.SetRequestedRenderTarget(target, clear, false);
}

void BindRenderTargetById(BackendCommandContext& context, const RenderTargetDesc& target, bool& resend)
{
    // No clear of its own, so only a first-bind clear from the context's list can apply.
    SetRenderTarget(context, target, ClearRequest{}, resend);
}

} // namespace mirzel
