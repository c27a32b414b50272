/*
 * Maps each rendering command type to one handler call on the back end. Fixed-size payloads are
 * decoded with ReadRecord before the call, while handlers for variable-length payloads receive the
 * raw command and read it themselves. Every handled case returns from inside the switch, so only
 * cases that break out reach the final critical log. A payload that fails to decode returns
 * without that log.
 */
#pragma once

#include "common/BackendLog.h"
#include "common/BackendStreamReader.h"

#include <mirzel/RendererBackend.h>

namespace mirzel {

// Decodes one rendering command's payload and calls the back end's handler
// for it; a payload that does not fit is reported by the reader and skipped.
// The handlers every back end has: SetPipelineState, SetConstantBuffers,
// SetIndexBuffer, DrawIndexed, DrawIndexedInstanced, ExecuteCustomEffect,
// SetRenderTarget, SetRenderTargetAndClear, SetScissor, SetViewport,
// ResolveRenderTarget, SetSamplers, SetTextures, SetStencilReference,
// SetVertexBuffers, PushDebugGroup, PopDebugGroup. The deferred resolve and
// the depth-stencil resolve-copy are optional: a back end without them
// reports the command as unimplemented. A template, so the calls inline
// into each back end's loop.
template <typename Backend>
void DecodeRenderCommand(Backend& backend, const StreamCommand& command)
{
    // Handled cases return; a break means the type is unknown or this back end lacks the optional
    // support.
    switch (command.Type) {
    case BC_SetPipelineState: {
        SetPipelineStatePayload payload;
        // When the record does not fit, ReadRecord reports it and the handler is not called; the
        // case still returns, so the command is not logged as unimplemented.
        if (ReadRecord(command, payload))
            backend.SetPipelineState(payload.PipelineStateId);
        return;
    }
    // The two constant-buffer commands share one handler, and the bool selects the stage: true for
    // the vertex stage, false for the pixel stage.
    case BC_SetVSConstantBuffers:
        backend.SetConstantBuffers(command, true);
        return;
    case BC_SetPSConstantBuffers:
        backend.SetConstantBuffers(command, false);
        return;
    case BC_SetIndexBuffer: {
        SetIndexBufferPayload payload;
        if (ReadRecord(command, payload))
            backend.SetIndexBuffer(payload.IndexBufferId, payload.IndexFormat);
        return;
    }
    case BC_DrawIndexed: {
        DrawIndexedPayload payload;
        if (ReadRecord(command, payload))
            backend.DrawIndexed(payload);
        return;
    }
    case BC_ExecuteCustomEffect:
        // Only the minimum size is checked here. The handler receives the raw payload pointer and
        // decodes the effect record itself.
        if (command.Available >= sizeof(CustomEffectRecord))
            backend.ExecuteCustomEffect(command.Payload);
        else
            ReportMalformedCommand(command.Type);
        return;
    case BC_SetRenderTarget: {
        SetRenderTargetPayload payload;
        if (ReadRecord(command, payload))
            backend.SetRenderTarget(payload.ColorTextureId, payload.DepthStencilId);
        return;
    }
    case BC_SetRenderTargetAndClear: {
        SetRenderTargetAndClearPayload payload;
        if (ReadRecord(command, payload))
            backend.SetRenderTargetAndClear(payload);
        return;
    }
    case BC_SetScissor: {
        SetScissorPayload payload;
        if (ReadRecord(command, payload))
            backend.SetScissor(payload);
        return;
    }
    case BC_SetViewport: {
        SetViewportPayload payload;
        if (ReadRecord(command, payload))
            backend.SetViewport(payload);
        return;
    }
    case BC_ResolveRenderTarget: {
        ResolveRenderTargetPayload payload;
        if (ReadRecord(command, payload))
            backend.ResolveRenderTarget(payload.SourceTextureId, payload.DestinationTextureId);
        return;
    }
    // Samplers, textures, vertex buffers and debug groups carry variable-length payloads, so their
    // handlers take the whole command.
    case BC_SetPSSamplers:
        backend.SetSamplers(command);
        return;
    case BC_SetPSTextures:
        backend.SetTextures(command);
        return;
    case BC_SetStencilReference: {
        SetStencilReferencePayload payload;
        if (ReadRecord(command, payload))
            backend.SetStencilReference(payload.Reference);
        return;
    }
    case BC_DrawIndexedInstanced: {
        DrawIndexedInstancedPayload payload;
        if (ReadRecord(command, payload))
            backend.DrawIndexedInstanced(payload);
        return;
    }
    case BC_SetVertexBuffers:
        backend.SetVertexBuffers(command);
        return;
    case BC_PushDebugGroup:
        backend.PushDebugGroup(command);
        return;
    case BC_PopDebugGroup:
        // PopDebugGroup has no payload to read.
        backend.PopDebugGroup();
        return;
    // All three optional commands test for the same member, PerformDeferredResolve. A back end
    // that has it must also provide SetRenderTargetClearDeferResolve and
    // ResolveAndCopyDepthStencil, or this branch fails to compile.
    case BC_SetRenderTargetClearDeferResolve:
        if constexpr (requires { backend.PerformDeferredResolve(); }) {
            SetRenderTargetClearDeferResolvePayload payload;
            if (ReadRecord(command, payload))
                backend.SetRenderTargetClearDeferResolve(payload);
            return;
        }
        // Without deferred-resolve support, the command falls through to the unimplemented log
        // below.
        break;
    case BC_PerformDeferredResolve:
        if constexpr (requires { backend.PerformDeferredResolve(); }) {
            backend.PerformDeferredResolve();
            return;
        }
        break;
    case BC_ResolveAndCopyDepthStencil:
        if constexpr (requires { backend.PerformDeferredResolve(); }) {
            ResolveAndCopyDepthStencilPayload payload;
            if (ReadRecord(command, payload))
                backend.ResolveAndCopyDepthStencil(payload);
            return;
        }
        break;
    default:
        break;
    }
    // Reached only from a break, meaning an unknown type or an optional command this back end
    // lacks.
    BackendLog(BackendLogCritical, "Unimplemented command detected!");
}

} // namespace mirzel
