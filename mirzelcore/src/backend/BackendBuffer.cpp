/*
 * Records rendering commands into a PayloadStream. Each public method builds one fixed-layout
 * payload from its arguments and appends it through AppendFixed, AppendSlotList or AppendText,
 * returning the command's offset or PayloadStream::Refused. Alongside the stream, the buffer keeps
 * two state maps and three counters of draws, clears and render-target sets, which move, swap and
 * renew together with the stream. Renew starts a new recording by re-sizing the stream, clearing
 * both maps and zeroing the counters.
 */
#include "backend/BackendBuffer.h"

#include <cstring>
#include <utility>

namespace mirzel {
namespace {

// Value of the Topology field for the draws written here; the payload format reads 0 as a triangle
// list.
constexpr uint32_t TriangleList = 0;

void CopyClearColor(float (&to)[4], const ClearRequest& clear)
{
    // Copies exactly 16 bytes, so clear.Color must hold at least four floats in r, g, b, a order.
    std::memcpy(to, clear.Color, sizeof(to));
}

} // namespace

BackendBuffer::BackendBuffer(uint64_t payloadCapacity, uint32_t headerCapacity)
    : m_Stream(payloadCapacity, headerCapacity)
{
}

// The counters are exchanged with 0, so the moved-from buffer is left reporting no draws, clears
// or render-target sets.
BackendBuffer::BackendBuffer(BackendBuffer&& other) noexcept
    : m_Stream(std::move(other.m_Stream))
    , m_FirstStates(std::move(other.m_FirstStates))
    , m_LastStates(std::move(other.m_LastStates))
    , m_DrawCount(std::exchange(other.m_DrawCount, 0))
    , m_ClearCount(std::exchange(other.m_ClearCount, 0))
    , m_RenderTargetCount(std::exchange(other.m_RenderTargetCount, 0))
{
}

BackendBuffer& BackendBuffer::operator=(BackendBuffer&& other) noexcept
{
    // Self-assignment is skipped so the stream and maps are never moved into themselves.
    if (this != &other) {
        m_Stream = std::move(other.m_Stream);
        m_FirstStates = std::move(other.m_FirstStates);
        m_LastStates = std::move(other.m_LastStates);
        m_DrawCount = std::exchange(other.m_DrawCount, 0);
        m_ClearCount = std::exchange(other.m_ClearCount, 0);
        m_RenderTargetCount = std::exchange(other.m_RenderTargetCount, 0);
    }
    return *this;
}

// Exchanges every member, counters included, so each buffer's counts stay paired with its own
// stream.
void BackendBuffer::Swap(BackendBuffer& other) noexcept
{
    m_Stream.Swap(other.m_Stream);
    m_FirstStates.Swap(other.m_FirstStates);
    m_LastStates.Swap(other.m_LastStates);
    std::swap(m_DrawCount, other.m_DrawCount);
    std::swap(m_ClearCount, other.m_ClearCount);
    std::swap(m_RenderTargetCount, other.m_RenderTargetCount);
}

void BackendBuffer::FreeStorage()
{
    // Unlike Renew, which sizes the stream anew and clears the maps, this resets the stream and
    // destroys both maps through UnorderedMapDestroyAll.
    m_Stream.Reset();
    UnorderedMapDestroyAll(m_FirstStates);
    UnorderedMapDestroyAll(m_LastStates);
}

void BackendBuffer::Renew(uint64_t payloadCapacity, uint32_t headerCapacity)
{
    // The counters are zeroed along with the maps, so counts from the previous recording do not
    // carry over.
    m_Stream.Renew(payloadCapacity, headerCapacity);
    m_FirstStates.Clear();
    m_LastStates.Clear();
    m_DrawCount = 0;
    m_ClearCount = 0;
    m_RenderTargetCount = 0;
}

uint32_t BackendBuffer::SetPipelineState(uint32_t pipelineStateId)
{
    // Zero fills the second word so the 8-byte payload has no indeterminate byte.
    return AppendFixed<BC_SetPipelineState>(SetPipelineStatePayload{pipelineStateId, 0});
}

uint32_t BackendBuffer::SetVSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    // The ids travel behind a SlotListHead, so count 3 makes an 8 + 12 = 20-byte payload.
    return AppendSlotList<BC_SetVSConstantBuffers>(startSlot, count, ids);
}

uint32_t BackendBuffer::SetPSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    return AppendSlotList<BC_SetPSConstantBuffers>(startSlot, count, ids);
}

uint32_t BackendBuffer::SetIndexBuffer(uint32_t indexBufferId, uint32_t indexFormat)
{
    return AppendFixed<BC_SetIndexBuffer>(SetIndexBufferPayload{indexBufferId, indexFormat});
}

uint32_t BackendBuffer::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    const uint32_t offset =
        AppendFixed<BC_DrawIndexed>(DrawIndexedPayload{indexCount, startIndex, baseVertex, TriangleList});
    // Only an append the stream accepted is counted; a Refused offset leaves m_DrawCount
    // unchanged, so it matches the draws actually recorded.
    if (offset != PayloadStream::Refused)
        ++m_DrawCount;
    return offset;
}

uint32_t BackendBuffer::ExecuteCustomEffect(const CustomEffectRecord& record)
{
    // The caller's record may carry anything in the words the format fixes.
    CustomEffectRecord copy = record;
    copy.Zero = 0;
    copy.Padding = 0;
    return AppendFixed<BC_ExecuteCustomEffect>(copy);
}

uint32_t BackendBuffer::SetRenderTarget(uint32_t colorTextureId, uint32_t depthStencilId)
{
    const uint32_t offset = AppendFixed<BC_SetRenderTarget>(SetRenderTargetPayload{colorTextureId, depthStencilId});
    if (offset != PayloadStream::Refused)
        ++m_RenderTargetCount;
    return offset;
}

uint32_t BackendBuffer::SetRenderTargetAndClear(uint32_t colorTextureId, uint32_t depthStencilId,
                                                const ClearRequest& clear)
{
    // Value-initialization zeroes Zero and Padding, which this method never sets, so every byte is
    // defined.
    SetRenderTargetAndClearPayload payload{};
    payload.ColorTextureId = colorTextureId;
    payload.DepthStencilId = depthStencilId;
    CopyClearColor(payload.ClearColor, clear);
    payload.ClearDepth = clear.Depth;
    payload.StencilValue = clear.StencilValue;
    // Each flag is stored in one byte, in this payload's color, depth, stencil order.
    payload.ClearColorFlag = clear.ClearColor;
    payload.ClearDepthFlag = clear.ClearDepth;
    payload.ClearStencilFlag = clear.ClearStencil;
    const uint32_t offset = AppendFixed<BC_SetRenderTargetAndClear>(payload);
    // Counted as a clear, not as a render-target set, even though this command also binds the
    // target.
    if (offset != PayloadStream::Refused)
        ++m_ClearCount;
    return offset;
}

uint32_t BackendBuffer::SetScissor(bool enabled, float x, float y, float width, float height)
{
    SetScissorPayload payload{};
    // Stored as exactly 0 or 1; the {} above has already zeroed Padding and TailPadding.
    payload.Enabled = enabled ? 1 : 0;
    payload.X = x;
    payload.Y = y;
    payload.Width = width;
    payload.Height = height;
    return AppendFixed<BC_SetScissor>(payload);
}

uint32_t BackendBuffer::SetViewport(float x, float y, float width, float height)
{
    return AppendFixed<BC_SetViewport>(SetViewportPayload{x, y, width, height});
}

uint32_t BackendBuffer::ResolveRenderTarget(uint32_t sourceTextureId, uint32_t destinationTextureId)
{
    return AppendFixed<BC_ResolveRenderTarget>(ResolveRenderTargetPayload{sourceTextureId, destinationTextureId});
}

uint32_t BackendBuffer::SetPSSamplers(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    return AppendSlotList<BC_SetPSSamplers>(startSlot, count, ids);
}

uint32_t BackendBuffer::SetPSTextures(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    return AppendSlotList<BC_SetPSTextures>(startSlot, count, ids);
}

uint32_t BackendBuffer::SetStencilReference(uint8_t reference)
{
    // The {} zeroes the seven padding bytes after the one-byte reference.
    SetStencilReferencePayload payload{};
    payload.Reference = reference;
    return AppendFixed<BC_SetStencilReference>(payload);
}

uint32_t BackendBuffer::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t startIndex, int32_t baseVertex,
                                             uint32_t instanceCount, uint32_t startInstance)
{
    return AppendFixed<BC_DrawIndexedInstanced>(DrawIndexedInstancedPayload{
        indexCountPerInstance, startIndex, baseVertex, instanceCount, startInstance, TriangleList});
}

uint32_t BackendBuffer::SetVertexBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    return AppendSlotList<BC_SetVertexBuffers>(startSlot, count, ids);
}

uint32_t BackendBuffer::PushDebugGroup(std::string_view text)
{
    static_assert(RenderingCommandPayload<BC_PushDebugGroup>::Shape == PayloadShape::HeadAndBody);
    // A text past 4 GiB is refused by the stream before its head is written.
    const uint64_t length = text.data() ? uint64_t(text.size()) + 1 : 0;
    const DebugGroupHead head{uint32_t(length), 0};
    // AppendText takes the 8-byte head and the text together, matching the head-and-body shape
    // checked above.
    return m_Stream.AppendText(BC_PushDebugGroup, &head, sizeof(head), text);
}

uint32_t BackendBuffer::PopDebugGroup()
{
    return AppendFixed<BC_PopDebugGroup>(EmptyPayload{});
}

uint32_t BackendBuffer::SetRenderTargetClearDeferResolve(uint32_t colorTextureId, uint32_t format,
                                                         uint32_t resolveTextureId, uint32_t depthStencilId,
                                                         uint32_t sampleCount, const ClearRequest& clear,
                                                         bool deferResolve)
{
    // The {} zeroes Padding. The flags below follow this payload's color, stencil, depth order.
    SetRenderTargetClearDeferResolvePayload payload{};
    payload.ColorTextureId = colorTextureId;
    payload.Format = format;
    payload.ResolveTextureId = resolveTextureId;
    payload.DepthStencilId = depthStencilId;
    payload.SampleCount = sampleCount;
    CopyClearColor(payload.ClearColor, clear);
    payload.StencilValue = clear.StencilValue;
    payload.ClearDepth = clear.Depth;
    payload.DeferResolve = deferResolve ? 1 : 0;
    payload.ClearColorFlag = clear.ClearColor;
    payload.ClearStencilFlag = clear.ClearStencil;
    payload.ClearDepthFlag = clear.ClearDepth;
    return AppendFixed<BC_SetRenderTargetClearDeferResolve>(payload);
}

uint32_t BackendBuffer::PerformDeferredResolve()
{
    return AppendFixed<BC_PerformDeferredResolve>(EmptyPayload{});
}

uint32_t BackendBuffer::TransitionTexture(uint32_t textureId, TextureState oldState, TextureState newState)
{
    // Both states travel as their raw enum values, and Zero fills the last word.
    return AppendFixed<BC_TransitionTexture>(
        TransitionTexturePayload{textureId, uint32_t(oldState), uint32_t(newState), 0});
}

uint32_t BackendBuffer::TransitionDepthStencil(uint32_t depthStencilId)
{
    return AppendFixed<BC_TransitionDepthStencil>(TransitionDepthStencilPayload{depthStencilId, 0});
}

uint32_t BackendBuffer::ResolveAndCopyDepthStencil(uint32_t sourceDepthStencilId, uint32_t destinationTextureId,
                                                   uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return AppendFixed<BC_ResolveAndCopyDepthStencil>(
        ResolveAndCopyDepthStencilPayload{sourceDepthStencilId, destinationTextureId, x, y, width, height});
}

} // namespace mirzel

namespace mirzel {

// Same command and 8-byte payload as PopDebugGroup(), with firstByte in the payload's first byte
// and the other seven bytes zero.
uint32_t BackendBuffer::PopDebugGroup(uint8_t firstByte)
{
    EmptyPayload payload{};
    payload.Unused[0] = firstByte;
    return AppendFixed<BC_PopDebugGroup>(payload);
}

} // namespace mirzel
