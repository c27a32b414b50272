/*
 * Replays a loaded backend capture on a RendererBackend. UploadBackendCapture joins the capture's
 * stored resource creations with a swap that hands the captured render target's ids to the
 * caller's native target, and runs them as one resource stream. It then fills each stored vertex
 * and index buffer by mapping it and copying in the captured bytes. ExecuteBackendCapture replays
 * the recorded command lists and constant-buffer updates between BeginCommands and EndCommands.
 * Both entry points first turn the public handle into the implementation through Accept and stop
 * when that fails.
 */
#include "capture/BackendCapturePlayback.h"

#include "capture/LoadedBackendCaptureImpl.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "stream/BackendResourceBuffer.h"

#include <mirzel/RendererBackend.h>

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

LoadedBackendCaptureImpl* Accept(LoadedBackendCapture* capture)
{
    // Null for a handle that is not a loaded capture; callers then return their failure value
    // without touching the backend.
    LoadedBackendCaptureImpl* loaded = LoadedBackendCaptureImpl::FromPublic(capture);
    if (!loaded)
        LibraryLogger::LogError("The object given is not a loaded backend capture");
    return loaded;
}

void AppendTargetSwap(const LoadedBackendCaptureImpl& capture, const CapturePlaybackTarget& target,
                      BackendResourceBuffer& swap)
{
    const CapturedRenderTarget& recorded = capture.RenderTarget;
    TextureDesc desc;
    DepthStencilDesc depthDesc;
    // The recorded bytes hold the colour description at the start and the depth-stencil
    // description at byte 56. memcpy reads them without relying on alignment.
    std::memcpy(&desc, recorded.Bytes, sizeof(desc));
    std::memcpy(&depthDesc, recorded.Bytes + 56, sizeof(depthDesc));
    // The captured ids are destroyed and then reused for the wrapped native target, so later
    // commands naming those ids reach the caller's target.
    swap.DestroyTexture(recorded.TextureId());
    // The depth-stencil is destroyed only when one was captured. The wrap gets its description
    // only when the caller passes a native depth-stencil.
    if (recorded.DepthStencilId() != InvalidBackendId)
        swap.DestroyDepthStencilTexture(recorded.DepthStencilId());
    swap.WrapUserRenderTarget(target.NativeRenderTarget, desc, recorded.TextureId(), target.NativeDepthStencil,
                              target.NativeDepthStencil ? &depthDesc : nullptr, recorded.DepthStencilId());
}

// The capture's resource commands and then the target swap, as one stream.
bool ExecuteResources(const LoadedBackendCaptureImpl& capture, const BackendResourceBuffer& swap,
                      RendererBackend& backend)
{
    const uint64_t length = capture.ResourceLength + swap.PayloadLength();
    const uint64_t count = uint64_t(capture.ResourceCount) + swap.CommandCount();
    // A view carries 32-bit counts and lengths, so a joined stream past that limit is refused.
    if (length > 0xFFFFFFFFu || count > 0xFFFFFFFFu)
        return !LibraryLogger::LogError("The backend capture's resource commands pass 4 GiB");
    // An empty stream still allocates one byte or one header, so a null result can only mean the
    // allocation failed.
    auto* payload = static_cast<uint8_t*>(LibraryAllocate(size_t(length ? length : 1), 16));
    auto* headers = static_cast<BackendCommandHeader*>(
        LibraryAllocate(size_t(count ? count : 1) * sizeof(BackendCommandHeader), 16));
    if (!payload || !headers) {
        LibraryFree(payload, 16);
        LibraryFree(headers, 16);
        return LibraryLogger::LogAllocationFailure(), false;
    }
    if (capture.ResourceLength)
        std::memcpy(payload, capture.ResourcePayload, size_t(capture.ResourceLength));
    if (swap.PayloadLength())
        std::memcpy(payload + capture.ResourceLength, swap.Payload(), size_t(swap.PayloadLength()));
    if (capture.ResourceCount)
        std::memcpy(headers, capture.ResourceHeaders, capture.ResourceCount * sizeof(BackendCommandHeader));
    for (uint64_t i = 0; i < swap.CommandCount(); ++i) {
        const BackendCommandHeader header = swap.Headers()[i];
        // Swap offsets are moved past the capture's payload because the two payloads are laid end
        // to end. With a 64-byte capture payload, a swap command at offset 8 becomes offset 72.
        headers[capture.ResourceCount + i] = MakeCommandHeader(
            CommandHeaderType(header), uint32_t(CommandHeaderOffset(header) + capture.ResourceLength));
    }
    const BackendBufferView view{headers, payload, uint32_t(count), uint32_t(length)};
    // One view in phase 0. Both joined buffers are freed as soon as this call returns.
    backend.ExecuteResourceCommands(&view, 1, 0);
    LibraryFree(payload, 16);
    LibraryFree(headers, 16);
    return true;
}

} // namespace

bool UploadBackendCapture(LoadedBackendCapture* capture, RendererBackend& backend,
                          const CapturePlaybackTarget& target)
{
    LoadedBackendCaptureImpl* loaded = Accept(capture);
    if (!loaded)
        return false;
    BackendResourceBuffer swap(256);
    // ExecuteResources places these swap commands after the capture's own creations.
    AppendTargetSwap(*loaded, target, swap);
    if (!ExecuteResources(*loaded, swap, backend))
        return false;
    for (uint32_t i = 0; i < loaded->VertexBufferCount; ++i) {
        const LoadedCaptureBuffer& buffer = loaded->VertexBuffers[i];
        void* mapped = backend.MapVertexBuffer(buffer.Id);
        // A failed map logs the id and skips that buffer; the upload still returns true.
        if (!mapped) {
            LibraryLogger::LogParts(Logging::Error, "Unable to map vertex buffer with backend ID: ", buffer.Id);
            continue;
        }
        // The parser only accepts content that fits the capture's own creation of this id, so the
        // copy stays within the created size.
        if (buffer.Size)
            std::memcpy(mapped, buffer.Data, size_t(buffer.Size));
        backend.UnmapVertexBuffer(buffer.Id, 0);
    }
    for (uint32_t i = 0; i < loaded->IndexBufferCount; ++i) {
        const LoadedCaptureBuffer& buffer = loaded->IndexBuffers[i];
        void* mapped = backend.MapIndexBuffer(buffer.Id);
        if (!mapped) {
            LibraryLogger::LogParts(Logging::Error, "Unable to map index buffer with backend ID: ", buffer.Id);
            continue;
        }
        if (buffer.Size)
            std::memcpy(mapped, buffer.Data, size_t(buffer.Size));
        backend.UnmapIndexBuffer(buffer.Id, 0);
    }
    return true;
}

int32_t ExecuteBackendCapture(LoadedBackendCapture* capture, RendererBackend& backend)
{
    LoadedBackendCaptureImpl* loaded = Accept(capture);
    if (!loaded)
        return 0;
    backend.BeginCommands();
    backend.ExecuteRenderingCommands(loaded->Views, loaded->ViewCount, loaded->Updates, loaded->UpdateCount);
    backend.EndCommands();
    // Returns 1 whenever the handle is accepted; the backend calls report nothing back here.
    return 1;
}

} // namespace mirzel
