/*
 * Runs decoded command streams on the device for Dx11Backend: ExecuteRenderingCommands applies
 * pending constant-buffer updates, then walks each view's stream, and DecodeRenderCommand calls
 * the handlers here one command at a time. m_Bound mirrors the shaders, states, topology and
 * stencil reference last sent, so repeats skip device calls; it is reset per batch and after a
 * custom effect. m_TextureSlotIds records the texture id in each pixel slot, so a render target
 * can be unbound from sampling and slots restored. A resolve requested with a clear is remembered
 * until PerformDeferredResolve.
 */
#include "d3d11/Dx11Backend.h"

#include "common/BackendLog.h"
#include "common/RenderCommandDecode.h"
#include "common/ResourceCommandDispatch.h"
#include "d3d11/Dx11Formats.h"

#include <cstring>

namespace mirzel {

using namespace dx11;

void Dx11Backend::ResetBoundState()
{
    // Forgetting the cache forces the next pipeline, topology and stencil commands to reach the
    // device, whatever state was left there before.
    m_Bound = BoundState{};
}

void Dx11Backend::BeginCommands()
{
    ResetBoundState();
    // 15 is the character count of the event name passed with it.
    if (m_HasAnnotation)
        m_Device.BeginEvent("Mirzel Commands", 15);
}

void Dx11Backend::EndCommands()
{
    if (m_HasAnnotation)
        m_Device.EndEvent();
}

// The third argument is not used; resource commands go through DispatchResourceCommands back into
// this backend.
void Dx11Backend::ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t)
{
    DispatchResourceCommands(*this, views, viewCount);
}

void Dx11Backend::ExecuteRenderingCommands(const BackendBufferView* views, uint32_t viewCount,
                                           const ConstantBufferUpdate* updates, uint32_t updateCount)
{
    // Constant data is updated before any view runs, so every draw in this call sees the new
    // values; a null `updates` means there are none.
    if (updates)
        ApplyConstantBufferUpdates(updates, updateCount);
    // A null `views` runs nothing, even when the count is nonzero.
    for (uint32_t i = 0; views && i < viewCount; ++i)
        ExecuteView(views[i]);
}

void Dx11Backend::ApplyConstantBufferUpdates(const ConstantBufferUpdate* updates, uint32_t updateCount)
{
    for (uint32_t i = 0; i < updateCount; ++i) {
        const ConstantBufferUpdate& update = updates[i];
        uint32_t byteSize = 0;
        // The buffer's size comes back with it and decides whether the update below needs padding.
        Dx11Resource* buffer = m_Buffers.ConstantBuffer(update.BufferId, byteSize);
        if (!buffer) {
            BackendLogWithNumber(BackendLogError, "Unknown constant buffer update requested! CB id ",
                                 int32_t(update.BufferId));
            continue;
        }
        // A null pointer or a zero size is skipped with a log, and the other updates in the list
        // still run.
        if (!update.Data || update.Size == 0) {
            BackendLog(BackendLogCritical, "Missing data for constant buffer update!");
            continue;
        }
        // The device reads the buffer's whole size from the data; the library
        // sends only the registers its draws use, so a shorter update goes
        // through a copy padded with zeros.
        if (update.Size < byteSize) {
            // Example: a 64-byte buffer with a 16-byte update receives those 16 bytes followed by
            // 48 zero bytes; an update at least as large as the buffer is passed through
            // unchanged.
            m_ConstantScratch.assign(byteSize, 0);
            std::memcpy(m_ConstantScratch.data(), update.Data, update.Size);
            m_Device.UpdateWholeBuffer(buffer, m_ConstantScratch.data());
            continue;
        }
        m_Device.UpdateWholeBuffer(buffer, update.Data);
    }
}

void Dx11Backend::ExecuteView(const BackendBufferView& view)
{
    // Reads commands until the stream ends, and each command is decoded and dispatched to a
    // handler of this backend.
    BackendStreamReader reader(view);
    StreamCommand command;
    while (reader.Next(command))
        DecodeRenderCommand(*this, command);
}

void Dx11Backend::SetConstantBuffers(const StreamCommand& command, bool vertexStage)
{
    SetConstantBuffers(command, vertexStage ? ShaderStage::Vertex : ShaderStage::Pixel);
}

void Dx11Backend::DrawIndexed(const DrawIndexedPayload& draw)
{
    // Topology goes through the cache, so repeated draws with the same topology make no device
    // call for it.
    SetTopology(draw.Topology);
    m_Device.DrawIndexed(draw.IndexCount, draw.StartIndex, draw.BaseVertex);
}

void Dx11Backend::DrawIndexedInstanced(const DrawIndexedInstancedPayload& draw)
{
    SetTopology(draw.Topology);
    m_Device.DrawIndexedInstanced(draw.IndexCountPerInstance, draw.InstanceCount, draw.StartIndex, draw.BaseVertex,
                                  draw.StartInstance);
}

void Dx11Backend::SetViewport(const SetViewportPayload& viewport)
{
    m_Device.SetViewport(viewport.X, viewport.Y, viewport.Width, viewport.Height);
}

void Dx11Backend::PopDebugGroup()
{
    if (m_HasAnnotation)
        m_Device.EndEvent();
}

void Dx11Backend::PerformDeferredResolve()
{
    // A resolve remembered by SetRenderTargetClearDeferResolve runs once and is then cleared; with
    // none pending, this does nothing.
    if (m_PendingResolveColor != InvalidBackendId) {
        ResolveRenderTarget(m_PendingResolveColor, m_PendingResolveDestination);
        m_PendingResolveColor = InvalidBackendId;
    }
}

void Dx11Backend::SetPipelineState(uint32_t id)
{
    // Linear search over the pipeline records by id, where the first match wins.
    const PipelineRecord* record = nullptr;
    for (const PipelineRecord& candidate : m_PipelineStates) {
        if (candidate.Id == id) {
            record = &candidate;
            break;
        }
    }
    if (!record)
        return BackendLog(BackendLogCritical, "Unable to find PSO!");
    // Each part is sent only when it differs from what m_Bound says is already bound.
    if (m_Bound.VertexShader != record->VertexShader) {
        m_Device.SetShader(ShaderStage::Vertex, record->VertexShader);
        m_Bound.VertexShader = record->VertexShader;
    }
    if (m_Bound.PixelShader != record->PixelShader) {
        m_Device.SetShader(ShaderStage::Pixel, record->PixelShader);
        m_Bound.PixelShader = record->PixelShader;
    }
    if (m_Bound.InputLayout != record->InputLayout) {
        m_Device.SetInputLayout(record->InputLayout);
        m_Bound.InputLayout = record->InputLayout;
    }
    if (m_Bound.BlendState != record->BlendState) {
        m_Device.SetBlendState(record->BlendState);
        m_Bound.BlendState = record->BlendState;
    }
    // The rasterizer state comes from the backend, not from the pipeline record, so every pipeline
    // binds m_RasterizerState.
    if (m_Bound.RasterizerState != m_RasterizerState) {
        m_Device.SetRasterizerState(m_RasterizerState);
        m_Bound.RasterizerState = m_RasterizerState;
    }
    if (m_Bound.DepthStencilState != record->DepthStencilState) {
        // The device call also takes the stencil reference, so the current one is passed to keep
        // it.
        m_Device.SetDepthStencilState(record->DepthStencilState, m_Bound.StencilReference);
        m_Bound.DepthStencilState = record->DepthStencilState;
    }
}

void Dx11Backend::SetConstantBuffers(const StreamCommand& command, ShaderStage stage)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    // Computed in 64 bits so that a huge start slot plus a count cannot wrap around and slip past
    // the check.
    if (uint64_t(ids.Head.StartSlot) + ids.Head.Count > Dx11ConstantBufferSlots) {
        return BackendLog(BackendLogCritical, stage == ShaderStage::Vertex
                                                  ? "Out of bounds for vertex constant buffers!"
                                                  : "Out of bounds for pixel constant buffers!");
    }
    // The scratch vector is reused across commands, and its entries start null.
    m_BindScratch.assign(ids.Head.Count, nullptr);
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        Dx11Resource* buffer = m_Buffers.ConstantBuffer(ids.At(i));
        if (!buffer) {
            BackendLog(BackendLogCritical, "Unable to find constant buffer!");
            // On a missing id the loop stops, the remaining slots stay null, and the range is
            // still bound with them.
            break;
        }
        m_BindScratch[i] = buffer;
    }
    m_Device.SetConstantBuffers(stage, ids.Head.StartSlot, ids.Head.Count, m_BindScratch.data());
}

void Dx11Backend::SetIndexBuffer(uint32_t id, uint32_t format)
{
    Dx11Resource* buffer = m_Buffers.IndexBuffer(id);
    if (!buffer)
        return BackendLog(BackendLogCritical, "Unable to find index buffer!");
    // Binding format 0 (none) would make the next draw read the indices
    // with an undefined size: an unknown format binds nothing.
    DxgiFormat dxgi = DxgiFormat::Unknown;
    // Format 1 binds 16-bit indices and format 2 binds 32-bit indices; any other value logs and
    // leaves the previous index buffer bound.
    if (format == 1)
        dxgi = DxgiFormat::R16Uint;
    else if (format == 2)
        dxgi = DxgiFormat::R32Uint;
    else
        return BackendLog(BackendLogCritical, "Not reached!");
    m_Device.SetIndexBuffer(buffer, dxgi);
}

void Dx11Backend::SetTopology(uint32_t topology)
{
    // Only topology 0 is known, and it maps to triangle lists; an unknown value is still recorded
    // in m_Bound, so repeating it does not log again.
    if (topology == m_Bound.Topology)
        return;
    if (topology == 0)
        m_Device.SetTriangleListTopology();
    else
        BackendLog(BackendLogCritical, "Unknown primitive topology!");
    m_Bound.Topology = topology;
}

void Dx11Backend::SetRenderTarget(uint32_t colorId, uint32_t depthStencilId)
{
    if (colorId != InvalidBackendId) {
        // A texture must not be sampled while it is the target.
        for (uint32_t slot = 0; slot < Dx11PixelTextureSlots; ++slot) {
            // Each slot holding the texture gets the dummy view and is marked empty, so
            // ExecuteCustomEffect will not restore it there.
            if (m_TextureSlotIds[slot] == colorId) {
                m_Device.SetShaderResources(ShaderStage::Pixel, slot, 1, &m_DummyView);
                m_TextureSlotIds[slot] = InvalidBackendId;
            }
        }
    }
    Dx11Resource* renderTarget = nullptr;
    auto color = m_Textures.find(colorId);
    // An unknown or invalid color id binds no render target, and m_RenderTargetDesc keeps the
    // previous target's description, which SetScissor uses for its full-target rectangle.
    if (color != m_Textures.end()) {
        renderTarget = color->second.RenderTargetView;
        m_RenderTargetDesc = color->second.Desc;
    }
    m_Device.SetRenderTarget(renderTarget, FindDepthStencilView(depthStencilId));
}

void Dx11Backend::SetRenderTargetAndClear(const SetRenderTargetAndClearPayload& payload)
{
    // Clears without binding anything: each clear happens only when its flag is set and its id
    // resolves to a view.
    Dx11Resource* renderTarget = FindRenderTargetView(payload.ColorTextureId);
    Dx11Resource* depthStencil = FindDepthStencilView(payload.DepthStencilId);
    if (payload.ClearColorFlag && renderTarget)
        m_Device.ClearRenderTarget(renderTarget, payload.ClearColor);
    if ((payload.ClearDepthFlag || payload.ClearStencilFlag) && depthStencil)
        m_Device.ClearDepthStencil(depthStencil, payload.ClearDepthFlag != 0, payload.ClearStencilFlag != 0,
                                   payload.ClearDepth, payload.StencilValue);
}

void Dx11Backend::SetRenderTargetClearDeferResolve(const SetRenderTargetClearDeferResolvePayload& payload)
{
    // Binding first also removes the color texture from any pixel slot before it is cleared.
    SetRenderTarget(payload.ColorTextureId, payload.DepthStencilId);
    Dx11Resource* renderTarget = FindRenderTargetView(payload.ColorTextureId);
    Dx11Resource* depthStencil = FindDepthStencilView(payload.DepthStencilId);
    if (payload.ClearColorFlag && renderTarget)
        m_Device.ClearRenderTarget(renderTarget, payload.ClearColor);
    if (payload.ClearStencilFlag && depthStencil)
        m_Device.ClearDepthStencil(depthStencil, false, true, payload.ClearDepth, payload.StencilValue);
    if (payload.DeferResolve) {
        // Only the ids are stored, so a later request replaces an earlier one that is still
        // pending.
        m_PendingResolveColor = payload.ColorTextureId;
        m_PendingResolveDestination = payload.ResolveTextureId;
    }
}

namespace {

// Float to int the way a truncating cast does, without undefined behaviour
// for values outside int32 (NaN gives 0).
int32_t TruncateToInt(float value)
{
    // Written as negated comparisons so that NaN fails both tests; NaN is not below zero and gives
    // 0, while negative infinity gives INT32_MIN. Examples: 3.9f gives 3, -3.9f gives -3, and 3e9f
    // gives INT32_MAX.
    if (!(value > -2147483648.0f))
        return value < 0.0f ? INT32_MIN : 0;
    if (!(value < 2147483648.0f))
        return INT32_MAX;
    return int32_t(value);
}

} // namespace

void Dx11Backend::SetScissor(const SetScissorPayload& payload)
{
    if (!payload.Enabled) {
        // A disabled scissor covers the whole current target, taken from its stored description;
        // after a custom effect that description is 0 by 0 until a render target is set.
        m_Device.SetScissor(0, 0, int32_t(m_RenderTargetDesc.Width), int32_t(m_RenderTargetDesc.Height));
        return;
    }
    // The rectangle is left, top, right, bottom: X=10 with Width=20.5 gives a left of 10 and a
    // right of 30.
    m_Device.SetScissor(TruncateToInt(payload.X), TruncateToInt(payload.Y), TruncateToInt(payload.X + payload.Width),
                        TruncateToInt(payload.Y + payload.Height));
}

void Dx11Backend::SetSamplers(const StreamCommand& command)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    if (uint64_t(ids.Head.StartSlot) + ids.Head.Count > Dx11SamplerSlots)
        return BackendLog(BackendLogCritical, "Out of bounds for ps samplers!");
    m_BindScratch.assign(ids.Head.Count, nullptr);
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        const uint32_t id = ids.At(i);
        // An invalid id leaves that slot null in the bound range.
        if (id == InvalidBackendId)
            continue;
        Dx11Resource* state = nullptr;
        for (const SamplerRecord& sampler : m_Samplers) {
            if (sampler.Id == id) {
                state = sampler.State;
                break;
            }
        }
        // One unknown sampler aborts the whole command, and nothing is bound.
        if (!state)
            return BackendLog(BackendLogCritical, "Unable to find sampler!");
        m_BindScratch[i] = state;
    }
    m_Device.SetSamplers(ids.Head.StartSlot, ids.Head.Count, m_BindScratch.data());
}

void Dx11Backend::ResetTextureSlots()
{
    for (uint32_t& id : m_TextureSlotIds)
        id = InvalidBackendId;
    // Every tracked slot is marked empty; the first four device slots get the dummy view and the
    // rest get null.
    Dx11Resource* views[Dx11PixelTextureSlots] = {m_DummyView, m_DummyView, m_DummyView, m_DummyView, nullptr};
    m_Device.SetShaderResources(ShaderStage::Pixel, 0, Dx11PixelTextureSlots, views);
}

void Dx11Backend::SetTextures(const StreamCommand& command)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    // A count of zero means all slots are reset, not that nothing is bound.
    if (ids.Head.Count == 0)
        return ResetTextureSlots();
    if (uint64_t(ids.Head.StartSlot) + ids.Head.Count > Dx11PixelTextureSlots)
        return BackendLog(BackendLogCritical, "Out of bounds for ps textures!");
    // Indexed from 0 within the command's range, because the device call starts at StartSlot;
    // invalid ids stay null.
    Dx11Resource* views[Dx11PixelTextureSlots] = {};
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        const uint32_t id = ids.At(i);
        if (id == InvalidBackendId)
            continue;
        auto found = m_Textures.find(id);
        if (found == m_Textures.end())
            return BackendLog(BackendLogCritical, "Unable to find texture!");
        views[i] = found->second.ShaderView;
    }
    // Slot ids are recorded only after every id has resolved, so a failed command leaves both the
    // tracking and the device unchanged.
    for (uint32_t i = 0; i < ids.Head.Count; ++i)
        m_TextureSlotIds[ids.Head.StartSlot + i] = ids.At(i);
    m_Device.SetShaderResources(ShaderStage::Pixel, ids.Head.StartSlot, ids.Head.Count, views);
}

void Dx11Backend::SetStencilReference(uint8_t reference)
{
    // The device takes the reference together with the depth-stencil state, so the current state
    // is rebound with the new value.
    if (reference == m_Bound.StencilReference)
        return;
    m_Bound.StencilReference = reference;
    m_Device.SetDepthStencilState(m_Bound.DepthStencilState, reference);
}

void Dx11Backend::SetVertexBuffers(const StreamCommand& command)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    // Binding always starts at slot 0, so only the count is checked.
    if (ids.Head.Count > Dx11VertexBufferSlots)
        return BackendLog(BackendLogCritical, "Out of bounds for vertex buffers!");
    m_BindScratch.assign(ids.Head.Count, nullptr);
    m_StrideScratch.assign(ids.Head.Count, 0);
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        // The stride is written straight into its scratch slot; a missing buffer aborts the
        // command with nothing bound.
        Dx11Resource* buffer = m_Buffers.VertexBuffer(ids.At(i), m_StrideScratch[i]);
        if (!buffer)
            return BackendLog(BackendLogCritical, "Unable to find vertex buffer!");
        m_BindScratch[i] = buffer;
    }
    m_Device.SetVertexBuffers(ids.Head.Count, m_BindScratch.data(), m_StrideScratch.data());
}

void Dx11Backend::PushDebugGroup(const StreamCommand& command)
{
    StreamText text;
    if (!ReadDebugGroupText(command, text) || !m_HasAnnotation)
        return;
    m_Device.BeginEvent(text.Text, text.Length);
}

void Dx11Backend::ExecuteCustomEffect(const void* effectData)
{
    ICustomEffectHandler* handler = CustomEffectHandler();
    if (!handler)
        return BackendLog(BackendLogCritical, "Missing custom effect handler!");
    handler->ExecuteEffect(effectData, nullptr);
    handler->FinishEffect(effectData, nullptr);
    // The handler may change device state behind the cache, so all of m_Bound is forgotten and the
    // target description is zeroed with a sample count of 1.
    ResetBoundState();
    m_RenderTargetDesc.Width = 0;
    m_RenderTargetDesc.Height = 0;
    m_RenderTargetDesc.SampleCount = 1;
    Dx11Resource* views[Dx11PixelTextureSlots] = {};
    // Rebinds the textures recorded before the effect to their slots, and untracked slots get
    // null; an id that no longer exists stops the restore with nothing bound.
    for (uint32_t slot = 0; slot < Dx11PixelTextureSlots; ++slot) {
        const uint32_t id = m_TextureSlotIds[slot];
        if (id == InvalidBackendId)
            continue;
        auto found = m_Textures.find(id);
        if (found == m_Textures.end())
            return BackendLog(BackendLogCritical, "Unable to find texture!");
        views[slot] = found->second.ShaderView;
    }
    m_Device.SetShaderResources(ShaderStage::Pixel, 0, Dx11PixelTextureSlots, views);
}

} // namespace mirzel
