/*
 * Turns a frame's recorded draws into vertex and index data on the render thread. Each draw's page
 * ranges are walked in order, and a range's item offsets advance by the item counts of the ranges
 * before it. The slot's buffers are mapped on first use, and the pointer is kept in the slot's
 * mapping records for later ranges. Each range's room is checked against what its kind writes
 * before GenerateGeometry dispatches to a generator. Kinds 21 and 22 are written here directly.
 */
#include "geometry/GenerateFrameGeometry.h"

#include "geometry/GeometryGenerators.h"
#include "logging/LibraryLogger.h"
#include "resources/ResourceTracing.h"

#include <mirzel/RendererBackend.h>

#include <algorithm>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// The mapped pointer of a buffer of the slot, mapped now when it is not yet.
uint8_t* MappedBuffer(GeometryBufferSet::BufferList& buffers, GeometryBufferSet::MappingList& mappings, uint32_t number,
                      bool vertices, RendererBackend& backend, uint64_t* bytes = nullptr)
{
    // A page number with no buffer has no ID to report, so the log shows -1.
    if (number >= buffers.Size() || number >= mappings.Size()) {
        LibraryLogger::LogParts(Logging::Error,
                                vertices ? "Unable to map vertex buffer with backend ID: "
                                         : "Unable to map index buffer with backend ID: ",
                                "-1");
        return nullptr;
    }
    GeometryMappingRecord& mapping = mappings[number];
    if (bytes)
        *bytes = buffers[number].Bytes;
    // A mapping is made once per buffer and reused by every later range on that page; nothing here
    // unmaps it.
    if (!mapping.Data) {
        const uint32_t id = buffers[number].Id;
        mapping.Data = vertices ? backend.MapVertexBuffer(id) : backend.MapIndexBuffer(id);
        if (!mapping.Data) {
            LibraryLogger::LogParts(Logging::Error,
                                    vertices ? "Unable to map vertex buffer with backend ID: "
                                             : "Unable to map index buffer with backend ID: ",
                                    id);
            return nullptr;
        }
    }
    return static_cast<uint8_t*>(mapping.Data);
}

uint8_t* MapVertices(GeometryBufferSet* slot, const PageRange& range, RendererBackend& backend,
                     uint64_t* bytes = nullptr)
{
    if (!slot) {
        LibraryLogger::LogAssert("Unable to map vertex buffer! Frame Buffer was null!");
        return nullptr;
    }
    if (range.VertexType == VT_Instance)
        return MappedBuffer(slot->InstanceBuffers, slot->InstanceMappings, range.VertexPage, true, backend, bytes);
    // A vertex type beyond the lists gives null without a log; the caller then reports the range
    // as unmapped.
    if (range.VertexType >= GeometryVertexTypeLists)
        return nullptr;
    return MappedBuffer(slot->VertexBuffers[range.VertexType], slot->VertexMappings[range.VertexType], range.VertexPage,
                        true, backend, bytes);
}

uint8_t* MapIndices(GeometryBufferSet* slot, const PageRange& range, RendererBackend& backend,
                    uint64_t* bytes = nullptr)
{
    if (!slot) {
        LibraryLogger::LogAssert("Unable to map index buffer! Frame Buffer was null!");
        return nullptr;
    }
    if (range.IndexFormat >= GeometryIndexFormatLists)
        return nullptr;
    return MappedBuffer(slot->IndexBuffers[range.IndexFormat], slot->IndexMappings[range.IndexFormat], range.IndexPage,
                        false, backend, bytes);
}

// Kind 21: up to three instance words of the record.
void WriteInstanceWords(GeometryBufferSet* slot, const PageRange& range, const GeometryDrawRecord& draw,
                        RendererBackend& backend)
{
    uint64_t bytes = 0;
    uint8_t* base = MapVertices(slot, range, backend, &bytes);
    if (!base)
        return;
    const uint32_t words[3] = {draw.First, draw.Second, draw.Third};
    // Clamped as a float: a huge or infinite value must not reach the integer conversion.
    const uint32_t count = draw.Value > 0.0f ? uint32_t(std::min(draw.Value, 3.0f)) : 0u;
    // The room is counted in instance-stride slots from FirstVertex.
    if (uint64_t(range.FirstVertex) + count > bytes / VertexStride(VT_Instance)) {
        LibraryLogger::LogAssert("Geometry of a draw does not fit its reserved room!");
        return;
    }
    std::memcpy(base + uint64_t(range.FirstVertex) * VertexStride(VT_Instance), words, count * sizeof(uint32_t));
}

// Kind 22: a path-atlas fill mesh copied as it is, its indices rebased.
void CopyPathAtlasMesh(const GeneratorInput& input, uint64_t vertexBytes, uint64_t indexBytes)
{
    const GeometryDrawRecord& draw = input.Draw;
    // draw.First picks the mesh. Words[0] is its first source vertex, Third the vertex count,
    // Second the first source index, and Words[1] the index count.
    if (!geometry::ItemsInList(draw.First, 1, input.Lists.PathAtlasMeshes.Size()))
        return;
    const PathAtlasFillMesh& mesh = input.Lists.PathAtlasMeshes[draw.First];
    const uint32_t sourceVertex = draw.Words[0];
    const uint32_t indexCount = draw.Words[1];
    if (!geometry::ItemsInList(sourceVertex, draw.Third, mesh.VertexCount) ||
        !geometry::ItemsInList(draw.Second, indexCount, mesh.IndexCount) || !input.Vertices || !input.Indices)
        return;
    const uint32_t stride = VertexStride(VT_FillPathAtlas);
    // The destination is checked in VT_FillPathAtlas strides and 32-bit indices, not the standard
    // sizes RoomForKind uses.
    if (uint64_t(input.Range.FirstVertex) + draw.Third > vertexBytes / stride ||
        uint64_t(input.Range.FirstIndex) + indexCount > indexBytes / sizeof(uint32_t)) {
        LibraryLogger::LogAssert("Geometry of a draw does not fit its reserved room!");
        return;
    }
    std::memcpy(input.Vertices + uint64_t(input.Range.FirstVertex) * stride,
                mesh.Vertices + uint64_t(sourceVertex) * stride, uint64_t(draw.Third) * stride);
    auto* indices = reinterpret_cast<uint32_t*>(input.Indices) + input.Range.FirstIndex;
    // Wraps in unsigned arithmetic, so the sum is right either way. For example, FirstVertex 100
    // with sourceVertex 40 gives rebase 60, turning index 45 into 105. FirstVertex 10 with
    // sourceVertex 40 wraps, and 45 becomes 15.
    const uint32_t rebase = input.Range.FirstVertex - sourceVertex;
    for (uint32_t i = 0; i < indexCount; ++i)
        indices[i] = mesh.Indices[draw.Second + i] + rebase;
}

// Whether the range's room in its buffers holds what the kind writes for its
// items: a record whose kind does not match its reservation must not write
// past the mapped memory.
bool RoomForKind(uint8_t kind, const GeneratorInput& input, uint64_t vertexBytes, uint64_t indexBytes)
{
    // Vertices and indices written per item. PerRecord counts one set per range whatever the item
    // count.
    struct Counts {
        uint16_t Vertices, Indices;
        bool PerRecord;
    };
    static constexpr Counts fixed[GK_LastKind + 1] = {
        {8, 30, false}, {4, 6, false},  {0, 0, false},  {4, 6, false},   {12, 48, false},
        {4, 6, false},  {8, 30, false}, {0, 0, false},  {4, 6, false},   {34, 66, false},
        {4, 6, false},  {4, 6, false},  {8, 24, false}, {34, 66, false}, {48, 96, false},
        {0, 0, false},  {0, 0, false},  {0, 0, false},  {3, 3, true},    {0, 6, false},
        {0, 30, false}, {0, 0, false},  {0, 0, false},  {4, 6, false},   {4, 6, true}};
    if (kind > GK_LastKind)
        return true; // refused by the dispatch
    uint64_t vertices = 0;
    uint64_t indices = 0;
    // Edge-flagged kinds vary per item: their counts are summed from EdgeFlags starting at
    // input.Second.
    if (kind == GK_Quads || kind == GK_PatternRects) {
        if (!geometry::ItemsInList(input.Second, input.Count, input.Lists.EdgeFlags.Size()))
            return false;
        for (uint32_t i = 0; i < input.Count; ++i) {
            const uint32_t flags = input.Lists.EdgeFlags[input.Second + i];
            vertices += EdgeFlaggedVertexCount(flags);
            indices += EdgeFlaggedIndexCount(flags);
        }
    } else if (kind == GK_GlyphQuads) {
        uint64_t glyphs = 0;
        if (!geometry::CountGlyphQuads(input, glyphs))
            return false;
        vertices = 4 * glyphs;
        indices = 6 * glyphs;
    } else {
        const Counts& counts = fixed[kind];
        // For example, kind 0 with 10 items needs 80 vertices and 300 indices.
        const uint64_t items = counts.PerRecord ? 1 : input.Count;
        vertices = items * counts.Vertices;
        indices = items * counts.Indices;
    }
    // A range reserved without vertices or indices has no memory to write them to.
    const bool vertexRoom = vertices == 0 || (input.Vertices && uint64_t(input.Range.FirstVertex) + vertices <=
                                                                    vertexBytes / VertexStride(VT_Standard));
    const bool indexRoom =
        indices == 0 || (input.Indices && uint64_t(input.Range.FirstIndex) + indices <= indexBytes / sizeof(uint16_t));
    if (vertexRoom && indexRoom)
        return true;
    return !LibraryLogger::LogAssert("Geometry of a draw does not fit its reserved room!");
}

// A range reserved without a vertex buffer has an invalid ID and gets no mapping.
bool NeedsVertices(const PageRange& range)
{
    return range.VertexBufferId != InvalidBackendId;
}
bool NeedsIndices(const PageRange& range)
{
    return range.IndexBufferId != InvalidBackendId;
}

} // namespace

void GenerateFrameGeometry(const FrameGeometry& lists, GeometryBufferSet* slot, RendererBackend& backend)
{
    const uint32_t drawCount = lists.Draws.Size();
    TraceFrameBegin(TraceGenerateFrameGeometry, drawCount);
    // Stops at the shorter of Draws and DrawRecords, so a missing record cannot be read.
    for (uint32_t i = 0; i < drawCount && i < lists.DrawRecords.Size(); ++i) {
        const GeometryDraw& draw = lists.Draws[i];
        const GeometryDrawRecord& record = lists.DrawRecords[i];
        // Only logged: the draw still goes on to the dispatch, which refuses these kinds.
        if (draw.Kind == GK_GlyphDrawerFirst || draw.Kind == GK_GlyphDrawerSecond)
            LibraryLogger::LogAssert("These type of commands should exist only in GlyphDrawer!");
        if (uint64_t(draw.FirstRange) + draw.RangeCount > lists.Ranges.Size()) {
            LibraryLogger::LogAssert("Geometry items beyond the end of their list!");
            continue;
        }
        const PageRange* ranges = lists.RangesOf(draw);
        uint32_t item = record.First;
        uint32_t second = record.Second;
        for (uint32_t j = 0; j < draw.RangeCount; ++j) {
            const PageRange& range = ranges[j];
            // Later ranges continue where the previous range's items ended. For example, First 10
            // with ranges of 4 and 6 items starts the second range at item 14. Second advances
            // only for the edge-flagged kinds, whose flags run parallel to their items.
            if (j >= 1) {
                item += ranges[j - 1].ItemCount;
                if (draw.Kind == GK_Quads || draw.Kind == GK_PatternRects)
                    second += ranges[j - 1].ItemCount;
            }
            // Kind 21 writes its instance words into every range and maps neither vertex nor index
            // buffers for generation.
            if (draw.Kind == GK_TessellatedPaths) {
                WriteInstanceWords(slot, range, record, backend);
                continue;
            }
            uint64_t vertexBytes = 0;
            uint64_t indexBytes = 0;
            uint8_t* vertices = NeedsVertices(range) ? MapVertices(slot, range, backend, &vertexBytes) : nullptr;
            uint8_t* indices = NeedsIndices(range) ? MapIndices(slot, range, backend, &indexBytes) : nullptr;
            if (vertices && range.VertexType != VT_Standard && range.VertexType != VT_FillPathAtlas)
                LibraryLogger::LogAssert("Wrong VB type! The command processor should use only VB of type "
                                         "VT_Standard or VT_FillPathAtlas.");
            // A range is skipped when a buffer it needs could not be mapped, whatever the kind.
            if ((NeedsVertices(range) && !vertices) || (NeedsIndices(range) && !indices)) {
                LibraryLogger::LogError("Vertex/Index buffer not mapped for copying draw data! Rendering will have "
                                        "errors!");
                continue;
            }
            const GeneratorInput input{lists, item, second, range.ItemCount, range, vertices, indices, record};
            // Path-atlas copies check their own room with their own stride, so they bypass
            // RoomForKind.
            if (draw.Kind == GK_PathAtlasFills) {
                CopyPathAtlasMesh(input, vertexBytes, indexBytes);
                continue;
            }
            if (RoomForKind(draw.Kind, input, vertexBytes, indexBytes))
                GenerateGeometry(draw.Kind, input);
        }
    }
    TraceFrameEnd(TraceGenerateFrameGeometry, drawCount);
}

// Returns the generator's result. The four kinds written elsewhere or by the glyph drawer fall
// through to the assert, as does any kind above GK_LastKind. Every other kind up to GK_LastKind
// goes to the rect generators.
bool GenerateGeometry(uint8_t kind, const GeneratorInput& input)
{
    switch (kind) {
    case GK_Quads:
    case GK_PlainQuads:
        return geometry::GenerateQuads(kind, input);
    case GK_StrokedRects:
    case GK_StrokedEllipses:
        return geometry::GenerateStrokedKinds(kind, input);
    case GK_RoundedImageRects:
    case GK_FilledRoundedRects:
        return geometry::GenerateRoundedKinds(kind, input);
    case GK_StrokedRoundedRects:
        return geometry::GenerateStrokedRoundedRects(input);
    case GK_GlyphQuads:
        return geometry::GenerateGlyphQuads(input);
    case GK_GlyphDrawerFirst:
    case GK_GlyphDrawerSecond:
    case GK_TessellatedPaths:
    case GK_PathAtlasFills:
        break;
    default:
        if (kind <= GK_LastKind)
            return geometry::GenerateRectKinds(kind, input);
        break;
    }
    LibraryLogger::LogAssert("Unsupported command type for GPU resource copy!");
    return false;
}

} // namespace mirzel
