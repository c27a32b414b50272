/*
 * Routes each resource command to the back end's virtual operation. Most cases decode a fixed
 * payload with ReadRecord and call one method. Destroy and debug-name commands share a payload
 * shape, so each group decodes once and then switches again on the type. DispatchResourceCommands
 * walks every view with its own stream reader and feeds each command through here in order.
 */
#include "common/ResourceCommandDispatch.h"

#include <cstring>

namespace mirzel {

// Each case ends with break, and a decode failure simply skips the call, so nothing here reports
// an error itself.
void DispatchResourceCommand(RendererBackend& backend, const StreamCommand& command)
{
    switch (command.Type) {
    case BRC_WrapUserRenderTarget: {
        WrapUserRenderTargetPayload p;
        // Native handles travel as integers and are cast back to pointers. The depth description
        // is passed only when a native depth stencil is present (nonzero); otherwise null goes to
        // the back end.
        if (ReadRecord(command, p))
            backend.WrapUserRenderTarget(reinterpret_cast<void*>(uintptr_t(p.NativeRenderTarget)), p.Desc,
                                         p.ColorTextureId, reinterpret_cast<void*>(uintptr_t(p.NativeDepthStencil)),
                                         p.NativeDepthStencil ? &p.DepthDesc : nullptr, p.DepthStencilId);
        break;
    }
    case BRC_CreateTexture: {
        CreateTexturePayload p;
        const void* texels = nullptr;
        // ReadCreateTexture also yields where the texel data begins, which the back end receives
        // together with DataLength.
        if (ReadCreateTexture(command, p, texels))
            backend.CreateTexture(p.TextureId, p.Desc, texels, p.DataLength);
        break;
    }
    case BRC_CreateTextureWithData: {
        CreateTextureWithDataPayload p;
        // A zero DataLength passes null texels, so the back end creates the texture without
        // initial data.
        if (ReadRecord(command, p))
            backend.CreateTexture(p.TextureId, p.Desc, p.DataLength ? p.Data : nullptr, p.DataLength);
        break;
    }
    case BRC_CreateDepthStencilTexture: {
        CreateDepthStencilTexturePayload p;
        if (ReadRecord(command, p))
            backend.CreateDepthStencilTexture(p.DepthStencilId, p.Desc);
        break;
    }
    case BRC_UpdateTexture: {
        UpdateTexturePayload p;
        // A null Update pointer skips the call. The Flag word becomes a bool, so any nonzero value
        // means true.
        if (ReadRecord(command, p) && p.Update)
            backend.UpdateTexture(p.TextureId, p.Desc, p.Update->Regions, p.Update->Data, p.Update->RegionCount,
                                  p.Update->Flag != 0);
        break;
    }
    case BRC_WrapUserTexture: {
        WrapUserTexturePayload p;
        if (ReadRecord(command, p))
            backend.WrapUserTexture(reinterpret_cast<const NativeTexture*>(uintptr_t(p.NativeTexture)), p.Desc,
                                    p.TextureId);
        break;
    }
    case BRC_CreateVertexBuffer: {
        CreateVertexBufferPayload p;
        // Only the low byte of Dynamic is tested. For example, 0x100 yields false, while 0x01 or
        // 0x101 yields true.
        if (ReadRecord(command, p))
            backend.CreateVertexBuffer(p.VertexType, p.VertexCount, p.VertexBufferId, (p.Dynamic & 0xFF) != 0);
        break;
    }
    case BRC_CreateIndexBuffer: {
        CreateIndexBufferPayload p;
        if (ReadRecord(command, p))
            backend.CreateIndexBuffer(p.IndexFormat, p.IndexCount, p.IndexBufferId, (p.Dynamic & 0xFF) != 0);
        break;
    }
    case BRC_CreateConstantBuffer: {
        CreateConstantBufferPayload p;
        if (ReadRecord(command, p))
            backend.CreateConstantBuffer(p.Stage, p.ConstantBufferId, p.SizeInBytes);
        break;
    }
    case BRC_CreatePipelineState: {
        CreatePipelineStatePayload p;
        if (ReadRecord(command, p)) {
            PipelineStateDesc desc;
            // The payload holds the description as raw bytes. The assert keeps the byte copy
            // exactly sized if either layout changes.
            static_assert(sizeof(desc) == sizeof(p.Desc));
            std::memcpy(&desc, p.Desc, sizeof(desc));
            backend.CreatePipelineState(desc, p.PipelineStateId);
        }
        break;
    }
    case BRC_CreateSampler: {
        CreateSamplerPayload p;
        if (ReadRecord(command, p))
            backend.CreateSampler(p.SamplerId, p.Desc);
        break;
    }
    case BRC_DestroyVertexBuffer:
    case BRC_DestroyIndexBuffer:
    case BRC_DestroyTexture:
    case BRC_DestroyDepthStencilTexture:
    case BRC_DestroyConstantBuffer:
    case BRC_DestroyPipelineState:
    case BRC_DestroySampler: {
        DestroyResourcePayload p;
        // All seven destroy commands carry the same id-only payload, so it is read once before
        // choosing the method.
        if (!ReadRecord(command, p))
            break;
        switch (command.Type) {
        case BRC_DestroyVertexBuffer:
            backend.DestroyVertexBuffer(p.Id);
            break;
        case BRC_DestroyIndexBuffer:
            backend.DestroyIndexBuffer(p.Id);
            break;
        case BRC_DestroyTexture:
            backend.DestroyTexture(p.Id);
            break;
        case BRC_DestroyDepthStencilTexture:
            backend.DestroyDepthStencilTexture(p.Id);
            break;
        case BRC_DestroyConstantBuffer:
            backend.DestroyConstantBuffer(p.Id);
            break;
        case BRC_DestroyPipelineState:
            backend.DestroyPipelineState(p.Id);
            break;
        // Only BRC_DestroySampler can reach this default, since the outer cases restrict the
        // types.
        default:
            backend.DestroySampler(p.Id);
            break;
        }
        break;
    }
    case BRC_SetTextureName:
    case BRC_SetDepthStencilName:
    case BRC_SetVertexBufferName:
    case BRC_SetIndexBufferName:
    case BRC_SetPipelineStateName:
    case BRC_SetConstantBufferName:
    case BRC_SetSamplerName: {
        uint32_t id = 0;
        StreamText name;
        // ReadResourceName yields the id and the text, and a failed read skips the call.
        if (!ReadResourceName(command, id, name))
            break;
        switch (command.Type) {
        case BRC_SetTextureName:
            backend.SetTextureDebugName(id, name.Text);
            break;
        case BRC_SetDepthStencilName:
            backend.SetDepthStencilTextureDebugName(id, name.Text);
            break;
        case BRC_SetVertexBufferName:
            backend.SetVertexBufferDebugName(id, name.Text);
            break;
        case BRC_SetIndexBufferName:
            backend.SetIndexBufferDebugName(id, name.Text);
            break;
        case BRC_SetPipelineStateName:
            backend.SetPipelineStateDebugName(id, name.Text);
            break;
        case BRC_SetConstantBufferName:
            backend.SetConstantBufferDebugName(id, name.Text);
            break;
        // Only BRC_SetSamplerName can reach this default.
        default:
            backend.SetSamplerDebugName(id, name.Text);
            break;
        }
        break;
    }
    case BRC_CopyTexture: {
        CopyTexturePayload p;
        if (ReadRecord(command, p))
            backend.CopyTexture(p.SourceTextureId, p.DestinationTextureId, p.Source, p.DestinationX, p.DestinationY);
        break;
    }
    default:
        // Unknown types are skipped without any message.
        break; // BRC_TransitionTexture and unknown values: nothing to do
    }
}

void DispatchResourceCommands(RendererBackend& backend, const BackendBufferView* views, uint32_t viewCount)
{
    // A null view array dispatches nothing, whatever viewCount says.
    for (uint32_t i = 0; views && i < viewCount; ++i) {
        // Each view gets a fresh reader, and its commands run until Next returns false.
        BackendStreamReader reader(views[i]);
        StreamCommand command;
        while (reader.Next(command))
            DispatchResourceCommand(backend, command);
    }
}

} // namespace mirzel
