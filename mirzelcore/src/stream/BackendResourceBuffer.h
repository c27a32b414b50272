#pragma once

#include "memory/MemorySources.h"
#include "stream/BackendCommandTypes.h"
#include "stream/PayloadStream.h"
#include "stream/ResourceTypes.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/PipelineStateDesc.h>
#include <mirzel/TextureDesc.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <string_view>

namespace mirzel {

// A stream of resource commands (create, destroy, upload, copy, wrap, debug
// names) for RendererBackend::ExecuteResourceCommands.
//
// Every writer appends exactly one command and returns its payload offset, or
// PayloadStream::Refused when it could not be written (logged). Payloads are
// copied; CreateTextureWithData and UpdateTexture carry pointers instead, and
// what they point to must outlive the back end's execution of the command.
// Writers do not check their arguments. Written by its owner's thread; the
// library's own buffer under the library mutex while locking is on.
class BackendResourceBuffer {
public:
    // Who hears of each render target the scratch textures hand the frame
    // new (created, or serving again with an earlier frame's pixels): the
    // render context writing the buffer, which clears the target at its
    // first bind. False when the report could not be kept.
    struct NotificationHook {
        void* Owner = nullptr;
        bool (*Append)(void* owner, const RenderTextureDesc& target) = nullptr;
    };

    // `ownerId` is the owning render context's id (0 for library buffers).
    // The capacities are kept so that Clear() can rebuild the buffer empty.
    explicit BackendResourceBuffer(uint64_t payloadCapacity = 0, uint64_t ownerId = 0, uint32_t headerCapacity = 0);
    // Takes over the storage; the source is left empty.
    BackendResourceBuffer(BackendResourceBuffer&& other) noexcept;
    BackendResourceBuffer& operator=(BackendResourceBuffer&& other) noexcept;
    // What std::swap does, without its three moves.
    void Swap(BackendResourceBuffer& other) noexcept;

    // Remembers the header index in LastWrapUserRenderTargetIndex().
    // `depthDesc` may be null (with no native depth-stencil).
    uint32_t WrapUserRenderTarget(const void* nativeRenderTarget, const TextureDesc& desc, uint32_t colorTextureId,
                                  const void* nativeDepthStencil, const DepthStencilDesc* depthDesc,
                                  uint32_t depthStencilId);
    // BRC_CreateTexture without texels.
    uint32_t CreateTexture(uint32_t textureId, const TextureDesc& desc);
    // BRC_CreateTexture with `length` bytes of texels (all mip levels) copied
    // inline; for sources that do not outlive the call. Null texels: no data.
    uint32_t AppendCreateTextureWithData(uint32_t textureId, const TextureDesc& desc, const void* texels,
                                         uint32_t length);
    // BRC_CreateTextureWithData: points at the caller's texels.
    uint32_t CreateTextureWithData(uint32_t textureId, const TextureDesc& desc, const void* texels, uint32_t length);
    uint32_t CreateDepthStencilTexture(uint32_t depthStencilId, const DepthStencilDesc& desc);
    uint32_t UpdateTexture(uint32_t textureId, const TextureDesc& desc, const TextureUpdateData* update);
    uint32_t WrapUserTexture(uint32_t textureId, const TextureDesc& desc, const void* nativeTexture);
    uint32_t CreateVertexBuffer(uint32_t vertexType, uint32_t vertexBufferId, uint32_t vertexCount, bool dynamic);
    uint32_t DestroyVertexBuffer(uint32_t vertexBufferId);
    uint32_t CreateIndexBuffer(uint32_t indexFormat, uint32_t indexBufferId, uint32_t indexCount, bool dynamic);
    uint32_t DestroyIndexBuffer(uint32_t indexBufferId);
    // Also lists the id in DestroyedTextures().
    uint32_t DestroyTexture(uint32_t textureId);
    uint32_t DestroyDepthStencilTexture(uint32_t depthStencilId);
    // stage: 0 vertex, 1 pixel.
    uint32_t CreateConstantBuffer(uint32_t stage, uint32_t constantBufferId, uint32_t sizeInBytes);
    uint32_t DestroyConstantBuffer(uint32_t constantBufferId);
    // The description's padding bytes are written as zero.
    uint32_t CreatePipelineState(const PipelineStateDesc& desc, uint32_t pipelineStateId);
    uint32_t DestroyPipelineState(uint32_t pipelineStateId);
    uint32_t CreateSampler(uint32_t samplerId, const SamplerDesc& desc);
    uint32_t DestroySampler(uint32_t samplerId);
    // Destroys the sampler named by `storedId` and sets it to -1; nothing for
    // an id of -1. Returns the payload offset, or Refused when nothing was
    // written.
    uint32_t DestroySamplerAndForget(uint32_t& storedId);
    // Names are written with a terminating zero; a name whose data is null
    // writes the head alone.
    uint32_t SetTextureName(uint32_t textureId, std::string_view name);
    uint32_t SetDepthStencilName(uint32_t depthStencilId, std::string_view name);
    uint32_t SetVertexBufferName(uint32_t vertexBufferId, std::string_view name);
    uint32_t SetIndexBufferName(uint32_t indexBufferId, std::string_view name);
    uint32_t SetPipelineStateName(uint32_t pipelineStateId, std::string_view name);
    uint32_t SetConstantBufferName(uint32_t constantBufferId, std::string_view name);
    uint32_t SetSamplerName(uint32_t samplerId, std::string_view name);
    uint32_t TransitionTexture(uint32_t textureId, TextureState oldState, TextureState newState);
    uint32_t CopyTexture(uint32_t sourceTextureId, uint32_t destinationTextureId, const TextureRegion& source,
                         float destinationX, float destinationY);

    // Room for commands that are written together or not at all; see
    // PayloadStream::MakeRoom.
    bool MakeRoom(uint32_t type, uint64_t payloadBytes, uint32_t commandCount)
    {
        return m_Stream.MakeRoom(type, payloadBytes, commandCount);
    }

    BackendBufferView View() const { return m_Stream.View(); }
    uint64_t CommandCount() const { return m_CommandCount; }
    uint64_t PayloadLength() const { return m_Stream.Length(); }
    uint64_t PayloadCapacity() const { return m_Stream.Capacity(); }
    uint32_t HeaderCapacity() const { return m_Stream.HeaderCapacity(); }
    const uint8_t* Payload() const { return m_Stream.Data(); }
    const BackendCommandHeader* Headers() const { return m_Stream.Headers(); }
    uint64_t OwnerId() const { return m_OwnerId; }
    uint64_t LastWrapUserRenderTargetIndex() const { return m_LastWrapIndex; }
    // Textures whose destroy commands this buffer carries.
    const uint32_t* DestroyedTextures() const { return m_DestroyedTextures.Data(); }
    uint32_t DestroyedTextureCount() const { return m_DestroyedTextures.Size(); }

    // Appends copies of `source`'s commands in order, for commands that must
    // still reach the back end after their own stream is dropped. Texels that
    // a creation points at are copied inline; a texture update's regions and
    // texels are copied into a block this buffer owns until it is cleared or
    // destroyed. False when a copy could not be made (logged; the commands
    // after it are still appended).
    bool AppendCommandsOf(const BackendResourceBuffer& source);

    // The hook belongs to the holder, not to the commands: moves neither take
    // nor give it, so a buffer handed on with its frame's commands reports to
    // no one, and the context's buffer keeps its hook through re-initialisation.
    void SetNotificationHook(const NotificationHook& hook) { m_Hook = hook; }
    const NotificationHook& Hook() const { return m_Hook; }
    // Reports a new target to the hook; true (nothing to do) without one.
    bool Notify(const RenderTextureDesc& target)
    {
        return !m_Hook.Append || m_Hook.Append(m_Hook.Owner, target);
    }

    // Rebuilds the buffer empty with its initial settings, freeing its storage.
    void Clear();
    // Empties the buffer for `ownerId` but keeps its command storage, so that
    // a stream run every frame does not allocate it again.
    void Empty(uint64_t ownerId);
    // Empty for `ownerId` with these initial capacities, as a new buffer of
    // them; keeps the command storage that holds them.
    void Renew(uint64_t payloadCapacity, uint64_t ownerId, uint32_t headerCapacity);
    // What assigning a new buffer of these settings leaves (storage freed),
    // without making one, moving it in and destroying it.
    void Restart(uint64_t payloadCapacity, uint64_t ownerId, uint32_t headerCapacity);
    uint64_t StorageBytes() const { return m_Stream.StorageBytes(); }

    ~BackendResourceBuffer();

private:
    template <BackendResourceCommandType Type>
    uint32_t AppendFixed(const typename ResourceCommandPayload<Type>::Type& payload)
    {
        static_assert(ResourceCommandPayload<Type>::Shape == PayloadShape::Fixed);
        return Counted(m_Stream.Append(Type, &payload, sizeof(payload), nullptr, 0));
    }

    template <BackendResourceCommandType Type>
    uint32_t AppendWithBody(const typename ResourceCommandPayload<Type>::Type& head, const void* body,
                            uint64_t bodySize)
    {
        static_assert(ResourceCommandPayload<Type>::Shape == PayloadShape::HeadAndBody);
        return Counted(m_Stream.Append(Type, &head, sizeof(head), body, bodySize));
    }

    template <BackendResourceCommandType Type>
    uint32_t AppendName(uint32_t id, std::string_view name)
    {
        static_assert(ResourceCommandPayload<Type>::Shape == PayloadShape::HeadAndBody);
        const ResourceNameHead head{id, 0};
        return Counted(m_Stream.AppendText(Type, &head, sizeof(head), name));
    }

    // A texture update whose data is copied into a block of its own.
    bool AppendUpdateCopy(const UpdateTexturePayload& update);
    void FreeKeptBlocks();

    uint32_t Counted(uint32_t offset)
    {
        if (offset != PayloadStream::Refused)
            ++m_CommandCount;
        return offset;
    }

    NotificationHook m_Hook;
    uint64_t m_OwnerId;
    uint64_t m_LastWrapIndex = 0;
    uint64_t m_CommandCount = 0;
    PayloadStream m_Stream;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_DestroyedTextures;
    // Blocks that carried commands point into (AppendCommandsOf).
    pyq::dyn_array_vector<void*, LibraryMemory> m_KeptBlocks;
};

} // namespace mirzel
