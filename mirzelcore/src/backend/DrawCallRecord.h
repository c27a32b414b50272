#pragma once

#include "memory/MemorySources.h"
#include "stream/ResourceTypes.h"

#include <mirzel/BackendTypes.h>

#include <pyq/InlineVector.h>

#include <cstdint>

namespace mirzel {

// One run of items placed in one vertex buffer and one index buffer of a
// scene's geometry ring.
struct PageRange {
    uint32_t VertexPage = InvalidBackendId;  // index of the vertex buffer in its list
    uint32_t FirstVertex = InvalidBackendId; // first vertex (or instance) in that buffer
    uint32_t ItemCount = InvalidBackendId;   // items (instances for an instance run)
    uint32_t VertexBufferId = InvalidBackendId;
    uint32_t VertexType = 0;
    uint32_t IndexCount = 0;
    uint32_t IndexPage = 0;
    uint32_t FirstIndex = 0;
    uint32_t IndexBufferId = InvalidBackendId;
    uint32_t IndexFormat = 0;
    uint32_t Unused[2] = {InvalidBackendId, InvalidBackendId};
};
static_assert(sizeof(PageRange) == 48);

// Which generator fills a record's reserved room at execution.
using GeometryKind = uint8_t;

// One prepared geometry draw: where its items went, and the constants it
// draws with. Ranges beyond two live in the thread's scope arena, so a record
// lives no longer than the frame's processing scope.
struct DrawCallRecord {
    pyq::InlineVector<PageRange, 2, ScopeArenaMemory> Ranges;
    uint32_t IndexFormat = IndexFormat16;
    GeometryKind Kind = 0;
    uint8_t GeometryPresent = 0; // set by a reserver that succeeded
    uint32_t VSConstantBuffer = InvalidBackendId;
    uint32_t PSConstantBuffer = InvalidBackendId;

    // Records move; a copy is made explicitly, its ranges in storage of its
    // own. False (this record left empty) when that storage cannot be had.
    bool CopyFrom(const DrawCallRecord& other)
    {
        Ranges.Clear();
        IndexFormat = other.IndexFormat;
        Kind = other.Kind;
        GeometryPresent = other.GeometryPresent;
        VSConstantBuffer = other.VSConstantBuffer;
        PSConstantBuffer = other.PSConstantBuffer;
        if (!Ranges.Reserve(other.Ranges.Size()))
            return false;
        for (const PageRange& range : other.Ranges)
            Ranges.PushBack(range);
        return true;
    }
};

// Draws that can wait are merged into one pending draw per render context.
// Empty while IndexBuffer is -1.
struct PendingDraw {
    uint32_t VertexBuffer = InvalidBackendId;
    uint32_t InstanceBuffer = InvalidBackendId;
    uint32_t IndexBuffer = InvalidBackendId;
    uint32_t PSConstantBuffer = InvalidBackendId;
    uint32_t VSConstantBuffer = InvalidBackendId;
    uint32_t IndexFormat = IndexFormat16;
    uint32_t IndexCount = 0;
    uint32_t FirstIndex = 0; // first instance for an instanced draw
    uint32_t InstanceCount = 0;
};

} // namespace mirzel
