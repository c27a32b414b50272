/*
 * Drives a ring of geometry buffer sets for glyph drawing. PrepareFrameBuffers builds the ring on
 * first use and reserves a frame's vertices and indices in the current set. MapBuffers maps page
 * ranges of that set through the renderer backend, mapping each page once and reusing the pointer.
 * UnmapFrameBuffers unmaps the set, marks it for release and advances the ring, and
 * ReleaseUsedBuffers later destroys the marked set's buffers. At most one set waits for release at
 * a time.
 */
#include "text/GlyphBufferManager.h"

#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "resources/GeometryBuffers.h"
#include "resources/ResourceTracing.h"
#include "text/GlyphDrawerLibrary.h"
#include "threading/RenderThread.h"

namespace mirzel {
namespace {

using Logging::LibraryLogger;

bool HasBuffers(const GeometryBufferSet& set)
{
    for (const auto& list : set.VertexBuffers) {
        if (!list.Empty())
            return true;
    }
    for (const auto& list : set.IndexBuffers) {
        if (!list.Empty())
            return true;
    }
    return false;
}

uint8_t* MapSide(GeometryBufferSet::BufferList& buffers, GeometryBufferSet::MappingList& mappings, uint32_t page,
                 uint32_t id, bool vertices, RendererBackend& backend, uint32_t& length)
{
    // The page must exist in both the buffer list and the mapping list and must hold the buffer
    // that the range names. A range whose set lists were cleared fails here.
    if (page >= buffers.Size() || page >= mappings.Size() || buffers[page].Id != id) {
        LibraryLogger::LogParts(Logging::Error,
                                vertices ? "Unable to map vertex buffer with backend ID: "
                                         : "Unable to map index buffer with backend ID: ",
                                id);
        return nullptr;
    }
    GeometryMappingRecord& mapping = mappings[page];
    // The page is mapped on first use only, and later ranges on the same page reuse the stored
    // pointer.
    if (!mapping.Data) {
        mapping.Data = vertices ? backend.MapVertexBuffer(id) : backend.MapIndexBuffer(id);
        if (!mapping.Data) {
            LibraryLogger::LogParts(Logging::Error,
                                    vertices ? "Unable to map vertex buffer with backend ID: "
                                             : "Unable to map index buffer with backend ID: ",
                                    id);
            return nullptr;
        }
    }
    length = mapping.Length;
    return static_cast<uint8_t*>(mapping.Data);
}

} // namespace

GlyphBufferManager::GlyphBufferManager(GlyphDrawerLibrary* library)
    : m_Library(library)
{
}

// A failed Init leaves the ring size at 0, so every later call retries it and returns false until
// it succeeds.
bool GlyphBufferManager::PrepareFrameBuffers(GeometryRequest request, BackendResourceBuffer& resources)
{
    // The ring is made at the first reservation: a library that draws no
    // glyphs on the GPU never holds it.
    if (m_Sets.RingSize() == 0 &&
        (!m_Library || !m_Sets.Init(m_Library->BackendIds(), MinVertexCount, MinIndexCount, SetCount)))
        return false;
    // The tags are written into the by-value copy, so the caller's request is unchanged.
    request.Tag = VertexUsageTag;
    request.IndexTag = IndexUsageTag;
    return m_Sets.Allocate(request, resources);
}

bool GlyphBufferManager::MapBuffers(const PageRange& range, Mapping& vertices, Mapping& indices)
{
    // Both outputs start empty, so a side with no buffer id comes back null with length 0.
    vertices = Mapping{};
    indices = Mapping{};
    GeometryBufferSet* set = m_Sets.Entry(m_Sets.CurrentIndex());
    RendererBackend* backend = m_Library ? m_Library->GetBackend() : nullptr;
    if (range.VertexBufferId != InvalidBackendId) {
        if (!set)
            return !LibraryLogger::LogAssert("Unable to map vertex buffer! Frame Buffer was null!");
        // The vertex type indexes the set's per-type lists and must be in range.
        if (!backend || range.VertexType >= GeometryVertexTypeLists)
            return false;
        vertices.Data = MapSide(set->VertexBuffers[range.VertexType], set->VertexMappings[range.VertexType],
                                range.VertexPage, range.VertexBufferId, true, *backend, vertices.Length);
        if (!vertices.Data)
            return false;
    }
    if (range.IndexBufferId != InvalidBackendId) {
        if (!set)
            return !LibraryLogger::LogAssert("Unable to map index buffer! Frame Buffer was null!");
        if (!backend || range.IndexFormat >= GeometryIndexFormatLists)
            return false;
        indices.Data = MapSide(set->IndexBuffers[range.IndexFormat], set->IndexMappings[range.IndexFormat],
                               range.IndexPage, range.IndexBufferId, false, *backend, indices.Length);
        if (!indices.Data)
            return false;
    }
    return true;
}

void GlyphBufferManager::UnmapFrameBuffers()
{
    GeometryBufferSet* set = m_Sets.Entry(m_Sets.CurrentIndex());
    RendererBackend* backend = m_Library ? m_Library->GetBackend() : nullptr;
    // An empty set is neither retired nor advanced past, so a frame without glyph geometry keeps
    // its set current.
    if (!set || !HasBuffers(*set))
        return;
    if (backend)
        UnmapGeometryBuffers(*set, *backend);
    if (m_SetToRelease != NoSetToRelease) {
        // Release runs once per executed frame, so this means a frame
        // executed without it: release the older set first rather than lose it.
        LibraryLogger::LogAssert("A glyph buffer set was retired before the previous one was released!");
        ReleaseUsedBuffers();
    }
    // The retired index is recorded before the ring moves, so ReleaseUsedBuffers destroys the set
    // this frame filled.
    m_SetToRelease = int64_t(m_Sets.CurrentIndex());
    m_Sets.AdvanceRing();
}

void GlyphBufferManager::ReleaseUsedBuffers()
{
    CheckRenderThread("mirzel::GlyphBufferManager::ReleaseUsedBuffers");
    if (m_SetToRelease == NoSetToRelease)
        return;
    if (GeometryBufferSet* set = m_Sets.Entry(uint32_t(m_SetToRelease)))
        DestroyEntryBuffers(*set);
    // Clearing the marker makes a second call before the next retirement do nothing.
    m_SetToRelease = NoSetToRelease;
}

void GlyphBufferManager::DestroyResources()
{
    CheckRenderThread("mirzel::GlyphBufferManager::DestroyResources");
    for (uint32_t i = 0; i < m_Sets.RingSize(); ++i)
        DestroyEntryBuffers(*m_Sets.Entry(i));
    // Nothing is left to release once every set has been emptied.
    m_SetToRelease = NoSetToRelease;
}

void GlyphBufferManager::DestroyEntryBuffers(GeometryBufferSet& set)
{
    // Direct calls: the frame that used them has executed.
    RendererBackend* backend = m_Library ? m_Library->GetBackend() : nullptr;
    // Buffers are traced even without a backend. Each list is cleared together with its mapping
    // records, so afterwards HasBuffers sees the set as empty.
    for (uint32_t i = 0; i < GeometryIndexFormatLists; ++i) {
        for (const GeometryBufferRecord& buffer : set.IndexBuffers[i]) {
            TraceResourceBegin(TraceIndexBufferDestroyed, buffer.Id, buffer.Kind);
            if (backend)
                backend->DestroyIndexBuffer(buffer.Id);
            TraceResourceEnd(TraceIndexBufferDestroyed, buffer.Id, buffer.Kind);
        }
        set.IndexBuffers[i].Clear();
        set.IndexMappings[i].Clear();
    }
    for (uint32_t i = 0; i < GeometryVertexTypeLists; ++i) {
        for (const GeometryBufferRecord& buffer : set.VertexBuffers[i]) {
            TraceResourceBegin(TraceVertexBufferDestroyed, buffer.Id, buffer.Kind);
            if (backend)
                backend->DestroyVertexBuffer(buffer.Id);
            TraceResourceEnd(TraceVertexBufferDestroyed, buffer.Id, buffer.Kind);
        }
        set.VertexBuffers[i].Clear();
        set.VertexMappings[i].Clear();
    }
}

} // namespace mirzel
