/*
 * Serializes one frame's back-end execution into a CaptureBytesObject. It writes a fixed header
 * with the render target, then the resource commands that BackendCaptureResourceList appends into
 * a temporary BackendResourceBuffer, then the constant-buffer updates and command-list views, then
 * the vertex and index buffer contents read back from the back end. Buffer counts and the offset
 * of the buffer records are known only after the list is built, so they are patched into the
 * header afterwards. Write failures stick in CaptureWriter and are checked once at the end, while
 * read-back failures only log a warning.
 */
#include "capture/BackendCaptureWriter.h"

#include "capture/BackendCaptureFormat.h"
#include "capture/BackendCaptureResources.h"
#include "capture/CaptureBytesObject.h"
#include "capture/CaptureCursor.h"
#include "logging/LibraryLogger.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/RenderThread.h"

#include <mirzel/RendererBackend.h>

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;
namespace Format = BackendCaptureFormat;

namespace {

// The scene's target as the file keeps it: the render description, a fourth
// id (none) and 12 reserved bytes. Native handles are not stored.
void WriteRenderTarget(CaptureWriter& out, const RenderTextureDesc& target)
{
    // Every later field's offset depends on this size, so a change to RenderTextureDesc stops the
    // build instead of silently shifting the file layout.
    static_assert(sizeof(RenderTextureDesc) + 16 == Format::RenderTargetBytes);
    out.WriteBytes(&target, sizeof(target));
    out.Write(InvalidBackendId);
    out.WriteZeros(12);
}

void WriteResourceBlock(CaptureWriter& out, const BackendResourceBuffer& resources)
{
    const uint64_t used = resources.PayloadLength();
    // Storage is never smaller than the bytes in use. For example, a capacity of 4096 with 1000
    // used writes 1000 payload bytes and then 3096 zeros.
    const uint64_t storage = resources.PayloadCapacity() > used ? resources.PayloadCapacity() : used;
    // The block layout is the command count, used length, storage size, creation value, payload,
    // zero padding, then CommandCount headers.
    out.Write(resources.CommandCount());
    out.Write(used);
    out.Write(storage);
    out.Write(Format::ResourceCreationValue);
    // The storage beyond the bytes in use is written as zeros: it never held
    // anything of this capture's.
    out.WriteBytes(resources.Payload(), used);
    out.WriteZeros(storage - used);
    out.WriteBytes(resources.Headers(), resources.CommandCount() * sizeof(BackendCommandHeader));
}

// Pointers are the writing process's: the file stores zeros in their place.
void WriteUpdates(CaptureWriter& out, const ConstantBufferUpdate* updates, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const ConstantBufferUpdate& update = updates[i];
        // A null Data is stored as a size of 0 with no bytes, and the size is narrowed to u32.
        const uint32_t bytes = update.Data ? uint32_t(update.Size) : 0;
        out.Write(update.BufferId);
        out.Write(update.Padding);
        out.Write(uint64_t(0));
        out.Write(uint64_t(bytes));
        out.WriteBytes(update.Data, bytes);
    }
}

void WriteViews(CaptureWriter& out, const BackendBufferView* views, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const BackendBufferView& view = views[i];
        // A null pointer is stored as a count of 0, so no bytes are read from it.
        const uint32_t headers = view.Headers ? view.CommandCount : 0;
        const uint32_t bytes = view.Payload ? view.PayloadLength : 0;
        out.Write(uint64_t(0));
        out.Write(uint64_t(0));
        out.Write(headers);
        out.Write(bytes);
        // Each header is stored as 8 bytes.
        out.WriteBytes(view.Headers, uint64_t(headers) * sizeof(uint64_t));
        out.WriteBytes(view.Payload, bytes);
    }
}

// The content is read straight into the output, zeroed first so that a
// read-back the back end refuses leaves zeros. False when one was refused.
bool WriteBuffers(CaptureWriter& out, const pyq::dyn_array_vector<CapturedBufferSize, LibraryMemory>& buffers,
                  RendererBackend& backend, bool (RendererBackend::*read)(uint32_t, void*))
{
    // Each record is the id, a zero u32, the byte count, a zero u64, then the content.
    bool allRead = true;
    for (const CapturedBufferSize& buffer : buffers) {
        out.Write(buffer.Id);
        out.Write(uint32_t(0));
        out.Write(buffer.Bytes);
        out.Write(uint64_t(0));
        uint8_t* content = out.Reserve(buffer.Bytes);
        // Reserve gives null for a zero-byte buffer or after a write failure, so no read-back is
        // attempted into memory that does not exist.
        if (!content)
            continue;
        std::memset(content, 0, size_t(buffer.Bytes));
        // A refused read leaves the zeros written above.
        if (!(backend.*read)(buffer.Id, content))
            allRead = false;
    }
    return allRead;
}

} // namespace

CaptureBytes* SerializeBackendCapture(const BackendCaptureSources& sources, RendererBackend& backend,
                                      const BackendBufferView* views, uint32_t viewCount,
                                      const ConstantBufferUpdate* updates, uint32_t updateCount)
{
    CheckRenderThread("mirzel::SerializeBackendCapture");
    CaptureBytesObject* capture = CaptureBytesObject::Create();
    if (!capture) {
        LibraryLogger::LogAllocationFailure();
        return nullptr;
    }
    CaptureByteBlock& block = capture->Block();
    CaptureWriter out(block);
    // Reserving up front means the header and early sections do not regrow the block step by step.
    if (!block.Reserve(Format::InitialCaptureBytes)) {
        capture->Release();
        LibraryLogger::LogAllocationFailure();
        return nullptr;
    }

    out.WriteBytes(Format::Magic, sizeof(Format::Magic));
    out.Write(Format::Version);
    out.Write(Format::Platform);
    out.Write(sources.RenderTarget.Texture.Width);
    out.Write(sources.RenderTarget.Texture.Height);
    WriteRenderTarget(out, sources.RenderTarget);
    out.Write(uint32_t(0));
    out.Write(uint32_t(0));
    out.Write(uint64_t(0));
    out.Write(viewCount);
    out.Write(updateCount);

    // This buffer exists only for this call, and its bytes are copied into the output by
    // WriteResourceBlock.
    BackendResourceBuffer resources(Format::InitialResourceBytes, Format::ResourceCreationValue);
    BackendCaptureResourceList list(backend, resources);
    // The result is checked only at the end, so the output is still written in full and then
    // discarded if listing failed.
    const bool listed = list.AppendAll(sources);
    WriteResourceBlock(out, resources);
    WriteUpdates(out, updates, updateCount);
    WriteViews(out, views, viewCount);

    // Patch fails and sticks for an offset outside the bytes already written, so these format
    // offsets must lie inside the header written above.
    out.Patch(Format::VertexBufferCountOffset, list.VertexBuffers().Size());
    out.Patch(Format::IndexBufferCountOffset, list.IndexBuffers().Size());
    // This is the position where the first vertex buffer record begins.
    out.Patch(Format::BufferRecordsOffset, uint64_t(out.Position()));
    bool allRead = WriteBuffers(out, list.VertexBuffers(), backend, &RendererBackend::ReadVertexBuffer);
    // The call comes before `&& allRead`, so index buffers are still read even after a vertex
    // read-back failed.
    allRead = WriteBuffers(out, list.IndexBuffers(), backend, &RendererBackend::ReadIndexBuffer) && allRead;
    // Zeroed contents are kept and the capture is still published, with only a warning.
    if (!allRead || list.ReadBackFailed())
        LibraryLogger::LogWarning(
            "The back end could not read back every texture and buffer of the backend capture: their contents are "
            "stored as zeros");

    if (!listed || out.Failed()) {
        capture->Release();
        LibraryLogger::LogError("The backend capture could not be written: out of memory");
        return nullptr;
    }
    // Data and Size are set only here, so a released capture never exposes partial bytes.
    capture->Publish();
    return capture;
}

} // namespace mirzel
