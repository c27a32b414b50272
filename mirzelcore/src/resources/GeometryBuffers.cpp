/*
 * Creates, destroys and unmaps the dynamic vertex, instance and index buffers of a
 * GeometryBufferSet by appending commands to a BackendResourceBuffer and keeping the set's
 * per-type lists in step. Each creation first clamps or checks its size, then reserves room in
 * both lists, takes a new id and writes the create command. Only after that does it list a buffer
 * record with an empty mapping record at the same index. UnmapGeometryBuffers relies on that
 * shared index to pair a mapping with its buffer id. Creations and destructions are bracketed by
 * trace begin and end events carrying the buffer's kind value.
 */
#include "resources/GeometryBuffers.h"

#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "resources/ResourceDebugNames.h"
#include "resources/ResourceTracing.h"
#include "stream/BackendResourceBuffer.h"

#include <mirzel/RendererBackend.h>

#include <algorithm>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Instance buffers are traced with this kind.
constexpr uint32_t InstanceKind = 2;

// Returns min(count, largest). With a largest of 1000, a count of 1500 logs the warning and gives
// 1000, while 800 passes through unchanged.
uint32_t ClampVertexCount(uint64_t count, uint32_t indexFormat)
{
    const uint32_t largest = MaxVertexCountForIndexFormat(indexFormat);
    if (count <= largest)
        return uint32_t(count);
    LibraryLogger::LogParts(Logging::Warning, "Minimum vertex buffer size exceeds maximum size. Clamping to ", largest);
    return largest;
}

// Room for one more entry in both lists, so that listing a buffer cannot fail
// once its create command is written.
bool MakeListRoom(GeometryBufferSet::BufferList& buffers, GeometryBufferSet::MappingList& mappings)
{
    if (buffers.Reserve(1) && mappings.Reserve(1))
        return true;
    LibraryLogger::LogError("Out of memory for the geometry buffer lists!");
    return false;
}

void ListBuffer(GeometryBufferSet::BufferList& buffers, GeometryBufferSet::MappingList& mappings, uint32_t id,
                uint32_t kindValue, uint64_t bytes, uint32_t mappingType)
{
    buffers.PushBack(GeometryBufferRecord{id, kindValue, bytes});
    mappings.PushBack(GeometryMappingRecord{nullptr, 0, mappingType});
}

bool CreateVertexBufferInto(GeometryBufferSet& set, GeometryBufferSet::BufferList& buffers,
                            GeometryBufferSet::MappingList& mappings, uint32_t vertexType, uint64_t count,
                            BackendResourceBuffer& resources, BackendIdCounters& ids,
                            GeometryBufferCompanion* companion, uint32_t kindValue, bool isSetKind,
                            std::string_view name)
{
    const uint32_t vertexCount = ClampVertexCount(count, set.IndexFormat);
    // This is checked before an id is taken or any command is written, so running out of memory
    // here leaves the stream and the lists untouched.
    if (!MakeListRoom(buffers, mappings))
        return false;
    const uint32_t id = ids.NewVertexBufferId();
    // A refused command returns false with nothing listed, the companion not told and KindValue
    // unchanged.
    if (resources.CreateVertexBuffer(vertexType, id, vertexCount, true) == PayloadStream::Refused)
        return false;
    SetVertexBufferDebugName(id, name, &resources);
    TraceResourceBegin(TraceVertexBufferCreated, id, kindValue);
    if (companion)
        companion->OnGeometryBufferCreated(id);
    // The recorded size uses the clamped count, not the request. The mapping record starts empty
    // and carries the vertex type.
    ListBuffer(buffers, mappings, id, kindValue, uint64_t(vertexCount) * VertexStride(vertexType), vertexType);
    // Only the set's own vertex lists record the kind value; instance buffers leave KindValue as
    // it was.
    if (isSetKind)
        set.KindValue = kindValue;
    TraceResourceEnd(TraceVertexBufferCreated, id, kindValue);
    return true;
}

} // namespace

bool CreateGeometryVertexBuffer(GeometryBufferSet& set, uint64_t requestedCount, BackendResourceBuffer& resources,
                                BackendIdCounters& ids, GeometryBufferCompanion* companion, uint32_t kindValue)
{
    // This is checked before indexing VertexBuffers and VertexMappings, whose arrays hold
    // GeometryVertexTypeLists lists.
    if (set.VertexType >= GeometryVertexTypeLists)
        return !LibraryLogger::LogAssertValue("Geometry buffers of an unknown vertex type:", set.VertexType);
    // The buffer must cover every ring position. RingCount 3 with 1000 vertices each gives 3000,
    // so a request of 2000 creates 3000 vertices and a request of 5000 creates 5000, both before
    // clamping.
    const uint64_t ringSize = uint64_t(set.RingCount) * set.VerticesPerRingEntry;
    return CreateVertexBufferInto(set, set.VertexBuffers[set.VertexType], set.VertexMappings[set.VertexType],
                                  set.VertexType, std::max(requestedCount, ringSize), resources, ids, companion,
                                  kindValue, true, VertexBufferDebugName);
}

bool CreateInstanceVertexBuffer(GeometryBufferSet& set, uint64_t requestedCount, BackendResourceBuffer& resources,
                                BackendIdCounters& ids, GeometryBufferCompanion* companion)
{
    // Instance buffers go to their own lists, always with InstanceKind. They are clamped against
    // the set's index format like the others.
    return CreateVertexBufferInto(set, set.InstanceBuffers, set.InstanceMappings, VT_Instance, requestedCount,
                                  resources, ids, companion, InstanceKind, false, InstanceVertexBufferDebugName);
}

bool CreateGeometryIndexBuffer(GeometryBufferSet& set, uint64_t requestedCount, BackendResourceBuffer& resources,
                               BackendIdCounters& ids, GeometryBufferCompanion* companion, uint32_t kindValue)
{
    if (set.IndexFormat >= GeometryIndexFormatLists)
        return !LibraryLogger::LogAssertValue("Geometry buffers of an unknown index format:", set.IndexFormat);
    const uint64_t count = std::max(requestedCount, uint64_t(set.RingCount) * set.IndicesPerRingEntry);
    // Index counts are not clamped by format. Instead, a count that cannot fit the 32-bit create
    // command is refused before any list or id is touched.
    if (count > UINT32_MAX)
        return !LibraryLogger::LogAssertValue("Index buffer size exceeds the 32-bit range:", count);
    GeometryBufferSet::BufferList& buffers = set.IndexBuffers[set.IndexFormat];
    GeometryBufferSet::MappingList& mappings = set.IndexMappings[set.IndexFormat];
    if (!MakeListRoom(buffers, mappings))
        return false;

    const uint32_t id = ids.NewIndexBufferId();
    if (resources.CreateIndexBuffer(set.IndexFormat, id, uint32_t(count), true) == PayloadStream::Refused)
        return false;
    SetIndexBufferDebugName(id, IndexBufferDebugName, &resources);
    TraceResourceBegin(TraceIndexBufferCreated, id, kindValue);
    if (companion)
        companion->OnGeometryBufferCreated(id);
    // Bytes are the count times the index size of the set's format. The mapping record carries the
    // index format in its VertexType field.
    ListBuffer(buffers, mappings, id, kindValue, count * IndexByteSize(set.IndexFormat), set.IndexFormat);
    set.KindValue = kindValue;
    TraceResourceEnd(TraceIndexBufferCreated, id, kindValue);
    return true;
}

void DestroyGeometryBuffers(GeometryBufferSet& set, BackendResourceBuffer& resources,
                            GeometryBufferCompanion* companion)
{
    const auto destroyVertexBuffers = [&](GeometryBufferSet::BufferList& buffers,
                                          GeometryBufferSet::MappingList& mappings) {
        for (const GeometryBufferRecord& buffer : buffers) {
            TraceResourceBegin(TraceVertexBufferDestroyed, buffer.Id, buffer.Kind);
            resources.DestroyVertexBuffer(buffer.Id);
            if (companion)
                companion->OnGeometryBufferDestroyed(buffer.Id);
            TraceResourceEnd(TraceVertexBufferDestroyed, buffer.Id, buffer.Kind);
        }
        // The mapping records are dropped along with the buffers, so the two parallel lists stay
        // the same length.
        buffers.Clear();
        mappings.Clear();
    };
    for (uint32_t i = 0; i < GeometryVertexTypeLists; ++i)
        destroyVertexBuffers(set.VertexBuffers[i], set.VertexMappings[i]);
    destroyVertexBuffers(set.InstanceBuffers, set.InstanceMappings);

    // Index buffers are traced and destroyed, but unlike vertex and instance buffers the companion
    // is not told about them.
    for (uint32_t i = 0; i < GeometryIndexFormatLists; ++i) {
        for (const GeometryBufferRecord& buffer : set.IndexBuffers[i]) {
            TraceResourceBegin(TraceIndexBufferDestroyed, buffer.Id, buffer.Kind);
            resources.DestroyIndexBuffer(buffer.Id);
            TraceResourceEnd(TraceIndexBufferDestroyed, buffer.Id, buffer.Kind);
        }
        set.IndexBuffers[i].Clear();
        set.IndexMappings[i].Clear();
    }
}

void UnmapGeometryBuffers(GeometryBufferSet& set, RendererBackend& backend)
{
    const auto unmap = [&](GeometryBufferSet::BufferList& buffers, GeometryBufferSet::MappingList& mappings,
                           bool vertices) {
        // The loop is bounded by both sizes, so a mapping without a matching buffer record is
        // never used to look up an id.
        for (uint32_t i = 0; i < mappings.Size() && i < buffers.Size(); ++i) {
            GeometryMappingRecord& mapping = mappings[i];
            // Only mappings that got both a pointer and a nonzero length are unmapped, and the
            // backend receives the mapped length.
            if (mapping.Data && mapping.Length) {
                if (vertices)
                    backend.UnmapVertexBuffer(buffers[i].Id, mapping.Length);
                else
                    backend.UnmapIndexBuffer(buffers[i].Id, mapping.Length);
            }
        }
        // Every record is cleared afterwards, including those the first loop skipped, so each
        // mapping record is empty when this returns.
        for (GeometryMappingRecord& mapping : mappings) {
            mapping.Data = nullptr;
            mapping.Length = 0;
        }
    };
    for (uint32_t i = 0; i < GeometryVertexTypeLists; ++i)
        unmap(set.VertexBuffers[i], set.VertexMappings[i], true);
    unmap(set.InstanceBuffers, set.InstanceMappings, true);
    for (uint32_t i = 0; i < GeometryIndexFormatLists; ++i)
        unmap(set.IndexBuffers[i], set.IndexMappings[i], false);
}

} // namespace mirzel
