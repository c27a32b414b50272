#pragma once

#include "backend/ClearRequest.h"
#include "containers/UnorderedMap.h"
#include "stream/BackendCommandTypes.h"
#include "stream/PayloadStream.h"
#include "stream/ResourceTypes.h"

#include <mirzel/BackendTypes.h>

#include <cstdint>
#include <string_view>

namespace mirzel {

// A stream of rendering commands for RendererBackend::ExecuteRenderingCommands.
//
// Every writer appends exactly one command and returns its payload offset, or
// PayloadStream::Refused when the command could not be written (logged). The
// payload is copied, so the caller's values may be temporary. Writers do not
// check their arguments; BackendCommandContext does that for the slot
// commands. Written by one thread at a time (the thread running the owning
// render context); the views it hands out are borrowed until the next append.
class BackendBuffer {
public:
    BackendBuffer(uint64_t payloadCapacity, uint32_t headerCapacity);
    // Takes over the storage and the maps; the source is left empty.
    BackendBuffer(BackendBuffer&& other) noexcept;
    BackendBuffer& operator=(BackendBuffer&& other) noexcept;
    // What std::swap does, without its three moves.
    void Swap(BackendBuffer& other) noexcept;

    uint32_t SetPipelineState(uint32_t pipelineStateId);
    // `ids` holds `count` ids; null writes the 8-byte head alone.
    uint32_t SetVSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    uint32_t SetPSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    uint32_t SetIndexBuffer(uint32_t indexBufferId, uint32_t indexFormat);
    // Counted in DrawCount(). Triangle lists only.
    uint32_t DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
    uint32_t ExecuteCustomEffect(const CustomEffectRecord& record);
    // Counted in RenderTargetCount().
    uint32_t SetRenderTarget(uint32_t colorTextureId, uint32_t depthStencilId);
    // Counted in ClearCount().
    uint32_t SetRenderTargetAndClear(uint32_t colorTextureId, uint32_t depthStencilId, const ClearRequest& clear);
    uint32_t SetScissor(bool enabled, float x, float y, float width, float height);
    uint32_t SetViewport(float x, float y, float width, float height);
    uint32_t ResolveRenderTarget(uint32_t sourceTextureId, uint32_t destinationTextureId);
    // -1 ids unbind their slots.
    uint32_t SetPSSamplers(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    uint32_t SetPSTextures(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    uint32_t SetStencilReference(uint8_t reference);
    uint32_t DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t startIndex, int32_t baseVertex,
                                  uint32_t instanceCount, uint32_t startInstance);
    uint32_t SetVertexBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids);
    // Written with its terminating zero; a text whose data is null writes the
    // head alone, with length 0.
    uint32_t PushDebugGroup(std::string_view text);
    uint32_t PopDebugGroup();
    // With the first payload byte set (the back ends ignore the payload).
    uint32_t PopDebugGroup(uint8_t firstByte);
    uint32_t SetRenderTargetClearDeferResolve(uint32_t colorTextureId, uint32_t format, uint32_t resolveTextureId,
                                              uint32_t depthStencilId, uint32_t sampleCount,
                                              const ClearRequest& clear, bool deferResolve);
    uint32_t PerformDeferredResolve();
    uint32_t TransitionTexture(uint32_t textureId, TextureState oldState, TextureState newState);
    uint32_t TransitionDepthStencil(uint32_t depthStencilId);
    uint32_t ResolveAndCopyDepthStencil(uint32_t sourceDepthStencilId, uint32_t destinationTextureId, uint32_t x,
                                        uint32_t y, uint32_t width, uint32_t height);

    // Room for commands that are written together or not at all; see
    // PayloadStream::MakeRoom.
    bool MakeRoom(uint32_t type, uint64_t payloadBytes, uint32_t commandCount)
    {
        return m_Stream.MakeRoom(type, payloadBytes, commandCount);
    }

    // Empty again with these initial capacities, as a new buffer of them;
    // keeps the storage that holds them.
    void Renew(uint64_t payloadCapacity, uint32_t headerCapacity);
    // Frees the stream's storage and the state maps; Renew then sets the
    // capacities a new buffer would start with.
    void FreeStorage();
    uint64_t StorageBytes() const { return m_Stream.StorageBytes(); }

    BackendBufferView View() const { return m_Stream.View(); }
    uint32_t CommandCount() const { return m_Stream.HeaderCount(); }
    uint64_t PayloadLength() const { return m_Stream.Length(); }
    uint64_t PayloadCapacity() const { return m_Stream.Capacity(); }
    uint32_t HeaderCapacity() const { return m_Stream.HeaderCapacity(); }
    const uint8_t* Payload() const { return m_Stream.Data(); }
    const BackendCommandHeader* Headers() const { return m_Stream.Headers(); }

    // Texture id -> the state this buffer needs a texture in when it starts,
    // and the state it leaves it in; filled by the draw-state handler while
    // resource states are tracked, read at submission.
    using TextureStateMap = IdHashMap<TextureState>;
    TextureStateMap& FirstStates() { return m_FirstStates; }
    const TextureStateMap& FirstStates() const { return m_FirstStates; }
    TextureStateMap& LastStates() { return m_LastStates; }
    const TextureStateMap& LastStates() const { return m_LastStates; }

    // Added to the frame statistics when the buffer is submitted.
    uint32_t DrawCount() const { return m_DrawCount; }
    uint32_t ClearCount() const { return m_ClearCount; }
    uint32_t RenderTargetCount() const { return m_RenderTargetCount; }

private:
    template <BackendCommandType Type>
    uint32_t AppendFixed(const typename RenderingCommandPayload<Type>::Type& payload)
    {
        static_assert(RenderingCommandPayload<Type>::Shape == PayloadShape::Fixed);
        return m_Stream.Append(Type, &payload, sizeof(payload), nullptr, 0);
    }

    template <BackendCommandType Type>
    uint32_t AppendWithBody(const typename RenderingCommandPayload<Type>::Type& head, const void* body,
                            uint64_t bodySize)
    {
        static_assert(RenderingCommandPayload<Type>::Shape == PayloadShape::HeadAndBody);
        return m_Stream.Append(Type, &head, sizeof(head), body, bodySize);
    }

    template <BackendCommandType Type>
    uint32_t AppendSlotList(uint32_t startSlot, uint32_t count, const uint32_t* ids)
    {
        return AppendWithBody<Type>(SlotListHead{startSlot, count}, ids, uint64_t(count) * sizeof(uint32_t));
    }

    PayloadStream m_Stream;
    TextureStateMap m_FirstStates;
    TextureStateMap m_LastStates;
    uint32_t m_DrawCount = 0;
    uint32_t m_ClearCount = 0;
    uint32_t m_RenderTargetCount = 0;
};

} // namespace mirzel
