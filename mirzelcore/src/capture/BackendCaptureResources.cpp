/*
 * Queues, on a shared BackendResourceBuffer, the creation commands a fresh back end needs to hold
 * every resource a captured frame uses. AppendAll walks BackendCaptureSources in a fixed order.
 * Textures marked for pixels are read back from the live back end and created again with that
 * data. Each vertex and index buffer's id and byte size is also kept in a list. A failed append
 * sets m_Failed instead of stopping, so AppendAll still queues everything it can before it returns
 * false.
 */
#include "capture/BackendCaptureResources.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "resources/DynamicBuffers.h"
#include "resources/GeometryBuffers.h"
#include "resources/LibrarySamplers.h"
#include "resources/PathBuffers.h"
#include "resources/ScratchBufferManager.h"
#include "resources/ScratchTextureManager.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/VertexTypes.h"

#include <mirzel/RendererBackend.h>

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Turns a byte size into an element count; a zero stride gives 0 instead of dividing by zero. For
// example, 2000 bytes at stride 20 gives 100.
constexpr uint64_t VertexCountOf(uint32_t vertexType, uint64_t bytes)
{
    const uint32_t stride = VertexStride(vertexType);
    return stride ? bytes / stride : 0;
}

constexpr uint64_t IndexCountOf(uint32_t format, uint64_t bytes)
{
    const uint32_t size = IndexByteSize(format);
    return size ? bytes / size : 0;
}

// TextureDesc flags the back ends read at creation.
constexpr uint32_t NoInitialDataFlag = 0x10;
constexpr uint32_t ZeroFilledFlag = 0x80;

// Saturates at 0xFFFFFFFF for the 32-bit count fields of the creation commands.
uint32_t ClampCount(uint64_t count)
{
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(count);
}

} // namespace

BackendCaptureResourceList::BackendCaptureResourceList(RendererBackend& backend, BackendResourceBuffer& resources)
    : m_Backend(backend)
    , m_Resources(resources)
{
}

BackendCaptureResourceList::~BackendCaptureResourceList() = default;

// Only a Refused result marks failure; any other result counts as appended.
void BackendCaptureResourceList::Check(uint32_t appended)
{
    if (appended == PayloadStream::Refused)
        m_Failed = true;
}

bool BackendCaptureResourceList::AppendAll(const BackendCaptureSources& sources)
{
    // Returns false with nothing appended when the buffer lists cannot be reserved.
    if (!m_VertexBuffers.Reserve(16) || !m_IndexBuffers.Reserve(16))
        return !LibraryLogger::LogAllocationFailure();

    // Samplers are added only when the library's set exists.
    if (sources.Samplers && sources.Samplers->Created()) {
        for (uint32_t i = 0; i < LibrarySamplerCount; ++i)
            Check(m_Resources.CreateSampler(sources.Samplers->Id(i), sources.Samplers->Desc(i)));
    }
    for (uint32_t i = 0; i < sources.PipelineStates.Count; ++i) {
        const CapturedPipelineState& state = sources.PipelineStates.Items[i];
        Check(m_Resources.CreatePipelineState(state.Desc, state.Id));
    }
    // The constant buffers the frame's updates and bindings name: a fresh
    // back end has none of them.
    for (const DynamicBuffers* ring : sources.ConstantRings) {
        if (!ring)
            continue;
        // Every page of every stage becomes a constant buffer of the page's size, cut to 32 bits.
        ring->ForEachPage([this](uint32_t stage, const ConstantPage& page) {
            Check(m_Resources.CreateConstantBuffer(stage, page.Id, uint32_t(page.Size)));
        });
    }
    if (sources.GeometryRing) {
        for (uint32_t i = 0; i < sources.GeometryRing->RingSize(); ++i)
            AppendGeometrySet(*sources.GeometryRing->Entry(i));
    }
    for (uint32_t i = 0; i < sources.Paths.Count; ++i) {
        const PathBuffers& path = sources.Paths.Items[i];
        // Only path buffers with a valid id are added. The size is the count times the vertex
        // stride or index size.
        if (path.VertexBufferId != InvalidBackendId)
            AppendVertexBuffer(VT_Path, path.VertexBufferId, uint64_t(path.VertexCount) * VertexStride(VT_Path), true);
        if (path.IndexBufferId != InvalidBackendId)
            AppendIndexBuffer(path.IndexFormat, path.IndexBufferId,
                              uint64_t(path.IndexCount) * IndexByteSize(path.IndexFormat), true);
    }
    if (sources.GlyphRing) {
        for (uint32_t i = 0; i < sources.GlyphRing->RingSize(); ++i)
            AppendGeometrySet(*sources.GlyphRing->Entry(i));
    }
    // The flag chooses read-back: plain, gradient and atlas textures are created with their
    // pixels, while cached, composition and scratch textures are created empty.
    for (uint32_t i = 0; i < sources.Textures.Count; ++i)
        AppendTexture(sources.Textures.Items[i], true);
    for (uint32_t i = 0; i < sources.CachedTextures.Count; ++i)
        AppendTexture(sources.CachedTextures.Items[i], false);
    for (uint32_t i = 0; i < sources.CompositionTextures.Count; ++i)
        AppendTexture(sources.CompositionTextures.Items[i], false);
    for (uint32_t i = 0; i < sources.GradientTextureIds.Count; ++i)
        AppendPlainTexture(sources.GradientTextureIds.Items[i], sources.GradientTextureDesc, true);
    for (uint32_t i = 0; i < sources.AtlasTextures.Count; ++i)
        AppendTexture(sources.AtlasTextures.Items[i], true);
    for (uint32_t i = 0; i < sources.ScratchTextures.Count; ++i)
        AppendTexture(sources.ScratchTextures.Items[i], false);
    for (uint32_t i = 0; i < sources.ScratchDepthStencils.Count; ++i)
        AppendDepthStencilOnce(sources.ScratchDepthStencils.Items[i].Id, sources.ScratchDepthStencils.Items[i].Desc);
    // Read-back failures are tracked only in m_ReadBackFailed and do not change the result.
    return !m_Failed;
}

void BackendCaptureResourceList::AppendGeometrySet(const GeometryBufferSet& set)
{
    // Each list's loop index serves as its vertex type or index format.
    for (uint32_t type = 0; type < GeometryVertexTypeLists; ++type) {
        for (const GeometryBufferRecord& buffer : set.VertexBuffers[type])
            AppendVertexBuffer(type, buffer.Id, buffer.Bytes, true);
    }
    // Path draws bind these as their second vertex stream.
    for (const GeometryBufferRecord& buffer : set.InstanceBuffers)
        AppendVertexBuffer(VT_Instance, buffer.Id, buffer.Bytes, true);
    for (uint32_t format = 0; format < GeometryIndexFormatLists; ++format) {
        for (const GeometryBufferRecord& buffer : set.IndexBuffers[format])
            AppendIndexBuffer(format, buffer.Id, buffer.Bytes, true);
    }
}

void BackendCaptureResourceList::AppendVertexBuffer(uint32_t vertexType, uint32_t id, uint64_t bytes, bool dynamic)
{
    // The list keeps the size in bytes, while the creation command takes an element count.
    Check(m_Resources.CreateVertexBuffer(vertexType, id, ClampCount(VertexCountOf(vertexType, bytes)), dynamic));
    if (!m_VertexBuffers.PushBack(CapturedBufferSize{id, bytes}))
        m_Failed = true;
}

void BackendCaptureResourceList::AppendIndexBuffer(uint32_t format, uint32_t id, uint64_t bytes, bool dynamic)
{
    Check(m_Resources.CreateIndexBuffer(format, id, ClampCount(IndexCountOf(format, bytes)), dynamic));
    if (!m_IndexBuffers.PushBack(CapturedBufferSize{id, bytes}))
        m_Failed = true;
}

void BackendCaptureResourceList::AppendDepthStencilOnce(uint32_t id, const DepthStencilDesc& desc)
{
    if (id == InvalidBackendId)
        return;
    // Linear scan: textures may share one depth-stencil id, which is created only once.
    for (uint32_t created : m_DepthStencils) {
        if (created == id)
            return;
    }
    if (!m_DepthStencils.PushBack(id))
        m_Failed = true;
    Check(m_Resources.CreateDepthStencilTexture(id, desc));
}

void BackendCaptureResourceList::AppendPlainTexture(uint32_t id, const TextureDesc& desc, bool withPixels)
{
    if (id == InvalidBackendId)
        return;
    // Multisampled textures and those without pixels are created empty.
    if (!withPixels || desc.SampleCount > 1) {
        Check(m_Resources.CreateTexture(id, desc));
        return;
    }
    const uint64_t bytes = ComputeSurfaceByteSize(desc.Width, desc.Height, uint32_t(desc.Format));
    // A size of zero, or one too large for 32 bits, falls back to an empty texture.
    if (bytes == 0 || bytes > 0xFFFFFFFFu) {
        Check(m_Resources.CreateTexture(id, desc));
        return;
    }
    // Zeroed first: what a refused read-back leaves is then plain, never
    // another allocation's bytes.
    auto* pixels = static_cast<uint8_t*>(LibraryAllocate(size_t(bytes), 16));
    if (!pixels) {
        m_Failed = true;
        LibraryLogger::LogAllocationFailure();
        return;
    }
    std::memset(pixels, 0, size_t(bytes));
    // A failed read-back still creates the texture, holding zeros, and only sets m_ReadBackFailed.
    if (!m_Backend.ReadTexture(id, TextureRegion{0, 0, desc.Width, desc.Height}, pixels))
        m_ReadBackFailed = true;
    // Only level 0 can be read back: the re-created texture has that level
    // alone, since a back end refuses data shorter than the mip chain.
    TextureDesc stored = desc;
    stored.MipLevels = 1;
    // Back ends create a texture whose flags ask for no initial data (0x10)
    // or zeros (0x80; on OpenGL any bit from there up) without the pixels
    // given: text atlases carry such flags, and their glyphs would be lost.
    stored.Flags &= ~(NoInitialDataFlag | ~(ZeroFilledFlag - 1));
    Check(m_Resources.AppendCreateTextureWithData(id, stored, pixels, uint32_t(bytes)));
    LibraryFree(pixels, 16);
}

void BackendCaptureResourceList::AppendTexture(const RenderTextureDesc& texture, bool withPixels)
{
    if (texture.ColorId == InvalidBackendId)
        return;
    // A resolve id equal to the colour id means one texture serves both roles.
    const bool separateResolve = texture.ResolveId != InvalidBackendId && texture.ResolveId != texture.ColorId;
    if (separateResolve) {
        TextureDesc resolve = texture.Texture;
        resolve.SampleCount = 1;
        if (withPixels) {
            // The resolve texture holds the readable pixels; the
            // multisampled texture follows without them.
            AppendPlainTexture(texture.ResolveId, resolve, true);
            Check(m_Resources.CreateTexture(texture.ColorId, texture.Texture));
        } else {
            Check(m_Resources.CreateTexture(texture.ColorId, texture.Texture));
            Check(m_Resources.CreateTexture(texture.ResolveId, resolve));
        }
    } else {
        AppendPlainTexture(texture.ColorId, texture.Texture, withPixels);
    }
    // Added after the colour textures and skipped when the same id was already created for another
    // texture.
    AppendDepthStencilOnce(texture.DepthStencilId, texture.DepthStencil);
}

} // namespace mirzel
