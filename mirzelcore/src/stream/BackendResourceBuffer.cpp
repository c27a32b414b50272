/*
 * Builds a stream of back-end resource commands. Each public method packs a payload, sometimes
 * with an inline body or a name, into m_Stream through AppendFixed, AppendWithBody or AppendName.
 * It returns the payload offset, or PayloadStream::Refused when the stream cannot take the
 * command. Alongside the stream it tracks the command count, the header index of the last
 * user-target wrap, the ids of destroyed textures, and heap blocks that copied texture updates
 * point into. Clear, Empty, Restart and Renew differ in how much storage they keep.
 * AppendCommandsOf copies another buffer's commands and turns those that point at caller memory
 * into owned copies. Padding bytes are zeroed, so equal commands give equal bytes.
 */
#include "stream/BackendResourceBuffer.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/PixelFormat.h>

#include <cstddef>
#include <cstring>
#include <utility>

namespace mirzel {
namespace {

// The padding of a description is the caller's; the stream must be
// deterministic, so it is written as zero.
TextureDesc CleanDesc(const TextureDesc& desc)
{
    TextureDesc clean = desc;
    std::memset(clean.Padding, 0, sizeof(clean.Padding));
    return clean;
}

uint64_t HandleWord(const void* handle)
{
    return uint64_t(reinterpret_cast<uintptr_t>(handle));
}

// Padding bytes of the pipeline description: after the blend-enable byte, the
// stencil-enable byte and the second further flag.
struct PaddingRange {
    uint32_t Offset;
    uint32_t Count;
};
// Each range zeroes Count bytes from Offset; {9, 3}, for example, clears bytes 9 to 11 of the
// copied description.
constexpr PaddingRange PipelineStatePadding[] = {{9, 3}, {101, 3}, {106, 2}};

} // namespace

// The header capacity bounds the number of commands before the stream must grow.
BackendResourceBuffer::BackendResourceBuffer(uint64_t payloadCapacity, uint64_t ownerId, uint32_t headerCapacity)
    : m_OwnerId(ownerId)
    , m_Stream(payloadCapacity, headerCapacity)
{
}

// The moved-from buffer keeps its owner id, while its counters drop to zero and its stream and
// lists move here.
BackendResourceBuffer::BackendResourceBuffer(BackendResourceBuffer&& other) noexcept
    : m_OwnerId(other.m_OwnerId)
    , m_LastWrapIndex(std::exchange(other.m_LastWrapIndex, 0))
    , m_CommandCount(std::exchange(other.m_CommandCount, 0))
    , m_Stream(std::move(other.m_Stream))
    , m_DestroyedTextures(std::move(other.m_DestroyedTextures))
    , m_KeptBlocks(std::move(other.m_KeptBlocks))
{
}

BackendResourceBuffer::~BackendResourceBuffer()
{
    FreeKeptBlocks();
}

void BackendResourceBuffer::FreeKeptBlocks()
{
    // Most buffers keep none: a frame moves and ends a score of them.
    if (m_KeptBlocks.Capacity() == 0)
        return;
    for (void* block : m_KeptBlocks)
        LibraryFree(block, alignof(std::max_align_t));
    // The list is replaced with an empty default rather than cleared, so its capacity drops to
    // zero and the early return applies next time.
    m_KeptBlocks = decltype(m_KeptBlocks)();
}

BackendResourceBuffer& BackendResourceBuffer::operator=(BackendResourceBuffer&& other) noexcept
{
    // A self-move is skipped, since it would free blocks and then take them back.
    if (this != &other) {
        m_OwnerId = other.m_OwnerId;
        m_LastWrapIndex = std::exchange(other.m_LastWrapIndex, 0);
        m_CommandCount = std::exchange(other.m_CommandCount, 0);
        m_Stream = std::move(other.m_Stream);
        m_DestroyedTextures = std::move(other.m_DestroyedTextures);
        // The old kept blocks belong to the stream just replaced, so they are freed before the
        // other buffer's blocks are taken.
        FreeKeptBlocks();
        m_KeptBlocks = std::move(other.m_KeptBlocks);
    }
    return *this;
}

void BackendResourceBuffer::Swap(BackendResourceBuffer& other) noexcept
{
    // The owner id is swapped too; Create calls Empty(key) afterwards to set the right owner.
    std::swap(m_OwnerId, other.m_OwnerId);
    std::swap(m_LastWrapIndex, other.m_LastWrapIndex);
    std::swap(m_CommandCount, other.m_CommandCount);
    m_Stream.Swap(other.m_Stream);
    m_DestroyedTextures.Swap(other.m_DestroyedTextures);
    m_KeptBlocks.Swap(other.m_KeptBlocks);
}

void BackendResourceBuffer::Clear()
{
    // Unlike Empty, this releases the stream's storage and the destroyed-texture list's capacity.
    m_Stream.Reset();
    m_DestroyedTextures = decltype(m_DestroyedTextures)();
    FreeKeptBlocks();
    m_CommandCount = 0;
    m_LastWrapIndex = 0;
}

void BackendResourceBuffer::Empty(uint64_t ownerId)
{
    // The stream and list keep their capacity; only the kept blocks are freed, since no command
    // refers to them any more.
    m_Stream.Empty();
    m_DestroyedTextures.Clear();
    FreeKeptBlocks();
    m_CommandCount = 0;
    m_LastWrapIndex = 0;
    m_OwnerId = ownerId;
}

void BackendResourceBuffer::Restart(uint64_t payloadCapacity, uint64_t ownerId, uint32_t headerCapacity)
{
    // Releases all storage first, then renews at the requested size.
    Clear();
    Renew(payloadCapacity, ownerId, headerCapacity);
}

void BackendResourceBuffer::Renew(uint64_t payloadCapacity, uint64_t ownerId, uint32_t headerCapacity)
{
    // Empties and sets the owner, then has the stream renew to the given capacities.
    Empty(ownerId);
    m_Stream.Renew(payloadCapacity, headerCapacity);
}

uint32_t BackendResourceBuffer::WrapUserRenderTarget(const void* nativeRenderTarget, const TextureDesc& desc,
                                                     uint32_t colorTextureId, const void* nativeDepthStencil,
                                                     const DepthStencilDesc* depthDesc, uint32_t depthStencilId)
{
    WrapUserRenderTargetPayload payload{};
    payload.NativeRenderTarget = HandleWord(nativeRenderTarget);
    payload.Desc = CleanDesc(desc);
    payload.ColorTextureId = colorTextureId;
    payload.NativeDepthStencil = HandleWord(nativeDepthStencil);
    if (depthDesc)
        payload.DepthDesc = *depthDesc;
    payload.DepthStencilId = depthStencilId;
    // Read before the append, so it is the index the wrap command takes; m_LastWrapIndex changes
    // only when the command is accepted.
    const uint64_t headerIndex = m_Stream.HeaderCount();
    const uint32_t offset = AppendFixed<BRC_WrapUserRenderTarget>(payload);
    if (offset != PayloadStream::Refused)
        m_LastWrapIndex = headerIndex;
    return offset;
}

uint32_t BackendResourceBuffer::CreateTexture(uint32_t textureId, const TextureDesc& desc)
{
    return AppendCreateTextureWithData(textureId, desc, nullptr, 0);
}

uint32_t BackendResourceBuffer::AppendCreateTextureWithData(uint32_t textureId, const TextureDesc& desc,
                                                            const void* texels, uint32_t length)
{
    // Without texels the length is ignored, so no body is written.
    const uint32_t inlineLength = texels ? length : 0;
    return AppendWithBody<BRC_CreateTexture>(CreateTexturePayload{textureId, CleanDesc(desc), inlineLength, 0},
                                             texels, inlineLength);
}

// This records only the caller's pointer and length, not the texels; AppendCommandsOf turns it
// into the inline form.
uint32_t BackendResourceBuffer::CreateTextureWithData(uint32_t textureId, const TextureDesc& desc,
                                                      const void* texels, uint32_t length)
{
    return AppendFixed<BRC_CreateTextureWithData>(
        CreateTextureWithDataPayload{textureId, CleanDesc(desc), texels, length, 0});
}

uint32_t BackendResourceBuffer::CreateDepthStencilTexture(uint32_t depthStencilId, const DepthStencilDesc& desc)
{
    return AppendFixed<BRC_CreateDepthStencilTexture>(CreateDepthStencilTexturePayload{depthStencilId, desc, 0});
}

uint32_t BackendResourceBuffer::UpdateTexture(uint32_t textureId, const TextureDesc& desc,
                                              const TextureUpdateData* update)
{
    return AppendFixed<BRC_UpdateTexture>(UpdateTexturePayload{textureId, CleanDesc(desc), update});
}

uint32_t BackendResourceBuffer::WrapUserTexture(uint32_t textureId, const TextureDesc& desc,
                                                const void* nativeTexture)
{
    return AppendFixed<BRC_WrapUserTexture>(
        WrapUserTexturePayload{textureId, CleanDesc(desc), HandleWord(nativeTexture)});
}

uint32_t BackendResourceBuffer::CreateVertexBuffer(uint32_t vertexType, uint32_t vertexBufferId,
                                                   uint32_t vertexCount, bool dynamic)
{
    return AppendFixed<BRC_CreateVertexBuffer>(
        CreateVertexBufferPayload{vertexType, vertexBufferId, vertexCount, dynamic ? 1u : 0u});
}

uint32_t BackendResourceBuffer::DestroyVertexBuffer(uint32_t vertexBufferId)
{
    return AppendFixed<BRC_DestroyVertexBuffer>(DestroyResourcePayload{vertexBufferId, 0});
}

uint32_t BackendResourceBuffer::CreateIndexBuffer(uint32_t indexFormat, uint32_t indexBufferId, uint32_t indexCount,
                                                  bool dynamic)
{
    return AppendFixed<BRC_CreateIndexBuffer>(
        CreateIndexBufferPayload{indexFormat, indexBufferId, indexCount, dynamic ? 1u : 0u});
}

uint32_t BackendResourceBuffer::DestroyIndexBuffer(uint32_t indexBufferId)
{
    return AppendFixed<BRC_DestroyIndexBuffer>(DestroyResourcePayload{indexBufferId, 0});
}

uint32_t BackendResourceBuffer::DestroyTexture(uint32_t textureId)
{
    const uint32_t offset = AppendFixed<BRC_DestroyTexture>(DestroyResourcePayload{textureId, 0});
    // An id is recorded only for an accepted command. If the list cannot grow, the failure is only
    // logged and the command stays.
    if (offset != PayloadStream::Refused && !m_DestroyedTextures.PushBack(textureId))
        Logging::LibraryLogger::LogError("Out of memory for the destroyed-texture list!");
    return offset;
}

uint32_t BackendResourceBuffer::DestroyDepthStencilTexture(uint32_t depthStencilId)
{
    return AppendFixed<BRC_DestroyDepthStencilTexture>(DestroyResourcePayload{depthStencilId, 0});
}

uint32_t BackendResourceBuffer::CreateConstantBuffer(uint32_t stage, uint32_t constantBufferId, uint32_t sizeInBytes)
{
    return AppendFixed<BRC_CreateConstantBuffer>(CreateConstantBufferPayload{stage, constantBufferId, sizeInBytes, 0});
}

uint32_t BackendResourceBuffer::DestroyConstantBuffer(uint32_t constantBufferId)
{
    return AppendFixed<BRC_DestroyConstantBuffer>(DestroyResourcePayload{constantBufferId, 0});
}

uint32_t BackendResourceBuffer::CreatePipelineState(const PipelineStateDesc& desc, uint32_t pipelineStateId)
{
    // Guarantees that the copy below covers the whole description and nothing beyond it.
    static_assert(sizeof(PipelineStateDesc) == PipelineStateDescSize);
    CreatePipelineStatePayload payload{};
    std::memcpy(payload.Desc, &desc, PipelineStateDescSize);
    for (const PaddingRange& padding : PipelineStatePadding)
        std::memset(payload.Desc + padding.Offset, 0, padding.Count);
    payload.PipelineStateId = pipelineStateId;
    return AppendFixed<BRC_CreatePipelineState>(payload);
}

uint32_t BackendResourceBuffer::DestroyPipelineState(uint32_t pipelineStateId)
{
    return AppendFixed<BRC_DestroyPipelineState>(DestroyResourcePayload{pipelineStateId, 0});
}

uint32_t BackendResourceBuffer::CreateSampler(uint32_t samplerId, const SamplerDesc& desc)
{
    return AppendFixed<BRC_CreateSampler>(CreateSamplerPayload{samplerId, desc});
}

uint32_t BackendResourceBuffer::DestroySampler(uint32_t samplerId)
{
    return AppendFixed<BRC_DestroySampler>(DestroyResourcePayload{samplerId, 0});
}

// An invalid id writes nothing. The stored id is cleared only when the command is accepted, so a
// refused destroy can be retried.
uint32_t BackendResourceBuffer::DestroySamplerAndForget(uint32_t& storedId)
{
    if (storedId == InvalidBackendId)
        return PayloadStream::Refused;
    const uint32_t offset = DestroySampler(storedId);
    if (offset != PayloadStream::Refused)
        storedId = InvalidBackendId;
    return offset;
}

uint32_t BackendResourceBuffer::SetTextureName(uint32_t textureId, std::string_view name)
{
    return AppendName<BRC_SetTextureName>(textureId, name);
}

uint32_t BackendResourceBuffer::SetDepthStencilName(uint32_t depthStencilId, std::string_view name)
{
    return AppendName<BRC_SetDepthStencilName>(depthStencilId, name);
}

uint32_t BackendResourceBuffer::SetVertexBufferName(uint32_t vertexBufferId, std::string_view name)
{
    return AppendName<BRC_SetVertexBufferName>(vertexBufferId, name);
}

uint32_t BackendResourceBuffer::SetIndexBufferName(uint32_t indexBufferId, std::string_view name)
{
    return AppendName<BRC_SetIndexBufferName>(indexBufferId, name);
}

uint32_t BackendResourceBuffer::SetPipelineStateName(uint32_t pipelineStateId, std::string_view name)
{
    return AppendName<BRC_SetPipelineStateName>(pipelineStateId, name);
}

uint32_t BackendResourceBuffer::SetConstantBufferName(uint32_t constantBufferId, std::string_view name)
{
    return AppendName<BRC_SetConstantBufferName>(constantBufferId, name);
}

uint32_t BackendResourceBuffer::SetSamplerName(uint32_t samplerId, std::string_view name)
{
    return AppendName<BRC_SetSamplerName>(samplerId, name);
}

uint32_t BackendResourceBuffer::TransitionTexture(uint32_t textureId, TextureState oldState, TextureState newState)
{
    return AppendFixed<BRC_TransitionTexture>(
        TransitionTexturePayload{textureId, uint32_t(oldState), uint32_t(newState), 0});
}

uint32_t BackendResourceBuffer::CopyTexture(uint32_t sourceTextureId, uint32_t destinationTextureId,
                                            const TextureRegion& source, float destinationX, float destinationY)
{
    return AppendFixed<BRC_CopyTexture>(
        CopyTexturePayload{sourceTextureId, destinationTextureId, source, destinationX, destinationY});
}

bool BackendResourceBuffer::AppendUpdateCopy(const UpdateTexturePayload& update)
{
    const TextureUpdateData* source = update.Update;
    // With no update, or no region array, the copy has zero regions.
    const uint32_t regions = source && source->Regions ? source->RegionCount : 0;
    // One block: the update record, its regions, the data pointers, then the
    // texels of each region that has any.
    uint64_t texelBytes = 0;
    for (uint32_t i = 0; i < regions; ++i) {
        const TextureRegion& region = source->Regions[i];
        // Only regions with data and a positive width and height add texels; a region with Right
        // == Left adds nothing.
        if (source->Data && source->Data[i] && region.Right > region.Left && region.Bottom > region.Top)
            texelBytes += ComputeSurfaceByteSize(region.Right - region.Left, region.Bottom - region.Top,
                                                 uint32_t(update.Desc.Format));
    }
    // Example: 2 regions need sizeof(TextureUpdateData) + 2 * (sizeof(TextureRegion) +
    // sizeof(void*)) bytes before the texels.
    const uint64_t headBytes =
        sizeof(TextureUpdateData) + uint64_t(regions) * (sizeof(TextureRegion) + sizeof(const void*));
    // Room is reserved before allocating, so the PushBack below cannot fail and leave the new
    // block unowned.
    if (!m_KeptBlocks.Reserve(1))
        return false;
    auto* block = static_cast<uint8_t*>(LibraryAllocate(size_t(headBytes + texelBytes), alignof(std::max_align_t)));
    if (!block)
        return false;
    // The block stays owned until FreeKeptBlocks, through Clear, Empty, assignment or destruction.
    m_KeptBlocks.PushBack(block);
    auto* copy = reinterpret_cast<TextureUpdateData*>(block);
    auto* copiedRegions = reinterpret_cast<TextureRegion*>(block + sizeof(TextureUpdateData));
    auto* copiedData = reinterpret_cast<const void**>(copiedRegions + regions);
    uint8_t* texels = block + headBytes;
    for (uint32_t i = 0; i < regions; ++i) {
        const TextureRegion& region = source->Regions[i];
        copiedRegions[i] = region;
        copiedData[i] = nullptr;
        // A skipped region keeps a null data pointer, so region and pointer indices stay aligned.
        if (!source->Data || !source->Data[i] || region.Right <= region.Left || region.Bottom <= region.Top)
            continue;
        const uint64_t bytes = ComputeSurfaceByteSize(region.Right - region.Left, region.Bottom - region.Top,
                                                      uint32_t(update.Desc.Format));
        std::memcpy(texels, source->Data[i], size_t(bytes));
        copiedData[i] = texels;
        texels += bytes;
    }
    *copy = TextureUpdateData{copiedRegions, source && source->Data ? copiedData : nullptr, regions,
                              source ? source->Flag : uint8_t(1), {0, 0, 0}};
    // If the stream refuses the command, the block stays kept until the next free.
    return UpdateTexture(update.TextureId, update.Desc, copy) != PayloadStream::Refused;
}

bool BackendResourceBuffer::AppendCommandsOf(const BackendResourceBuffer& source)
{
    const BackendBufferView view = source.View();
    bool complete = true;
    for (uint32_t i = 0; i < view.CommandCount; ++i) {
        const uint32_t type = CommandHeaderType(view.Headers[i]);
        const uint32_t offset = CommandHeaderOffset(view.Headers[i]);
        // Command i ends where the next command's payload begins, or at the payload length for the
        // last one.
        const uint32_t end = i + 1 < view.CommandCount ? CommandHeaderOffset(view.Headers[i + 1]) : view.PayloadLength;
        const uint8_t* payload = view.Payload + offset;
        if (type == BRC_UpdateTexture) {
            UpdateTexturePayload head;
            std::memcpy(&head, payload, sizeof(head));
            // A failed copy is logged and the loop goes on, so the other commands still arrive but
            // the result is false.
            if (!AppendUpdateCopy(head)) {
                Logging::LibraryLogger::LogAllocationFailure();
                complete = false;
            }
        } else if (type == BRC_CreateTextureWithData) {
            CreateTextureWithDataPayload head;
            std::memcpy(&head, payload, sizeof(head));
            // The texels behind the source's pointer are now copied inline into this stream.
            AppendCreateTextureWithData(head.TextureId, head.Desc, head.Data, head.DataLength);
        } else if (type == BRC_DestroyTexture) {
            DestroyResourcePayload head;
            std::memcpy(&head, payload, sizeof(head));
            // This goes through DestroyTexture so that the id also joins this buffer's
            // destroyed-texture list.
            DestroyTexture(head.Id);
        } else {
            // Every other command is copied byte for byte, with no body.
            Counted(m_Stream.Append(type, payload, end - offset, nullptr, 0));
        }
    }
    return complete;
}

} // namespace mirzel
