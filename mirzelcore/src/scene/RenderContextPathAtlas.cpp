/*
 * Renders the frame's path atlas pages for one fill rule. PreparePathAtlas puts each candidate
 * into the atlas. It keeps only shapes that are newly inserted and wider or taller than two
 * pixels, works out the transform that moves each one onto its atlas slot, and groups the results
 * by page. RenderPathAtlasPage gets a colour target and a depth-stencil of the page's size for
 * each page, cuts the page's paths into curve patches and draws them in batches limited by vertex
 * count, using a stencil-only winding pipeline. It then covers the whole page with one white
 * rectangle that writes only where the stencil is non-zero. DrawPathAtlasEntries records and
 * issues each batch, and the page's target is kept so the next frame can use it again.
 */
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "backend/StencilOperations.h"
#include "base/LibrarySettings.h"
#include "execution/ExecutorTarget.h"
#include "execution/RectExecutors.h"
#include "geometry/GeometryItems.h"
#include "logging/LibraryLogger.h"
#include "math/BackendId.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "path/SharedPathData.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"
#include "resources/ScratchTextureManager.h"
#include "scene/FrameDrawLists.h"
#include "scene/RenderContext.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"
#include "stream/VertexTypes.h"
#include "tessellation/PathAtlasGeometry.h"

#include <algorithm>
#include <cstring>
#include <new>

// The frame's path atlas: each distinct shape of the frame's atlas fills is
// rendered once into a page, its winding counted in the stencil by fans of
// curve patches and its coverage written where the stencil is set.

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Row of the blend table applied to the cover pass through ApplyBlendRow.
constexpr uint32_t CoverBlendRow = 1;
// Sample count requested for a page when the device supports multisampling; otherwise a page gets
// one sample.
constexpr uint32_t AtlasSamples = 4;
// Patch vertices per atlas draw: one geometry page holds them.
constexpr uint32_t MaxBatchVertices = 8192;


// A shape's page kept beside its patch input, so PreparePathAtlas can gather each page's inputs
// into one contiguous run.
struct PlacedShape {
    uint32_t Page;
    PathPatchInput Input;
};

// Winding into the stencil, no colour: even-odd toggles, non-zero counts
// up on one face and down on the other.
PipelineStateDesc WindingPipeline(const PipelineStateDesc& base, int32_t fillRule, uint32_t format)
{
    PipelineStateDesc desc = base;
    desc.RenderTargetFormat = format;
    desc.StencilEnable = 1;
    desc.StencilReadMask = 0xff;
    desc.StencilWriteMask = 0xff;
    desc.ColorWriteMask = 0;
    // Culling is off so both faces reach the stencil: under non-zero, front faces increment and
    // back faces decrement (wrapping), so opposite windings over a pixel cancel.
    desc.CullEnable = 0;
    desc.DepthEnable = 0;
    desc.DepthWrite = 0;
    desc.FrontStencil[0] = desc.BackStencil[0] = StencilKeep;
    desc.FrontStencil[1] = desc.BackStencil[1] = StencilKeep;
    // Slot 3 takes the comparison, here Always, so every patch fragment applies the slot 2
    // operation.
    desc.FrontStencil[3] = desc.BackStencil[3] = StencilAlways;
    // Fill rule 0 inverts all bits on each covering: a pixel covered twice goes 0, 0xff, 0 and
    // ends uncovered.
    desc.FrontStencil[2] = fillRule == 0 ? StencilInvert : StencilIncrementWrap;
    desc.BackStencil[2] = fillRule == 0 ? StencilInvert : StencilDecrementWrap;
    return desc;
}

PipelineStateDesc CoverPipelineDesc(const PipelineStateDesc& base, uint32_t format)
{
    PipelineStateDesc desc = base;
    ApplyBlendRow(desc, CoverBlendRow);
    desc.RenderTargetFormat = format;
    desc.StencilEnable = 1;
    desc.StencilReadMask = 0xff;
    desc.StencilWriteMask = 0xff;
    desc.DepthEnable = 0;
    desc.DepthWrite = 0;
    desc.FrontStencil[0] = desc.BackStencil[0] = StencilKeep;
    desc.FrontStencil[1] = desc.BackStencil[1] = StencilKeep;
    desc.FrontStencil[2] = desc.BackStencil[2] = StencilKeep;
    // The stencil is only tested here, never changed: colour is written where it differs from
    // reference 0, set in RenderPathAtlasPage, so where the winding left a value.
    desc.FrontStencil[3] = desc.BackStencil[3] = StencilNotEqual;
    desc.ColorWriteMask = 15;
    return desc;
}

} // namespace

void RenderContext::PreparePathAtlas(int32_t fillRule)
{
    // Only fill rules 0 and 1 have an atlas; any other value is refused before anything is reset.
    if (fillRule != 0 && fillRule != 1) {
        LibraryLogger::LogError("Unknown fill rule!");
        return;
    }
    const uint32_t count = m_PathAtlas.CandidateCount(fillRule);
    if (count == 0 || !m_FrameDrawLists)
        return;
    // Every exit closes the group the atlas draws are shown under.
    struct DebugGroup {
        BackendBuffer& Commands;
        ~DebugGroup() { Commands.PopDebugGroup(); }
    };
    // The push comes before the guard is built, so the guard's pop always pairs with it, including
    // on the allocation-failure returns below.
    m_Context.Commands().PushDebugGroup("Prepare atlas paths");
    const DebugGroup group{m_Context.Commands()};
    const RendererCaps& caps = m_Library->Caps();
    // Pages may grow to the smaller of the device's texture limits; when the caps report 0, the
    // configured page size is the limit. A PathAtlasSize of 0 is raised to 1.
    const uint32_t largest = std::min(caps.MaxTextureWidth, caps.MaxTextureHeight);
    const uint32_t pageSize = std::max(GetLibrarySettings().PathAtlasSize, 1u);
    PathAtlas& atlas = m_PathAtlas.Atlas(fillRule);
    atlas.Reset(pageSize, largest != 0 ? largest : pageSize);

    // Both scratch arrays below stay valid until this scope ends, after every page has been
    // rendered.
    ThreadScratchScope scope;
    // Sized for every candidate, which is the most that can be placed.
    auto* placed = static_cast<PlacedShape*>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(PlacedShape), alignof(PlacedShape)));
    if (!placed) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    uint32_t placedCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PathAtlasCandidate& candidate = m_PathAtlas.Candidate(fillRule, i);
        const PathAtlas::Found found =
            atlas.FindOrInsertPath(*candidate.Path, true, candidate.ScaleX, candidate.ScaleY);
        if (!found.Item) {
            LibraryLogger::LogWarning("Path is too large, ignoring");
            continue;
        }
        const PathAtlasItem& item = *found.Item;
        // A shape already in the atlas needs no new draw; one at most two pixels wide and high
        // stays in the atlas but is not rendered.
        if (!found.Inserted || (item.Width <= 2.0f && item.Height <= 2.0f))
            continue;
        PlacedShape& shape = placed[placedCount++];
        shape.Page = uint32_t(item.PageIndex);
        shape.Input.Path = candidate.Path;
        // The item places the shape moved to the origin; this path lies at
        // its bounds' corner.
        const Rect bounds = candidate.Path->GetBounds();
        // With m = {1, 1, 0, 0}, bounds at (10, 20) and translation (100, 50), the last two
        // entries are 90 and 30, so the path's corner (10, 20) lands on (100, 50). x uses m[0] and
        // m[2], y uses m[3] and m[1].
        const float* m = item.Matrix;
        const float transform[6] = {m[0],
                                    m[1],
                                    m[2],
                                    m[3],
                                    item.Translation[0] - (m[0] * bounds.X + m[2] * bounds.Y),
                                    item.Translation[1] - (m[3] * bounds.X + m[1] * bounds.Y)};
        std::memcpy(shape.Input.Transform, transform, sizeof(transform));
    }
    auto* inputs = static_cast<PathPatchInput*>(
        ThreadScratchArena::Allocate(uint64_t(placedCount) * sizeof(PathPatchInput) + 1, alignof(PathPatchInput)));
    if (!inputs) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    // The inputs array is refilled for each page with that page's shapes, scanning every placed
    // shape per page; a page that got no new shape is skipped.
    for (uint32_t page = 0; page < atlas.PageCount(); ++page) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < placedCount; ++i) {
            if (placed[i].Page == page)
                inputs[n++] = placed[i].Input;
        }
        if (n > 0)
            RenderPathAtlasPage(fillRule, page, inputs, n);
    }
}

void RenderContext::RenderPathAtlasPage(int32_t fillRule, uint32_t pageIndex, const PathPatchInput* inputs,
                                        uint32_t count)
{
    const PathAtlasPage& page = m_PathAtlas.Atlas(fillRule).Page(pageIndex);
    const RendererCaps& caps = m_Library->Caps();
    ScratchTextureManager* scratch = m_Library->GetScratchTextureManager();
    if (!scratch)
        return;
    TextureDesc request{};
    request.Width = page.Width;
    request.Height = page.Height;
    request.MipLevels = 1;
    // With multisampling, the winding and cover edges are taken at four samples. R8 holds coverage
    // alone when the device can render to it.
    request.SampleCount = caps.SupportsMultisampling ? AtlasSamples : 1;
    request.RenderTarget = 1;
    request.Format = caps.SupportsA8RenderTargets ? PixelFormat::R8 : PixelFormat::RGBA8;
    // The page is drawn whole every frame: the texture it was drawn into
    // last time serves again once nothing else of this frame uses it.
    if (const RenderTextureDesc* kept = m_PathAtlas.KeptPageTarget(fillRule, pageIndex))
        scratch->RestartAtlasTexture(m_Scene->Id(), *kept);
    ScratchRegion region{};
    // An exact-size region without margin is requested; a region not at the texture's origin
    // counts as failure, since the viewport and scissor below start at (0, 0).
    if (!scratch->AllocateAtlasRegion(request, m_Scene->Id(), m_Context.Resources(), nullptr, 0,
                                      AtlasNoMargin | AtlasExactSize, region) ||
        region.X != 0 || region.Y != 0) {
        LibraryLogger::LogError("Unable to get path atlas texture!");
        return;
    }
    ScratchDepthEntry depth{};
    // The depth-stencil takes the colour texture's size and sample count so the two can be bound
    // together.
    const DepthStencilDesc depthRequest{region.Target.Texture.Width, region.Target.Texture.Height,
                                        region.Target.Texture.SampleCount, 0};
    if (!scratch->AcquireDepthStencilTexture(depthRequest, depth, m_Scene->Id())) {
        LibraryLogger::LogError("Unable to get Depth-Stencil texture for path atlas!");
        return;
    }
    RenderTargetDesc target = region.Target;
    target.DepthStencil = depth.Desc;
    target.DepthStencilId = depth.Id;

    // The patch list is reused from call to call; it is emptied first so it holds only this page's
    // patches.
    PathPatchList& patches = m_AtlasPatches;
    patches.Patches.Clear();
    patches.TotalVertices = 0;
    patches.TotalIndices = 0;
    if (!BuildPathPatches(patches, inputs, count)) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    DynamicBuffers* constants = m_Scene->GetDynamicBuffers();
    if (!constants)
        return;
    const float width = float(target.Texture.Width);
    const float height = float(target.Texture.Height);
    // 16 bytes holding page width and height, then two zeros. block.Units goes to the vertex
    // setup, and the block's page id becomes each batch's vertex constant buffer.
    const ConstantReservation block = constants->Reserve(16, m_Context.Resources());
    if (!block.Page || !block.Page->Data)
        return;
    const float size[4] = {width, height, 0.0f, 0.0f};
    std::memcpy(block.Page->Data + block.Bytes, size, sizeof(size));

    // A pending draw is flushed before the state push and the target switch, so it lands in the
    // target it was meant for.
    FlushPendingDraw(m_Context, m_PendingDraw);
    StateHandler& state = m_Context.State();
    if (!state.PushState())
        return;
    // Colour, depth and stencil all start cleared; stencil 0 means no winding, matching the
    // reference 0 set below.
    ClearRequest clear{};
    clear.ClearColor = 1;
    clear.ClearDepth = 1;
    clear.Depth = 1.0f;
    clear.ClearStencil = 1;
    clear.StencilValue = 0;
    bool resend = false;
    SetRenderTarget(m_Context, target, clear, resend);
    const float whole[5] = {0.0f, 0.0f, 0.0f, width, height};
    state.SetScissorBounds(whole);
    state.SetViewport(0.0f, 0.0f, width, height);
    const float scissor[4] = {0.0f, 0.0f, width, height};
    state.SetScissor(scissor, 0);
    state.SetStencilReference(0);
    const PipelineDescTable& table = m_Library->Pipelines().Table();
    const uint32_t defaultSampler = m_Library->LibrarySamplerId(LinearClampSamplerIndex);
    const uint32_t format = uint32_t(target.Texture.Format);
    SetPipeline(m_Context, WindingPipeline(table.Get(PathAtlasFillPipeline), fillRule, format), defaultSampler);

    FrameGeometry& lists = m_FrameDrawLists->Geometry;
    const PathPatch* patch = patches.Patches.Data();
    const uint32_t total = patches.Patches.Size();
    // Patches are packed until the next one would pass MaxBatchVertices, but a batch always takes
    // its first patch, even one over the limit. Patches of 5000, 4000 and 3000 vertices give
    // batches {5000} and {4000, 3000}.
    for (uint32_t first = 0; first < total;) {
        uint32_t vertices = 0;
        uint32_t indices = 0;
        uint32_t end = first;
        while (end < total && (end == first || vertices + AtlasPatchVertexCount(patch[end]) <= MaxBatchVertices)) {
            vertices += AtlasPatchVertexCount(patch[end]);
            indices += AtlasPatchIndexCount(patch[end]);
            ++end;
        }
        auto* vertexData =
            static_cast<PathAtlasVertex*>(lists.AllocatePathAtlasBlock(uint64_t(vertices) * sizeof(PathAtlasVertex)));
        auto* indexData = static_cast<uint32_t*>(lists.AllocatePathAtlasBlock(uint64_t(indices) * sizeof(uint32_t)));
        // On failure the loop stops and later patches stay undrawn, while the cover pass still
        // runs.
        if (!vertexData || !indexData ||
            !lists.PathAtlasMeshes.PushBack(
                PathAtlasFillMesh{reinterpret_cast<const uint8_t*>(vertexData), vertices, indexData, indices})) {
            LibraryLogger::LogAllocationFailure();
            break;
        }
        InitPathAtlasEntries(vertexData, patch + first, end - first, block.Units);
        GeneratePathAtlasIndices(indexData, patch + first, end - first);
        // The mesh index is that of the entry just pushed; a false return ends the batching.
        if (!DrawPathAtlasEntries(lists.PathAtlasMeshes.Size() - 1, vertices, indices, block.Page->Id))
            break;
        first = end;
    }

    // Coverage where the winding is set: the page's pixel space.
    SetPipeline(m_Context, CoverPipelineDesc(table.Get(RectPipeline), format), defaultSampler);
    // Maps a pixel x to x / width and y to y / height, so the cover rectangle below, given in
    // pixels, spans the page.
    Matrix4 transform{};
    transform.M[0] = 1.0f / width;
    transform.M[5] = 1.0f / height;
    transform.M[10] = 1.0f;
    transform.M[15] = 1.0f;
    const float unitScale[2] = {1.0f, 1.0f};
    // The current clip transform is carried over unchanged and clip masks are cleared, so only the
    // stencil limits the cover.
    uint8_t clipTransform[64];
    std::memcpy(clipTransform, state.Top()->ClipTransform, sizeof(clipTransform));
    state.SetTransformAndClip(transform, unitScale, clipTransform);
    state.Top()->ClipMaskCount = 0;
    // Handed to the executor by reference, starting as changed because the transform was just
    // replaced.
    uint8_t transformChanged = 1;
    ExecutorTarget executor{m_Context, *constants,   m_Scene->GeometryRing(), lists, m_PendingDraw, transformChanged,
                            0,         m_Scene->Id()};
    // One white rectangle over the whole page, with copy paint, writes full coverage wherever the
    // stencil test passes.
    FillRectCommand cover{};
    cover.PaintKind = PaintKindCopy;
    cover.Rect = RecordedRect{0.0f, 0.0f, 0.0f, width, height};
    cover.Color = RecordedColor{1.0f, 1.0f, 1.0f, 1.0f};
    const FillRectCommand* covers[1] = {&cover};
    ExecuteFillRect(executor, covers, 1, true, true, nullptr);
    FlushPendingDraw(m_Context, m_PendingDraw);
    // A resolve id different from the colour id asks for a resolve of the drawn target.
    if (target.ResolveId != target.ColorId)
        m_Context.ResolveRenderTarget(target);
    state.PopState();
    // Later drawing must resend its own transform, since the cover pass replaced it.
    m_TransformChanged = 1;
    // Stored so the next frame can restart this same texture for this page.
    m_PathAtlas.SetPageTarget(fillRule, pageIndex, target);
}

bool RenderContext::DrawPathAtlasEntries(uint32_t mesh, uint32_t vertexCount, uint32_t indexCount,
                                         uint32_t vertexBuffer)
{
    // A batch with no indices draws nothing and still lets the caller continue.
    if (indexCount == 0)
        return true;
    DrawCallRecord record;
    GeometryRequest request;
    request.Target = &record;
    request.ItemCount = 1;
    request.VerticesPerItem = vertexCount;
    request.IndicesPerItem = indexCount;
    request.VertexType = VT_FillPathAtlas;
    request.IndexFormat = IndexFormat32;
    record.Kind = GK_PathAtlasFills;
    record.IndexFormat = IndexFormat32;
    if (!m_Scene->GeometryRing().Allocate(request, m_Context.Resources()))
        return !LibraryLogger::LogError("Unable to allocate vb/ib for rects!");
    record.GeometryPresent = 1;
    record.VSConstantBuffer = vertexBuffer;
    record.PSConstantBuffer = InvalidBackendId;
    // Third carries the vertex count and Words[1] the index count, both starting from offset 0 of
    // the mesh.
    GeometryDrawRecord draw = MakeGeometryDrawRecord(mesh, 1.0f, 1.0f);
    draw.Second = 0;
    draw.Third = vertexCount;
    draw.Words[0] = 0;
    draw.Words[1] = indexCount;
    DrawGeometryBatch(m_Context, record);
    // The record is issued now and also appended to the frame's geometry draws; the append's
    // result decides whether the caller keeps batching.
    return m_FrameDrawLists->Geometry.AppendDraw(record, draw);
}

} // namespace mirzel
