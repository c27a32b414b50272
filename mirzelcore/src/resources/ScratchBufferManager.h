#pragma once

#include "backend/DrawCallRecord.h"
#include "memory/MemorySources.h"
#include "resources/GeometryBuffers.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;

// What a reserving function asks of the geometry ring.
struct GeometryRequest {
    DrawCallRecord* Target = nullptr; // receives the page ranges
    uint32_t ItemCount = 0;
    uint32_t VerticesPerItem = 0; // 0: the items' vertices live elsewhere
    uint32_t IndicesPerItem = 0;
    // Running totals of the items' vertex and index counts, for items of
    // different sizes (ascending); null for uniform items.
    const uint32_t* VertexSums = nullptr;
    uint32_t VertexSumCount = 0;
    const uint32_t* IndexSums = nullptr;
    uint32_t IndexSumCount = 0;
    uint32_t Tag = 0;      // carried by the creation events of new vertex buffers
    uint32_t IndexTag = 0; // and of new index buffers
    uint32_t VertexType = VT_Standard;
    uint32_t IndexFormat = IndexFormat16;
};

// A scene's ring of geometry buffer sets, one per frame in flight. Reserving
// moves only counters: it decides which buffer, first vertex and first index
// each run of items gets, as page ranges of a DrawCallRecord; the vertices
// are generated into that room at execution. Buffers are created on demand
// and kept for the scene's life. Used by one thread at a time.
class ScratchBufferManager {
public:
    static constexpr uint64_t DefaultMinVertexCount = 32768;
    static constexpr uint64_t DefaultMinIndexCount = 49152;
    static constexpr uint64_t MaxMinIndexCount = 0x1000000;
    static constexpr uint32_t DefaultRingSize = 4;

    // Clamps the minimum index count to 0x1000000 and a ring size outside
    // [1, 8] to 4, with warnings. False when the ring cannot be allocated.
    bool Init(BackendIdCounters& ids, uint64_t minVertexCount, uint64_t minIndexCount, uint32_t ringSize);

    // Places the request's vertices, then its indices, in the current entry.
    // False when a step fails (ranges appended so far stay in the target).
    bool Allocate(const GeometryRequest& request, BackendResourceBuffer& resources);
    // Reservers of the geometry kinds (GeometryReservers.cpp): n items of a
    // kind's fixed size in VT_Standard vertices and 16-bit indices. On success
    // the record's geometry is present and its kind stamped; on failure the
    // kind's message is logged and false returned.
    bool AllocateRects(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateAARects(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateFilledRects(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateStrokedRoundedRects(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateRectGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateInstancedQuadGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateStrokedRectGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateImageEllipseGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateStrokedEllipseGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateRoundedImageRectGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    bool AllocateFilledRoundedRectGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources);
    // One clear triangle (3 vertices, 3 indices).
    bool AllocateClearGeometry(DrawCallRecord& record, BackendResourceBuffer& resources);
    // Edge-flagged items (kinds 7 and 2): one flag word per item decides its
    // vertex and index counts; the running totals live in the thread's
    // scratch arena for the call.
    bool AllocateEdgeAARects(const uint32_t* flags, uint32_t n, DrawCallRecord& record,
                             BackendResourceBuffer& resources);
    bool AllocateQuadGeometry(const uint32_t* flags, uint32_t n, DrawCallRecord& record,
                              BackendResourceBuffer& resources);

    // n items of `vertices` and `indices` each, stamped with `kind`; the
    // reservers above are this with their kind's counts and message.
    bool AllocateKind(uint32_t n, uint32_t vertices, uint32_t indices, uint8_t kind, const char* failure,
                      DrawCallRecord& record, BackendResourceBuffer& resources);

    // Per-instance data, 4 bytes an instance, split at buffer ends.
    bool AllocateInstances(DrawCallRecord& target, uint32_t instanceCount, BackendResourceBuffer& resources);

    // Start of a frame: every used count and mapping of the current entry
    // back to 0 (the instance usage is emptied at unmapping).
    void ResetCurrentEntry();
    // End of a frame's resources: the next entry becomes current.
    void AdvanceRing();
    uint32_t CurrentIndex() const { return m_Current; }
    uint32_t RingSize() const { return m_Ring.Size(); }
    // Null past the ring.
    GeometryBufferSet* Entry(uint32_t index) { return index < m_Ring.Size() ? &m_Ring[index] : nullptr; }

    // Destroys every buffer of every entry; the lists are emptied.
    void DestroyResources(BackendResourceBuffer& resources);

    uint64_t MinVertexCount() const { return m_MinVertexCount; }
    uint64_t MinIndexCount() const { return m_MinIndexCount; }

private:
    bool PlaceVertices(const GeometryRequest& request, GeometryBufferSet& entry, BackendResourceBuffer& resources);
    bool PlaceIndices(const GeometryRequest& request, uint32_t firstRange, GeometryBufferSet& entry,
                      BackendResourceBuffer& resources);
    bool AllocateEdgeFlagged(const uint32_t* flags, uint32_t n, uint32_t nominalVertices, uint32_t nominalIndices,
                             uint8_t kind, const char* failure, DrawCallRecord& record,
                             BackendResourceBuffer& resources);
    bool AddVertexBuffer(const GeometryRequest& request, GeometryBufferSet& entry, BackendResourceBuffer& resources);

    BackendIdCounters* m_Ids = nullptr;
    uint64_t m_MinVertexCount = DefaultMinVertexCount;
    uint64_t m_MinIndexCount = DefaultMinIndexCount;
    uint32_t m_Current = 0;
    pyq::dyn_array_vector<GeometryBufferSet, LibraryMemory> m_Ring;
};

} // namespace mirzel
