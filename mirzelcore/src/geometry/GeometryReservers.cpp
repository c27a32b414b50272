/*
 * Reserves vertex and index room for a draw in the scratch buffers and stamps the record with a
 * geometry kind, the 16-bit index format and a geometry-present flag, so the frame's geometry pass
 * knows which generator fills that room. Fixed-size kinds go through AllocateKind with uniform
 * per-item counts. The edge-flagged kinds 2 and 7 go through AllocateEdgeFlagged, which first
 * builds running sums of per-item counts in the thread's scratch arena and hands those to
 * Allocate. Each public reserver is a single call naming its counts, kind and failure message.
 */
#include "resources/ScratchBufferManager.h"

#include "geometry/GeometryGenerators.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"

// The reservers that stamp a geometry kind on a draw: fixed counts per kind,
// or per-item counts from edge flags.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr const char* RectsFailure = "Unable to allocate vb/ib for rects!";
constexpr const char* RoundedFailure = "Unable to allocate vb/ib for RRects!";

} // namespace

// Every item of the request takes the same number of standard vertices and u16 indices; a failed
// Allocate is logged with the caller's message.
bool ScratchBufferManager::AllocateKind(uint32_t n, uint32_t vertices, uint32_t indices, uint8_t kind,
                                        const char* failure, DrawCallRecord& record, BackendResourceBuffer& resources)
{
    GeometryRequest request;
    request.Target = &record;
    request.ItemCount = n;
    request.VerticesPerItem = vertices;
    request.IndicesPerItem = indices;
    request.VertexType = VT_Standard;
    request.IndexFormat = IndexFormat16;
    if (!Allocate(request, resources))
        return !LibraryLogger::LogError(failure);
    // These are set only after Allocate succeeds, so a failed reservation never stamps a kind from
    // this path.
    record.IndexFormat = IndexFormat16;
    record.GeometryPresent = 1;
    record.Kind = kind;
    return true;
}

bool ScratchBufferManager::AllocateEdgeFlagged(const uint32_t* flags, uint32_t n, uint32_t nominalVertices,
                                               uint32_t nominalIndices, uint8_t kind, const char* failure,
                                               DrawCallRecord& record, BackendResourceBuffer& resources)
{
    // With no items or no flag array, the nominal per-item counts are used for every item instead,
    // so no arena memory is taken.
    if (n == 0 || !flags)
        return AllocateKind(n, nominalVertices, nominalIndices, kind, failure, record, resources);
    ThreadScratchArena* arena = ThreadScratchArena::Get();
    if (!arena)
        return !LibraryLogger::LogError(failure);
    // Every failure path below rewinds to this marker, releasing the sums.
    const uint64_t marker = arena->GetPosition();
    // A single block holds two arrays of n words: vertex sums first, then index sums. The size is
    // computed in 64 bits so that n * 8 cannot wrap.
    auto* vertexSums = static_cast<uint32_t*>(arena->AllocateAligned(uint64_t(n) * 2 * sizeof(uint32_t), 4));
    if (!vertexSums) {
        arena->Rewind(marker);
        return !LibraryLogger::LogError(failure);
    }
    uint32_t* indexSums = vertexSums + n;
    uint32_t vertices = 0;
    uint32_t indices = 0;
    // The sums are inclusive running totals: entry i covers items 0 through i, so the last entry
    // is the draw's total. With per-item vertex counts of, say, 4 and 8, vertexSums reads 4, 12.
    for (uint32_t i = 0; i < n; ++i) {
        // The generators drop the same bits, so both agree on the counts.
        const uint32_t itemFlags = CheckedEdgeFlags(flags[i], PatternFlagsAssertion);
        vertices += EdgeFlaggedVertexCount(itemFlags);
        indices += EdgeFlaggedIndexCount(itemFlags);
        vertexSums[i] = vertices;
        indexSums[i] = indices;
    }
    GeometryRequest request;
    request.Target = &record;
    // The item count is 1 because the n sums, not a uniform count, carry the per-item sizes.
    request.ItemCount = 1;
    request.VertexSums = vertexSums;
    request.VertexSumCount = n;
    request.IndexSums = indexSums;
    request.IndexSumCount = n;
    request.VertexType = VT_Standard;
    request.IndexFormat = IndexFormat16;
    // Ranges beyond the record's inline ones were placed in this arena after
    // the sums: the sums stay until the scope ends unless nothing was placed.
    if (!Allocate(request, resources)) {
        arena->Rewind(marker);
        return !LibraryLogger::LogError(failure);
    }
    record.IndexFormat = IndexFormat16;
    record.GeometryPresent = 1;
    record.Kind = kind;
    return true;
}

bool ScratchBufferManager::AllocateRects(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources)
{
    return AllocateKind(n, 4, 6, GK_FilledEllipses, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateAARects(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources)
{
    return AllocateKind(n, 8, 30, GK_TexturedRects, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateFilledRects(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources)
{
    return AllocateKind(n, 4, 6, GK_FilledRects, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateStrokedRoundedRects(uint32_t n, DrawCallRecord& record,
                                                       BackendResourceBuffer& resources)
{
    // At 48 vertices and 96 indices an item, these are the largest fixed counts reserved here.
    return AllocateKind(n, 48, 96, GK_StrokedRoundedRects, "Unable to allocate vb/ib for Stroke RRects!", record,
                        resources);
}

bool ScratchBufferManager::AllocateRectGeometry(uint32_t n, DrawCallRecord& record, BackendResourceBuffer& resources)
{
    return AllocateKind(n, 4, 6, GK_Rects, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateInstancedQuadGeometry(uint32_t n, DrawCallRecord& record,
                                                         BackendResourceBuffer& resources)
{
    return AllocateKind(n, 4, 6, GK_InstancedQuads, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateStrokedRectGeometry(uint32_t n, DrawCallRecord& record,
                                                       BackendResourceBuffer& resources)
{
    // Stroked rectangles take 12 vertices and 48 indices an item; stroked ellipses below take 8
    // and 24.
    return AllocateKind(n, 12, 48, GK_StrokedRects, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateImageEllipseGeometry(uint32_t n, DrawCallRecord& record,
                                                        BackendResourceBuffer& resources)
{
    return AllocateKind(n, 4, 6, GK_ImageEllipses, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateStrokedEllipseGeometry(uint32_t n, DrawCallRecord& record,
                                                          BackendResourceBuffer& resources)
{
    return AllocateKind(n, 8, 24, GK_StrokedEllipses, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateRoundedImageRectGeometry(uint32_t n, DrawCallRecord& record,
                                                            BackendResourceBuffer& resources)
{
    // Rounded image and filled rounded rectangles share 34 vertices and 66 indices an item and the
    // rounded failure message.
    return AllocateKind(n, 34, 66, GK_RoundedImageRects, RoundedFailure, record, resources);
}

bool ScratchBufferManager::AllocateFilledRoundedRectGeometry(uint32_t n, DrawCallRecord& record,
                                                             BackendResourceBuffer& resources)
{
    return AllocateKind(n, 34, 66, GK_FilledRoundedRects, RoundedFailure, record, resources);
}

bool ScratchBufferManager::AllocateClearGeometry(DrawCallRecord& record, BackendResourceBuffer& resources)
{
    // Clear geometry is always one item of three vertices and three indices.
    return AllocateKind(1, 3, 3, GK_ClearQuads, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateEdgeAARects(const uint32_t* flags, uint32_t n, DrawCallRecord& record,
                                               BackendResourceBuffer& resources)
{
    // Both edge-flagged reservers pass nominal counts of 8 vertices and 30 indices, used only when
    // there are no flags or n is zero.
    return AllocateEdgeFlagged(flags, n, 8, 30, GK_PatternRects, RectsFailure, record, resources);
}

bool ScratchBufferManager::AllocateQuadGeometry(const uint32_t* flags, uint32_t n, DrawCallRecord& record,
                                                BackendResourceBuffer& resources)
{
    return AllocateEdgeFlagged(flags, n, 8, 30, GK_Quads, "Unable to allocate vb/ib for quads!", record, resources);
}

} // namespace mirzel
