#pragma once

#include "memory/MemorySources.h"
#include "stream/ResourceTypes.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;
class RendererBackend;

// A geometry buffer of a scene's ring: its backend id, the kind value it was
// created with (carried by its trace events) and its size in bytes.
struct GeometryBufferRecord {
    uint32_t Id;
    uint32_t Kind;
    uint64_t Bytes;
};
static_assert(sizeof(GeometryBufferRecord) == 16);

// Where a geometry buffer is mapped during a frame; empty while unmapped.
struct GeometryMappingRecord {
    void* Data;
    uint32_t Length;
    uint32_t VertexType; // the index format for index buffers
};
static_assert(sizeof(GeometryMappingRecord) == 16);

inline constexpr uint32_t GeometryVertexTypeLists = 6;
inline constexpr uint32_t GeometryIndexFormatLists = 3;

// The dynamic vertex and index buffers of one position of a scene's geometry
// ring, listed by vertex type, instance use and index format, each list with
// a parallel list of mappings. Used by one thread at a time.
struct GeometryBufferSet {
    using BufferList = pyq::dyn_array_vector<GeometryBufferRecord, LibraryMemory>;
    using MappingList = pyq::dyn_array_vector<GeometryMappingRecord, LibraryMemory>;

    uint32_t RingCount = 1;
    uint32_t VerticesPerRingEntry = 0;
    uint32_t IndicesPerRingEntry = 0;
    uint32_t VertexType = VT_Standard;
    uint32_t IndexFormat = IndexFormat16;
    // The caller's kind value of the last creation; each buffer keeps its own.
    uint32_t KindValue = 0;

    BufferList VertexBuffers[GeometryVertexTypeLists];
    MappingList VertexMappings[GeometryVertexTypeLists];
    BufferList InstanceBuffers;
    MappingList InstanceMappings;
    BufferList IndexBuffers[GeometryIndexFormatLists];
    MappingList IndexMappings[GeometryIndexFormatLists];
};

// Told about each geometry buffer the creators below create, after its create
// command is appended, and about each vertex buffer (instance buffers
// included) that DestroyGeometryBuffers destroys, after its destroy command.
class GeometryBufferCompanion {
public:
    virtual ~GeometryBufferCompanion() = default;
    virtual void OnGeometryBufferCreated(uint32_t bufferId) = 0;
    virtual void OnGeometryBufferDestroyed(uint32_t vertexBufferId) = 0;
};

// Create one dynamic buffer for the set: at least the ring size (ring count x
// entries per ring entry) and at least `requestedCount`. A vertex count above
// what the set's index format can address is clamped, with a warning. The
// companion may be null. False when the set's vertex type or index format has
// no list, or memory runs out (nothing is listed then).
bool CreateGeometryVertexBuffer(GeometryBufferSet& set, uint64_t requestedCount, BackendResourceBuffer& resources,
                                BackendIdCounters& ids, GeometryBufferCompanion* companion, uint32_t kindValue);
bool CreateGeometryIndexBuffer(GeometryBufferSet& set, uint64_t requestedCount, BackendResourceBuffer& resources,
                               BackendIdCounters& ids, GeometryBufferCompanion* companion, uint32_t kindValue);
// The per-instance vertex buffer (VT_Instance), clamped like the others.
bool CreateInstanceVertexBuffer(GeometryBufferSet& set, uint64_t requestedCount, BackendResourceBuffer& resources,
                                BackendIdCounters& ids, GeometryBufferCompanion* companion);

// Appends the destruction of every buffer of the set and empties its lists.
// Each buffer is traced with the kind it was created with. The companion may
// be null.
void DestroyGeometryBuffers(GeometryBufferSet& set, BackendResourceBuffer& resources,
                            GeometryBufferCompanion* companion);

// Unmaps every mapped geometry buffer of the set that received data, then
// clears every mapping record.
void UnmapGeometryBuffers(GeometryBufferSet& set, RendererBackend& backend);

} // namespace mirzel
