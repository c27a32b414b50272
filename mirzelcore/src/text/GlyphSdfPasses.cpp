/*
 * Turns glyph outlines into distance fields inside a GPU text atlas, in two stages. While data is
 * recorded, GenerateSdfOnGpu copies a batch's outlines into m_Queue and binds the atlas with a
 * shared depth-stencil texture. It then records three draws (lines, stencil preparation, and an
 * inversion quad), reserving their buffer room from running sums of per-outline vertex and index
 * counts. Each draw's page ranges and parameters are queued through GlyphOutlineData::Append, and
 * clear draws arrive the same way through AppendClearDraw. On the render thread,
 * CopyResourceDataToGPU rebuilds the outline geometry, writes vertices and 16-bit indices into the
 * mapped ranges record by record, then empties the queue.
 */
#include "backend/BackendCommandContext.h"
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineShaders.h"
#include "backend/StencilOperations.h"
#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "resources/LibraryPipelines.h"
#include "resources/LibrarySamplers.h"
#include "resources/ResourceDebugNames.h"
#include "resources/ResourceTracing.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/VertexTypes.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawer.h"
#include "text/GlyphDrawerLibrary.h"
#include "text/GlyphTracing.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/LockingSwitch.h"
#include "threading/RenderThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The three passes that turn glyph outlines into distance fields in a GPU
// atlas, and the writing of their geometry at the hand-over.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Owner key under which the scratch depth-stencil texture for the atlas passes is acquired.
constexpr uint32_t LibraryScratchKey = 0xFFFFFFFFu;

// Pipeline-description encodings.
constexpr uint32_t CompareLessEqual = 2;
constexpr uint32_t BlendZero = 1;
constexpr uint32_t BlendInverseDestinationAlpha = 8;
constexpr uint32_t BlendInverseDestinationColor = 10;

// Byte size of one VT_Glyph vertex. The writers below fill fields up to offset 44, which ends at
// 48.
constexpr uint32_t GlyphVertexStride = 48;
// Byte size of one VT_Standard vertex. A clear-quad vertex fills position, word and four colour
// floats, 32 bytes in all.
constexpr uint32_t StandardVertexStride = 32;

// Derives one of the three SDF pass pipelines from the table entry. The render-target format
// follows the EightBitGPUSDFTextures setting.
PipelineStateDesc SdfPipeline(const PipelineStateDesc& base, uint32_t entry)
{
    PipelineStateDesc desc = base;
    desc.RenderTargetFormat = GetLibrarySettings().EightBitGPUSDFTextures ? 3u : 4u;
    switch (entry) {
    // Lines pass: a LessEqual depth test with depth writes means each atlas pixel keeps the
    // smallest depth drawn over it. Stencil is off.
    case SdfLinesPipeline:
        ApplyBlendRow(desc, 1);
        desc.DepthComparison = CompareLessEqual;
        desc.StencilWriteMask = 0;
        desc.DepthEnable = 1;
        desc.DepthWrite = 1;
        desc.StencilEnable = 0;
        break;
    // Stencil pass: colour writes are off. Front faces increment and back faces decrement with
    // wrap, so each pixel's stencil gathers the winding of the fill triangles over it.
    case SdfStencilPipeline:
        ApplyBlendRow(desc, 1);
        desc.FrontStencil[0] = StencilKeep;
        desc.FrontStencil[2] = StencilIncrementWrap;
        desc.FrontStencil[3] = StencilAlways;
        desc.BackStencil[2] = StencilDecrementWrap;
        desc.BackStencil[3] = StencilAlways;
        desc.DepthEnable = 0;
        desc.DepthWrite = 0;
        desc.StencilEnable = 1;
        desc.ColorWriteMask = 0;
        break;
    // Fill pass: only pixels whose stencil differs from the reference (1) are drawn, and each is
    // reset to 1. The blend factors give a result of (1 − destination) for colour and alpha.
    default:
        ApplyBlendRow(desc, 2);
        desc.SrcColorBlend = BlendInverseDestinationColor;
        desc.DestColorBlend = BlendZero;
        desc.SrcAlphaBlend = BlendInverseDestinationAlpha;
        desc.DestAlphaBlend = BlendZero;
        desc.FrontStencil[0] = StencilKeep;
        desc.FrontStencil[2] = StencilReplace;
        desc.FrontStencil[3] = StencilNotEqual;
        desc.BackStencil[2] = StencilReplace;
        desc.BackStencil[3] = StencilNotEqual;
        desc.StencilWriteMask = 0xff;
        desc.StencilReadMask = 0xff;
        desc.DepthEnable = 0;
        desc.DepthWrite = 0;
        desc.StencilEnable = 1;
        desc.ColorWriteMask = 15;
        break;
    }
    return desc;
}

void PutFloat(uint8_t* at, float value)
{
    std::memcpy(at, &value, sizeof(value));
}
void PutWord(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof(value));
}
// Truncates to 16 bits. The fits check in WriteQueuedRecord keeps written vertex numbers below
// 0x10000, so nothing wraps there.
void PutIndex(uint8_t* indices, uint32_t at, uint64_t value)
{
    const uint16_t index = uint16_t(value);
    std::memcpy(indices + uint64_t(at) * sizeof(uint16_t), &index, sizeof(index));
}

// Glyph vertex layout: position at 0, z at 8, draw word at 12, scale and spread at 16/20, UV at
// 32, and X0/X1 at 40/44. Bytes 24–31 are left as the buffer holds them.
void WriteLineVertex(uint8_t* at, const SdfLineVertex& v, uint32_t word)
{
    PutFloat(at + 0, v.X);
    PutFloat(at + 4, v.Y);
    PutFloat(at + 8, 0.0f);
    PutWord(at + 12, word);
    PutFloat(at + 16, v.Scale);
    PutFloat(at + 20, v.Spread);
    PutFloat(at + 32, v.U);
    PutFloat(at + 36, v.V);
    PutFloat(at + 40, v.X0);
    PutFloat(at + 44, v.X1);
}

// Same layout as a line vertex, but bytes 16–31 are untouched and 40/44 are fixed at 1.
void WriteFillVertex(uint8_t* at, const SdfFillVertex& v, uint32_t word)
{
    PutFloat(at + 0, v.X);
    PutFloat(at + 4, v.Y);
    PutFloat(at + 8, 0.0f);
    PutWord(at + 12, word);
    PutFloat(at + 32, v.U);
    PutFloat(at + 36, v.V);
    PutFloat(at + 40, 1.0f);
    PutFloat(at + 44, 1.0f);
}

// The inversion quad zeroes bytes 16–31 and sets 32–47 to 1.
void WriteQuadVertex(uint8_t* at, float x, float y, uint32_t word)
{
    PutFloat(at + 0, x);
    PutFloat(at + 4, y);
    PutFloat(at + 8, 0.0f);
    PutWord(at + 12, word);
    for (uint32_t k = 0; k < 4; ++k)
        PutFloat(at + 16 + 4 * k, 0.0f);
    for (uint32_t k = 0; k < 4; ++k)
        PutFloat(at + 32 + 4 * k, 1.0f);
}

// The default case is the message for GK_ClearQuads, the only kind that uses VT_Standard.
const char* WrongVertexTypeMessage(uint8_t kind)
{
    switch (kind) {
    case GK_GlyphDrawerFirst:
        return "Wrong VB type! When generating the lines for the SDF glyphs, we must use the VT_Glyph vertex";
    case GK_GlyphDrawerSecond:
        return "Wrong VB type! When generating the fills for the SDF glyphs, we must use the VT_Glyph vertex.";
    case GK_SdfInversionQuad:
        return "Wrong VB type! When generating the inversion quad for the SDF glyphs, we must use the VT_Glyph "
               "vertex.";
    default:
        return "Wrong VB type! When generating the clear quad for the SDF glyphs, we must use the VT_Standard "
               "vertex.";
    }
}

// Takes the thread scratch arena's marker on construction and rewinds to it on destruction.
// Scratch allocations made in between, such as RecordSdfBatch's running sums, are released when
// the scope ends.
class ScratchRewind {
public:
    ScratchRewind()
        : m_Marker(ThreadScratchArena::GetMarker())
    {
    }
    ~ScratchRewind()
    {
        if (ThreadScratchArena* arena = ThreadScratchArena::Get())
            arena->Rewind(m_Marker);
    }
    ScratchRewind(const ScratchRewind&) = delete;
    ScratchRewind& operator=(const ScratchRewind&) = delete;

private:
    uint64_t m_Marker;
};

} // namespace

// Reserves room in all three lists before pushing anything, so a failure leaves the queue
// unchanged. A record stores its kind plus the index and count of its page ranges in the flattened
// Ranges list.
bool GlyphOutlineData::Append(const DrawCallRecord& record, const SdfDrawParams& params)
{
    if (!Records.Reserve(1) || !Params.Reserve(1) || !Ranges.Reserve(record.Ranges.Size()))
        return false;
    Records.PushBack(QueuedSdfDraw{record.Kind, Ranges.Size(), record.Ranges.Size()});
    for (const PageRange& range : record.Ranges)
        Ranges.PushBack(range);
    Params.PushBack(params);
    return true;
}

// The debug group and the scratch rewind only happen when a context and library exist and outlines
// is non-null, or count is 0. Otherwise the batch is skipped silently under the lock.
void GlyphDrawer::GenerateSdfOnGpu(const RenderTargetDesc& target, const SdfGlyphOutline* outlines, uint32_t count)
{
    TraceGlyphDrawerBegin(TraceGenerateSdfOnGpu, TraceNoPayload);
    {
        ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
        InitializeStateHandler();
        if (m_Context && m_Library && (outlines || count == 0)) {
            const ScratchRewind rewind;
            m_Context->Commands().PushDebugGroup("SDF GlyphDrawing");
            RecordSdfBatch(target, outlines, count);
            m_Context->Commands().PopDebugGroup();
        }
    }
    TraceGlyphDrawerEnd(TraceGenerateSdfOnGpu, TraceNoPayload);
}

// Draws the record with the atlas matrix block as its vertex constants and no pixel constants. It
// then queues the record with its first outline and draw word, so the geometry can be written at
// the hand-over.
bool GlyphDrawer::IssueSdfPass(const char* name, uint32_t pipelineEntry, DrawCallRecord& record, uint32_t drawWord,
                               uint32_t firstOutline, uint32_t blockBuffer)
{
    (void)pipelineEntry;
    BackendBuffer& commands = m_Context->Commands();
    commands.PushDebugGroup(name);
    record.VSConstantBuffer = blockBuffer;
    record.PSConstantBuffer = InvalidBackendId;
    DrawGeometryBatch(*m_Context, record);
    commands.PopDebugGroup();
    SdfDrawParams params;
    params.FirstOutline = firstOutline;
    params.DrawWord = drawWord;
    if (!m_Queue.Append(record, params))
        return !LibraryLogger::LogAllocationFailure();
    return true;
}

// The order matters. Counts come first, then the outline copies, then the render-target, matrix
// and scissor state, then one draw per pass. Each later pass relies on the depth and stencil the
// earlier ones left.
void GlyphDrawer::RecordSdfBatch(const RenderTargetDesc& target, const SdfGlyphOutline* outlines, uint32_t count)
{
    const float width = float(target.Texture.Width);
    const float height = float(target.Texture.Height);
    StateHandler& state = m_Context->State();

    // Per-outline room, as running sums over the batch.
    ThreadScratchArena* arena = ThreadScratchArena::Get();
    // Four arrays of count entries each, laid out one after another in one scratch block. With
    // count 0 a single slot is allocated and all four pointers share it.
    const uint64_t sumBytes = sizeof(uint32_t) * uint64_t(count == 0 ? 1 : count);
    auto* sums = arena ? static_cast<uint32_t*>(arena->AllocateAligned(sumBytes * 4, alignof(uint32_t))) : nullptr;
    if (!sums) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    uint32_t* lineVertexSums = sums;
    uint32_t* lineIndexSums = sums + count;
    uint32_t* fillVertexSums = sums + 2 * count;
    uint32_t* fillIndexSums = sums + 3 * count;
    uint64_t totals[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < count; ++k) {
        const SdfGlyphOutline& outline = outlines[k];
        const SdfGeometryCounts counts =
            CountSdfGlyphGeometry(outline.Segments.Data(), outline.Segments.Size(), outline.Size, outline.Translation);
        totals[0] += counts.LineVertices;
        totals[1] += counts.LineIndices;
        totals[2] += counts.FillVertices;
        totals[3] += counts.FillIndices;
        // Index sums must fit 32 bits for the running-sum arrays. The batch is abandoned before
        // anything is queued if they do not.
        if (totals[1] > UINT32_MAX || totals[3] > UINT32_MAX)
            return void(LibraryLogger::LogAssert("Couldn't generate geometry for SDF glyphs!"));
        // Running sums: for outlines needing 10 and 6 line vertices, lineVertexSums holds 10, 16.
        lineVertexSums[k] = uint32_t(totals[0]);
        lineIndexSums[k] = uint32_t(totals[1]);
        fillVertexSums[k] = uint32_t(totals[2]);
        fillIndexSums[k] = uint32_t(totals[3]);
    }

    // The queue keeps its own copies of the outlines.
    const uint32_t first = m_Queue.Outlines.Size();
    uint64_t segmentTotal = 0;
    for (uint32_t k = 0; k < count; ++k)
        segmentTotal += outlines[k].Segments.Size();
    // The segment total must fit beside the segments already queued. Reserving up front means the
    // pushes in the loop below cannot fail.
    if (segmentTotal > UINT32_MAX - m_Queue.Segments.Size() || !m_Queue.Outlines.Reserve(count) ||
        !m_Queue.Segments.Reserve(uint32_t(segmentTotal))) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const SdfGlyphOutline& outline = outlines[k];
        QueuedSdfOutline queued;
        // Segments are stored as a slice of the queue's shared array. The outline records where
        // its slice starts and how long it is.
        queued.FirstSegment = m_Queue.Segments.Size();
        queued.SegmentCount = outline.Segments.Size();
        queued.Rect[0] = outline.RegionTopLeft.X;
        queued.Rect[1] = outline.RegionTopLeft.Y;
        queued.Rect[2] = outline.RegionBottomRight.X;
        queued.Rect[3] = outline.RegionBottomRight.Y;
        queued.Spread = outline.Spread;
        queued.Offset[0] = outline.Translation.X;
        queued.Offset[1] = outline.Translation.Y;
        queued.Scale = outline.Size;
        for (const OutlineSegment& segment : outline.Segments)
            m_Queue.Segments.PushBack(segment);
        m_Queue.Outlines.PushBack(queued);
    }

    DrawState* top = state.Top();
    if (!top)
        return;
    // The SDF passes draw without any clip masks.
    top->ClipMaskCount = 0;
    Matrix4 matrix;
    // Scales atlas pixels to the unit range. A zero-sized target gets a zero scale instead of a
    // division by zero.
    matrix.M[0] = width > 0.0f ? 1.0f / width : 0.0f;
    matrix.M[5] = height > 0.0f ? 1.0f / height : 0.0f;
    state.SetTransform(matrix);
    const float bounds[5] = {0.0f, 0.0f, 0.0f, width, height};
    state.SetScissorBounds(bounds);
    const float scissor[4] = {0.0f, 0.0f, width, height};
    state.SetScissor(scissor, 0);

    ClearRequest clear{};
    // Depth and stencil are cleared (depth 1.0, stencil 1) when the depth-stencil texture is new
    // or the atlas texture changed. Batches on the same texture keep the depth and stencil already
    // there.
    if (m_DepthStencil.Id == InvalidBackendId || m_LastSdfTarget.ColorId != target.ColorId) {
        clear.ClearDepth = 1;
        clear.ClearStencil = 1;
        clear.StencilValue = 1;
        clear.Depth = 1.0f;
    }
    // The depth-stencil texture is acquired once, sized and sampled like the first target seen. On
    // failure its id is reset so the next batch tries again.
    if (m_DepthStencil.Id == InvalidBackendId) {
        ScratchTextureManager* scratch = m_Library->GetScratchTextureManager();
        m_DepthStencilRequest.Width = target.Texture.Width;
        m_DepthStencilRequest.Height = target.Texture.Height;
        m_DepthStencilRequest.SampleCount = target.Texture.SampleCount;
        const DepthStencilDesc request = m_DepthStencilRequest;
        if (!scratch || !scratch->AcquireDepthStencilTexture(request, m_DepthStencil, LibraryScratchKey)) {
            m_DepthStencil.Id = InvalidBackendId;
            LibraryLogger::LogError("Unable to get Depth-Stencil texture for glyph atlas!");
            return;
        }
    }
    RenderTargetDesc atlas = target;
    atlas.DepthStencil = m_DepthStencil.Desc;
    atlas.DepthStencilId = m_DepthStencil.Id;
    bool resend = false;
    SetRenderTarget(*m_Context, atlas, clear, resend);
    // No pixel slot keeps a texture while the atlas is the render target.
    for (uint32_t slot = 0; slot < PixelSlotCount; ++slot)
        state.SetTexture(slot, InvalidBackendId);

    StartConstantRing();
    // The matrix is written again only when the target's size changes.
    const bool sameSize = m_LastSdfTarget.ColorId != InvalidBackendId &&
                          m_LastSdfTarget.Texture.Width == target.Texture.Width &&
                          m_LastSdfTarget.Texture.Height == target.Texture.Height;
    // Reserves 64 bytes (the 16-float matrix) only when the size changed. Otherwise a zero-byte
    // reservation still gives the page id and unit offset the draw words need.
    const ConstantReservation block = m_Constants ? m_Constants->Reserve(sameSize ? 0 : 64, m_Context->Resources())
                                                  : ConstantReservation{nullptr, 0, 0};
    if (!block.Page)
        return void(LibraryLogger::LogError("Unable to reserve the glyph atlas matrix!"));
    if (!sameSize && block.Page->Data)
        std::memcpy(block.Page->Data + block.Bytes, matrix.M, sizeof(matrix.M));
    m_LastSdfTarget = target;
    state.SetStencilReference(1);

    const uint32_t defaultSampler = m_Library->LibrarySamplerId(LinearClampSamplerIndex);
    const PipelineDescTable& table = m_Library->Pipelines().Table();
    const uint32_t blockBuffer = block.Page->Id;
    const uint32_t units = block.Units;

    // Prepares the frame's vertex and index buffers from the running sums for one pass. An empty
    // batch never gets buffers, so the error is logged and the caller stops.
    const auto reserve = [&](DrawCallRecord& record, uint8_t kind, const uint32_t* vertexSums,
                             const uint32_t* indexSums) {
        GeometryRequest request;
        request.Target = &record;
        request.ItemCount = count;
        request.VertexSums = vertexSums;
        request.VertexSumCount = count;
        request.IndexSums = indexSums;
        request.IndexSumCount = count;
        request.VertexType = VT_Glyph;
        request.IndexFormat = IndexFormat16;
        record.Kind = kind;
        record.IndexFormat = IndexFormat16;
        if (count > 0 && m_Buffers && m_Buffers->PrepareFrameBuffers(request, m_Context->Resources())) {
            record.GeometryPresent = 1;
            return true;
        }
        LibraryLogger::LogError("Unable to allocate vb/ib for sdf glyphs!");
        LibraryLogger::LogAssert("Couldn't generate geometry for SDF glyphs!");
        return false;
    };

    // The draw word is the shader code in the top byte plus the matrix block offset in units, with
    // no draw-data entry offset.
    SetPipeline(*m_Context, SdfPipeline(table.Get(SdfLinesPipeline), SdfLinesPipeline), defaultSampler);
    DrawCallRecord lines;
    if (!reserve(lines, GK_GlyphDrawerFirst, lineVertexSums, lineIndexSums) ||
        !IssueSdfPass("GlyphLines", SdfLinesPipeline, lines, (SdfLinesShaderCode << 24) + units, first, blockBuffer))
        return;

    // The stencil pass reuses the fill geometry counts. A failure here leaves the lines pass
    // already drawn and queued.
    SetPipeline(*m_Context, SdfPipeline(table.Get(SdfStencilPipeline), SdfStencilPipeline), defaultSampler);
    DrawCallRecord fills;
    if (!reserve(fills, GK_GlyphDrawerSecond, fillVertexSums, fillIndexSums) ||
        !IssueSdfPass("PrepareStencil", SdfStencilPipeline, fills, (SdfStencilShaderCode << 24) + units, first,
                      blockBuffer))
        return;

    SetPipeline(*m_Context, SdfPipeline(table.Get(SdfFillPipeline), SdfFillPipeline), defaultSampler);
    DrawCallRecord quad;
    // One quad of 4 vertices and 6 indices covers the whole batch. Its single range's ItemCount is
    // then set to the outline count, so WriteQueuedRecord can span every outline's region.
    GeometryRequest request;
    request.Target = &quad;
    request.ItemCount = 1;
    request.VerticesPerItem = 4;
    request.IndicesPerItem = 6;
    request.VertexType = VT_Glyph;
    request.IndexFormat = IndexFormat16;
    quad.Kind = GK_SdfInversionQuad;
    if (!m_Buffers || !m_Buffers->PrepareFrameBuffers(request, m_Context->Resources()))
        return void(LibraryLogger::LogError("Unable to allocate vb/ib for sdf glyphs!"));
    quad.GeometryPresent = 1;
    if (quad.Ranges.Size() > 1)
        LibraryLogger::LogAssert("For the final quad draw call we should allocate single buffer data!");
    if (!quad.Ranges.Empty())
        quad.Ranges[0].ItemCount = count;
    IssueSdfPass("FillStencil", SdfFillPipeline, quad, (SdfFillShaderCode << 24) + units, first, blockBuffer);
}

// Callback for clear draws: user is the GlyphDrawer. The draw's value becomes the clear depth and
// its words the colour, queued on a copy of the record marked GK_ClearQuads.
bool GlyphDrawer::AppendClearDraw(void* user, const DrawCallRecord& record, const GeometryDrawRecord& draw)
{
    auto* drawer = static_cast<GlyphDrawer*>(user);
    SdfDrawParams params;
    params.Depth = draw.Value;
    std::memcpy(params.Color, draw.Words, sizeof(params.Color));
    DrawCallRecord clear;
    if (!clear.CopyFrom(record))
        return false;
    clear.Kind = GK_ClearQuads;
    return drawer->m_Queue.Append(clear, params);
}

// Builds geometry for count outlines starting at queue index first, into slots 0..count−1. The
// array only grows, and slots past the queue's end stay reset and empty.
bool GlyphDrawer::BuildOutlines(uint32_t first, uint32_t count)
{
    if (m_OutlineGeometry.Size() < count && !m_OutlineGeometry.Resize(count))
        return false;
    m_OutlineGeometryCount = count;
    for (uint32_t k = 0; k < count; ++k) {
        SdfOutlineGeometry& geometry = m_OutlineGeometry[k];
        geometry.Reset();
        if (first + k >= m_Queue.Outlines.Size())
            continue;
        const QueuedSdfOutline& outline = m_Queue.Outlines[first + k];
        if (!BuildSdfOutlineGeometry(m_Queue.Segments.Data() + outline.FirstSegment, outline.SegmentCount,
                                     outline.Scale, Vec2{outline.Offset[0], outline.Offset[1]}, outline.Spread,
                                     geometry))
            return false;
    }
    return true;
}

// Writes one queued draw into its mapped buffer ranges. builtFirst remembers which outlines the
// geometry array currently holds.
void GlyphDrawer::WriteQueuedRecord(uint32_t index, uint32_t& builtFirst)
{
    const QueuedSdfDraw& draw = m_Queue.Records[index];
    const SdfDrawParams& params = m_Queue.Params[index];
    const PageRange* ranges = m_Queue.Ranges.Data() + draw.FirstRange;
    const bool outlinePass = draw.Kind == GK_GlyphDrawerFirst || draw.Kind == GK_GlyphDrawerSecond;
    // The lines and stencil records of a batch share the same FirstOutline, so the geometry is
    // built once for both. If building fails, the count drops to 0 and those passes write only
    // padding indices.
    if (outlinePass && params.FirstOutline != builtFirst) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < draw.RangeCount; ++i)
            total += ranges[i].ItemCount;
        if (!BuildOutlines(params.FirstOutline, total)) {
            LibraryLogger::LogAllocationFailure();
            m_OutlineGeometryCount = 0;
        }
        builtFirst = params.FirstOutline;
    }

    // o is the offset of this range's first outline within the draw. For ranges of 3 and 2 items,
    // the second range covers geometry slots 3 and 4.
    uint32_t itemsBefore = 0;
    for (uint32_t i = 0; i < draw.RangeCount; ++i) {
        const PageRange& range = ranges[i];
        const uint32_t items = range.ItemCount;
        const uint32_t o = itemsBefore;
        itemsBefore += items;
        GlyphBufferManager::Mapping vertexMap;
        GlyphBufferManager::Mapping indexMap;
        if (!m_Buffers || !m_Buffers->MapBuffers(range, vertexMap, indexMap) ||
            (range.VertexBufferId != InvalidBackendId && !vertexMap.Data) ||
            (range.IndexBufferId != InvalidBackendId && !indexMap.Data)) {
            LibraryLogger::LogError(
                "Vertex/Index buffer not mapped for copying draw data! Rendering will have errors!");
            continue;
        }
        // Clear quads alone use standard vertices. A type mismatch is reported but the write still
        // goes ahead with the stride chosen here.
        const uint32_t wantedType = draw.Kind == GK_ClearQuads ? VT_Standard : VT_Glyph;
        if (vertexMap.Data && range.VertexType != wantedType)
            LibraryLogger::LogAssert(WrongVertexTypeMessage(draw.Kind));
        const uint32_t stride = draw.Kind == GK_ClearQuads ? StandardVertexStride : GlyphVertexStride;
        uint8_t* vertices = vertexMap.Data;
        uint8_t* indices = indexMap.Data;
        // Whatever is written stays within the room the frame reserved there.
        const auto fits = [&](uint64_t vertexCount, uint64_t indexCount) {
            // The 0x10000 limit keeps every vertex number the range writes within the 16-bit index
            // format.
            return (vertexCount == 0 || (vertices && range.FirstVertex + vertexCount <= vertexMap.Length)) &&
                   (indexCount == 0 || (indices && range.FirstIndex + indexCount <= indexMap.Length)) &&
                   range.FirstVertex + vertexCount <= 0x10000;
        };

        switch (draw.Kind) {
        case GK_GlyphDrawerFirst:
        case GK_GlyphDrawerSecond: {
            const bool linesPass = draw.Kind == GK_GlyphDrawerFirst;
            uint64_t vertexCount = 0;
            uint64_t indexCount = 0;
            for (uint32_t k = o; k < o + items && k < m_OutlineGeometryCount; ++k) {
                const SdfOutlineGeometry& g = m_OutlineGeometry[k];
                vertexCount += linesPass ? g.LineVertices.Size() : g.FillVertices.Size();
                indexCount += linesPass ? g.LineIndices.Size() : g.FillIndices.Size();
            }
            // Geometry that would overrun the mapped length or the reserved index count skips the
            // whole range rather than writing part of it.
            if (!fits(vertexCount, indexCount) || indexCount > range.IndexCount) {
                LibraryLogger::LogAssert("Geometry of a draw does not fit its reserved room!");
                break;
            }
            // Indices in the geometry are relative to each outline. c turns them into buffer
            // vertex numbers by advancing past each outline's vertices.
            uint64_t c = range.FirstVertex;
            uint32_t at = range.FirstIndex;
            for (uint32_t k = o; k < o + items && k < m_OutlineGeometryCount; ++k) {
                const SdfOutlineGeometry& g = m_OutlineGeometry[k];
                if (linesPass) {
                    for (uint32_t v = 0; v < g.LineVertices.Size(); ++v)
                        WriteLineVertex(vertices + (c + v) * stride, g.LineVertices[v], params.DrawWord);
                    for (uint64_t relative : g.LineIndices)
                        PutIndex(indices, at++, c + relative);
                    c += g.LineVertices.Size();
                } else {
                    for (uint32_t v = 0; v < g.FillVertices.Size(); ++v)
                        WriteFillVertex(vertices + (c + v) * stride, g.FillVertices[v], params.DrawWord);
                    for (uint64_t relative : g.FillIndices)
                        PutIndex(indices, at++, c + relative);
                    c += g.FillVertices.Size();
                }
            }
            // Reserved indices left over (corners shared by the fan) draw nothing.
            for (; at < range.FirstIndex + range.IndexCount; ++at)
                PutIndex(indices, at, range.FirstVertex);
            break;
        }
        case GK_SdfInversionQuad: {
            if (!fits(4, 6))
                break;
            // The quad spans the union of the region rectangles of all the draw's outlines,
            // stopping at the end of the queue.
            float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            for (uint32_t k = 0; k < items; ++k) {
                const uint32_t outline = params.FirstOutline + k;
                if (outline >= m_Queue.Outlines.Size())
                    break;
                const float* rect = m_Queue.Outlines[outline].Rect;
                minX = std::min(minX, rect[0]);
                minY = std::min(minY, rect[1]);
                maxX = std::max(maxX, rect[2]);
                maxY = std::max(maxY, rect[3]);
            }
            const float corners[4][2] = {{minX, minY}, {maxX, minY}, {minX, maxY}, {maxX, maxY}};
            for (uint32_t k = 0; k < 4; ++k)
                WriteQuadVertex(vertices + uint64_t(range.FirstVertex + k) * stride, corners[k][0], corners[k][1],
                                params.DrawWord);
            const uint32_t b = range.FirstVertex;
            // Two triangles over the corner order top-left, top-right, bottom-left, bottom-right.
            const uint32_t quadIndices[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
            for (uint32_t k = 0; k < 6; ++k)
                PutIndex(indices, range.FirstIndex + k, quadIndices[k]);
            break;
        }
        case GK_ClearQuads: {
            if (!fits(3, 3))
                break;
            // One triangle whose corners reach (3,1) and (−1,−3) covers the whole −1..1 square.
            const float corners[3][2] = {{-1.0f, 1.0f}, {3.0f, 1.0f}, {-1.0f, -3.0f}};
            for (uint32_t k = 0; k < 3; ++k) {
                uint8_t* at = vertices + uint64_t(range.FirstVertex + k) * stride;
                PutFloat(at + 0, corners[k][0]);
                PutFloat(at + 4, corners[k][1]);
                PutFloat(at + 8, params.Depth);
                PutWord(at + 12, 1u);
                // The colour is stored in reverse order, Color[3] first.
                for (uint32_t c = 0; c < 4; ++c)
                    PutFloat(at + 16 + 4 * c, params.Color[3 - c]);
            }
            for (uint32_t k = 0; k < 3; ++k)
                PutIndex(indices, range.FirstIndex + k, range.FirstVertex + k);
            break;
        }
        default:
            LibraryLogger::LogError("Unknow command in Glyph Drawer");
            break;
        }
    }
}

// Must run on the render thread. Every record is written in queue order before the queue and the
// built geometry are cleared together.
void GlyphDrawer::CopyResourceDataToGPU()
{
    CheckRenderThread("mirzel::GlyphDrawer::CopyResourceDataToGPU");
    const uint32_t recordCount = m_Queue.Records.Size();
    TraceGlyphDrawerBegin(TraceCopyGlyphGeometry, recordCount);
    if (recordCount > 0) {
        // UINT32_MAX matches no FirstOutline, so the first outline pass always builds.
        uint32_t builtFirst = UINT32_MAX;
        for (uint32_t i = 0; i < recordCount; ++i)
            WriteQueuedRecord(i, builtFirst);
        m_Queue.Clear();
        for (uint32_t k = 0; k < m_OutlineGeometryCount; ++k)
            m_OutlineGeometry[k].Reset();
        m_OutlineGeometryCount = 0;
    }
    TraceGlyphDrawerEnd(TraceCopyGlyphGeometry, recordCount);
}

void GlyphDrawer::CreateAtlasTexture(uint32_t textureId, const TextureDesc& desc, bool clear)
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    InitializeStateHandler();
    if (!m_Context)
        return;
    TraceResourceBegin(TraceTextureCreated, textureId, AtlasTextureTraceKind);
    m_Context->Resources().CreateTexture(textureId, desc);
    RenderTargetDesc target = InitialRenderTargetDesc();
    target.Texture = desc;
    target.ColorId = textureId;
    // A colour clear is bound and resolved inside a pushed state, so the caller's render state is
    // restored afterwards. If the push fails, the texture is left uncleared.
    if (clear) {
        StateHandler& state = m_Context->State();
        if (state.PushState()) {
            ClearRequest request{};
            request.ClearColor = 1;
            state.BindRenderTargetWithClear(target, request);
            state.PerformPendingResolve();
            state.PopState();
        }
    }
    SetTextureDebugName(target, "MirzelTextAtlas", &m_Context->Resources());
    TraceResourceEnd(TraceTextureCreated, textureId, AtlasTextureTraceKind);
}

void GlyphDrawer::ClearAtlasRect(const RenderTargetDesc& target, const float rect[4])
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    InitializeStateHandler();
    if (!m_Context)
        return;
    ClearRequest clear{};
    clear.ClearColor = 1;
    // Render-target textures are cleared by drawing. Others are cleared through a pending entry
    // that the drawer keeps in m_GeometryEntries. If that entry cannot be allocated or stored, it
    // is deleted and nothing is cleared.
    const bool draw = target.Texture.RenderTarget != 0;
    PendingRegionClear* pending = nullptr;
    if (!draw) {
        // The update points at the entry until the context's resource
        // commands have run at the hand-over.
        pending = LibraryNew<PendingRegionClear>();
        if (!pending || !m_GeometryEntries.PushBack(pending)) {
            LibraryDelete(pending);
            LibraryLogger::LogAllocationFailure();
            return;
        }
    }
    ClearRectsWithScissor(*m_Context, target, draw, rect, clear, pending, nullptr);
}

} // namespace mirzel
