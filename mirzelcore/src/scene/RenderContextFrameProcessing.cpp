/*
 * The frame pipeline of one top-level buffer. ProcessFrame takes the library's caps and tables,
 * makes one layer per non-empty buffer and prepares it, adds the layers of referenced buffers and
 * runs the pre-pass. It then picks the frame target and places the scratch and composition
 * textures, with each stage running only while the ones before it succeeded. On success it draws
 * the internal layers first, deepest first, then the frame's own layers. Once any layer exists,
 * ClosePass, the batch release and the index clearing run whether or not drawing happened.
 */
#include "backend/PipelineShaders.h"
#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"
#include "memory/ThreadScratchArena.h"
#include "recording/CommandBufferImpl.h"
#include "recording/Shader.h"
#include "recording/ShaderMargins.h"
#include "resources/SceneTracing.h"
#include "resources/ScratchTextureManager.h"
#include "scene/ColorTargetMode.h"
#include "scene/CompositorTextureManager.h"
#include "scene/FrameDrawLists.h"
#include "scene/RenderContext.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"
#include "text/GlyphDrawer.h"
#include "threading/LockingSwitch.h"

#include <algorithm>
#include <cmath>
#include <mutex>

// The frame pipeline of one top-level command buffer: layers, their
// preparation, targets and drawing, and the closing of the pass.

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Passed to ComputeSublayerShaderMargin as the minimum margin of a nested layer; the layer keeps
// twice the margin returned.
constexpr float MinimumSublayerMargin = 1.0f;
// The number of pixel-shader texture slots that ClosePass unbinds, slots 0 through 4.
constexpr uint32_t PixelTextureSlots = 5;
// The pipeline description of clears drawn as geometry.

} // namespace

// Does nothing without a scratch texture manager, so the frame then has no mask targets.
void RenderContext::CreateClipMaskTextures()
{
    ScratchTextureManager* scratch = m_Library->GetScratchTextureManager();
    if (!scratch)
        return;
    // Masks are addressed in target pixels: they span the largest target.
    uint32_t width = 0;
    uint32_t height = 0;
    // The size is the largest width and the largest height taken separately: layers of 800x600 and
    // 1024x300 give masks of 1024x600.
    for (uint32_t i = 0; i < m_LayerCount; ++i) {
        width = std::max(width, m_Layers[i].Target.Texture.Width);
        height = std::max(height, m_Layers[i].Target.Texture.Height);
    }
    // The library mutex guards naming only while the locking switch is on; otherwise null is
    // passed and no lock is taken.
    std::mutex* nameLock = LibraryLockingSwitch().IsOn() ? &m_Library->LibraryMutex() : nullptr;
    mirzel::CreateClipMaskTextures(*scratch, m_Scene->Id(), m_Context.Resources(), width, height,
                                   m_Library->Caps().SupportsA8RenderTargets != 0, nameLock, m_ClipMaskTargets);
}

// Copies the buffer's identity and flags into the layer; the scratch placement and dispatch read
// them later.
void RenderContext::PrepareLayer(LayerRecord& layer, CommandBufferImpl& buffer)
{
    layer.Buffer = &buffer;
    layer.BufferId = buffer.BufferId();
    layer.NestingDepth = buffer.GetNestingDepth();
    layer.UsesClipMasks = buffer.UsesClipMask();
    layer.UsesStencilClipping = buffer.UsesStencil();
    layer.TargetImageId = buffer.TargetImage();
    layer.SimpleSublayer = buffer.SimpleSublayerFlag();
    layer.CompositionBounds = buffer.HasCompositionBounds();
    layer.CompositionName = !buffer.CompositionName().Empty();
    // Only nested layers get a margin, and it is doubled per axis: a margin of (3, 1) is stored as
    // (6, 2).
    if (layer.NestingDepth != 0) {
        const Vec2 margin = ComputeSublayerShaderMargin(buffer, MinimumSublayerMargin);
        layer.ShaderMargin = Vec2{2.0f * margin.X, 2.0f * margin.Y};
    }
    // Every layer starts with the frame target's format, which its scratch request asks for.
    layer.Target.Texture.Format = m_Scene->FrameTarget().Texture.Format;

    // A non-simple layer only records whether it references nested buffers, which makes
    // ProcessFrame collect their layers.
    if (!layer.SimpleSublayer) {
        if (!buffer.NestedBuffers().Empty())
            m_ReferencesBuffers = 1;
        return;
    }
    StateHandler& state = m_Context.State();
    // The bounds walk applies the buffer's transforms to the shared state; push and pop keep them
    // out of the context's state.
    state.PushState();
    ComputeSimpleSublayerBounds(buffer, &layer.Bounds);
    state.PopState();
}

// Fills `target` for the top-level layer; false means the frame is not drawn.
bool RenderContext::SelectFrameTarget(RenderTextureDesc& target, uint32_t& resolveId, uint32_t topLevel)
{
    const int32_t imageId = m_Layers[topLevel].TargetImageId;
    // An image id of -1 selects the scene's frame target, which has no resolve.
    if (imageId == -1) {
        // Reported when the host set it.
        if (m_Scene->FrameTargetRefused())
            return false;
        target = m_Scene->FrameTarget();
        resolveId = InvalidBackendId;
        return true;
    }
    if (!m_Scene->FindRenderTargetImage(imageId, target)) {
        LibraryLogger::LogAssert("Image for layer not allocated! Aborting draw!");
        return false;
    }
    // A multisampled image is queued for resolve once by its id (TryEmplace leaves a queued one as
    // it is), unless the backend defers the resolve.
    if (target.Texture.SampleCount > 1 && !m_DeferredResolve)
        m_Scene->ImagesAwaitingResolve().TryEmplace(uint32_t(imageId), uint8_t(1));
    resolveId = target.ResolveId;
    return true;
}

bool RenderContext::AllocateScratchLayers(uint32_t resolveId)
{
    (void)resolveId;
    return PlaceScratchLayers(m_Layers, m_LayerCount);
}

// Fills one scratch request per layer, lets the scratch manager place them all at once, and copies
// the placed textures and regions back into the layers.
bool RenderContext::PlaceScratchLayers(LayerRecord* layers, uint32_t count)
{
    ScratchTextureManager* scratch = m_Library->GetScratchTextureManager();
    ThreadScratchArena* frame = ThreadScratchArena::GetSecondary();
    if (!scratch || !frame)
        return false;
    // The requests live in the secondary thread arena only for this call: it is rewound to this
    // mark whether or not placement succeeded.
    const uint64_t mark = frame->GetPosition();
    auto* requests = static_cast<ScratchLayerRequest*>(ThreadScratchArena::AllocateSecondary(
        uint64_t(count) * sizeof(ScratchLayerRequest), alignof(ScratchLayerRequest)));
    if (!requests)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const LayerRecord& layer = layers[i];
        ScratchLayerRequest& request = *new (&requests[i]) ScratchLayerRequest{};
        request.Width = layer.Bounds.Width;
        request.Height = layer.Bounds.Height;
        request.MarginX = layer.ShaderMargin.X;
        request.MarginY = layer.ShaderMargin.Y;
        request.Format = layer.Target.Texture.Format;
        // Top-level layers draw into the frame's target, composited ones
        // into their persistent textures and simple ones not at all; a
        // duplicate is drawn through its original, so it shares the
        // original's target and region.
        request.NeedsTexture = layer.NestingDepth != 0 && !layer.CompositionBounds && !layer.CompositionName &&
                               !DrawnByItsParent(layer);
        // A value of -1 means the layer shares no target; otherwise the manager gives it the
        // target of the layer it repeats.
        request.SameTargetAs = int32_t(layer.SharedWith);
    }
    const bool placed = scratch->AllocateScratchLayers(m_Scene->Id(), requests, count, &m_Context.Resources());
    if (placed) {
        for (uint32_t i = 0; i < count; ++i) {
            const ScratchLayerRequest& request = requests[i];
            LayerRecord& layer = layers[i];
            // Layers that got no texture (top-level, composited, simple or parent-drawn ones) keep
            // the target they already had.
            if (request.TextureId == InvalidBackendId)
                continue;
            layer.Target.Texture.Width = request.TextureWidth;
            layer.Target.Texture.Height = request.TextureHeight;
            layer.Target.Texture.MipLevels = 1;
            layer.Target.Texture.SampleCount = 1;
            layer.Target.Texture.RenderTarget = 1;
            layer.Target.ColorId = request.TextureId;
            layer.Target.ResolveId = request.TextureId;
            // The region is inset by the margin: placed at (100, 40) with a margin of (6, 2) and
            // bounds of 50x30, it becomes x 106, y 42, 50x30.
            layer.TargetRegion = Rect{float(request.X) + layer.ShaderMargin.X, float(request.Y) + layer.ShaderMargin.Y,
                                      0.0f, layer.Bounds.Width, layer.Bounds.Height};
        }
    }
    frame->Rewind(mark);
    return placed;
}

void RenderContext::ProcessFrame(SceneLibrary& library, SceneImpl& scene, GlyphDrawer* glyphs,
                                 CommandBufferImpl* const* buffers, uint32_t count)
{
    SceneTraceScope trace(TraceProcessFrame, scene.Id(), SceneTracePayload{{count, 0, 0, 0}}, 0x10040);
    m_Library = &library;
    m_Scene = &scene;
    m_TraceMode = uint32_t(library.TraceLevel());
    const RendererCaps& caps = library.Caps();
    m_Context.TakeCaps(caps);
    m_Context.SetLibrary(&library.Pipelines());
    m_Context.SetDynamicBuffers(scene.GetDynamicBuffers());
    m_DeferredResolve = caps.DefersMultisampleResolve;
    m_GeometryRingIndex = scene.GeometryRing().CurrentIndex();
    TakeLibraryTables(library);
    // Without room for one layer per buffer, nothing is drawn and no cleanup is needed.
    if (!ReserveLayers(count))
        return;
    m_LinearColorTarget = IsLinearColorTarget(uint32_t(scene.FrameTarget().Texture.Format));

    for (uint32_t i = 0; i < count; ++i) {
        CommandBufferImpl* buffer = buffers[i];
        // Null and empty buffers get no layer, so the layer count can be lower than `count`.
        if (!buffer || buffer->GetCommandCount() == 0)
            continue;
        LayerRecord* layer = AppendLayer();
        if (!layer) {
            LibraryLogger::LogAllocationFailure();
            // The layers appended so far are still processed.
            break;
        }
        PrepareLayer(*layer, *buffer);
    }
    if (m_LayerCount == 0)
        return;

    // Referenced layers follow the frame's own and are drawn by the layers
    // that reference them.
    const uint32_t drawnLayers = m_LayerCount;
    if (m_ReferencesBuffers)
        CollectNestedBufferLayers();

    // Without the index (no memory) sublayer draws search the list.
    m_LayerIndex.Build(m_Layers, m_LayerCount);
    FrameDrawCounts counts;
    if (glyphs)
        glyphs->BeginFrame();
    // The pre-pass covers only the frame's own layers; glyph work is bracketed by the drawer's
    // frame calls.
    PrepareLayers(counts, drawnLayers);
    if (glyphs)
        glyphs->EndFrame();
    if (GetLibrarySettings().CommandBufferDuplicateCheck)
        CheckDuplicateBuffers();
    // Sized once from the counts; a list that cannot be sized grows (or
    // reports) as the executors fill it.
    if (m_FrameDrawLists)
        m_FrameDrawLists->Reserve(counts);

    RenderTextureDesc frameTarget{};
    uint32_t resolveId = InvalidBackendId;
    // The frame target comes from the last drawn layer, which is the top-level buffer since the
    // buffers come deepest first: with 3 drawn layers it reads layers[2].
    bool drawing = SelectFrameTarget(frameTarget, resolveId, drawnLayers - 1);
    if (drawing) {
        // Each top-level layer draws over the whole frame target; nested layers get their targets
        // from the scratch and composition placement below.
        for (uint32_t i = 0; i < m_LayerCount; ++i) {
            LayerRecord& layer = m_Layers[i];
            if (layer.NestingDepth != 0)
                continue;
            layer.Target = frameTarget;
            layer.TargetRegion =
                Rect{0.0f, 0.0f, 0.0f, float(frameTarget.Texture.Width), float(frameTarget.Texture.Height)};
        }
        if (!AllocateScratchLayers(resolveId)) {
            LibraryLogger::LogError("Unable to assign scratch textures for sublayers! Aborting draw!");
            drawing = false;
        }
    }
    if (drawing) {
        CompositorTextureManager* compositor = scene.Compositor();
        if (compositor && !compositor->AssignCompositionTextures(frameTarget, m_Layers, m_LayerCount)) {
            LibraryLogger::LogError("Unable to assign textures for composited sublayers! Aborting draw!");
            drawing = false;
        }
    }
    if (drawing) {
        if (GetLibrarySettings().EnableAAClipping)
            CreateClipMaskTextures();
        // Both fill rules' atlas pages are rendered before any layer samples them.
        PreparePathAtlas(0);
        PreparePathAtlas(1);
        // Clears drawn as geometry go into this buffer's lists.
        if (m_FrameDrawLists) {
            m_ClearGeometry.Geometry = &scene.GeometryRing();
            m_ClearGeometry.Resources = &m_Context.Resources();
            m_ClearGeometry.Lists = &m_FrameDrawLists->Geometry;
            m_ClearGeometry.ClearPipeline = library.Pipelines().Table().Get(ClearQuadPipeline);
            // The clear geometry points into the scene's ring and this buffer's lists, and is
            // detached again at the end of the frame.
            UseClearGeometry(m_Context, &m_ClearGeometry);
        }
        // Internal layers are drawn before the frame's layers, which may use what they produce.
        DrawInternalLayers();
        // Shared layers are drawn through the layer they repeat, simple
        // sublayers by their parent's draw.
        for (uint32_t i = 0; i < drawnLayers; ++i) {
            if (m_Layers[i].SharedWith == -1 && !DrawnByItsParent(m_Layers[i]))
                ExecuteCompositeBatch(m_Layers[i]);
        }
    }
    // Also after an abandoned draw: a pending deferred resolve and the bound
    // textures must not leak into the next buffer.
    ClosePass();
    ReleaseLayerBatches();
    m_LayerIndex.Clear();
    m_Context.SetClearGeometry(nullptr, nullptr);
}

void RenderContext::DrawInternalLayers()
{
    const uint32_t count = m_InternalLayers.Count();
    if (count == 0)
        return;
    LayerRecord* layers = m_InternalLayers.Layers();
    // Deepest first: a colour glyph's groups are drawn into scratch regions,
    // then into their parents, the top ones into their atlas textures.
    ThreadScratchArena* frame = ThreadScratchArena::GetSecondary();
    // The arena position is saved so scratch requests placed for groups are dropped when the
    // internal layers are done.
    const uint64_t mark = frame ? frame->GetPosition() : 0;
    // Scratch regions are placed only when some internal layer is a group; top-level internal
    // layers already have their atlas textures.
    if (m_InternalLayers.HasGroups() && !PlaceScratchLayers(layers, count)) {
        LibraryLogger::LogError("Unable to assign scratch textures for sublayers! Aborting draw!");
        return;
    }
    auto* order = static_cast<uint32_t*>(FrameScratchMemory::Allocate(count * sizeof(uint32_t), alignof(uint32_t)));
    if (!order) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    // Insertion sort: a frame has few, and it takes no memory.
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t index = order[i];
        uint32_t j = i;
        // Stable and descending by depth: depths [0, 2, 1] give the order [1, 2, 0].
        for (; j > 0 && layers[order[j - 1]].NestingDepth < layers[index].NestingDepth; --j)
            order[j] = order[j - 1];
        order[j] = index;
    }
    for (uint32_t i = 0; i < count; ++i) {
        LayerRecord& layer = layers[order[i]];
        ExecuteCompositeBatch(layer);
        // The layer's paths are released once it is drawn.
        InternalLayerBuilder::FinishLayer(layer);
        // Groups of every depth share scratch textures: the first draw into
        // one clears it, a shallower group's must not clear the deeper ones'
        // results it composites.
        for (uint32_t j = i + 1; j < count && layer.NestingDepth != 0; ++j) {
            const LayerRecord& later = layers[order[j]];
            if (later.Target.ColorId == layer.Target.ColorId)
                m_ClearedLevelTargets.Claim(later.Target.ColorId, uint32_t(later.NestingDepth));
        }
    }
    // The claims cover only the internal layers, so they are cleared before the frame's own layers
    // draw.
    m_ClearedLevelTargets.Clear();
    if (frame)
        frame->Rewind(mark);
}

// Copies each shader type's vertex-shader type from the library's mapping, which must have
// ShaderTypeCount entries.
void RenderContext::TakeLibraryTables(const SceneLibrary& library)
{
    const ShaderMappingRecord* mapping = library.ShaderMapping();
    for (uint32_t i = 0; i < ShaderTypeCount; ++i)
        m_VertexShaderTypes[i] = mapping[i].VertexShaderType;
}

void RenderContext::ClosePass()
{
    const uint32_t none[PixelTextureSlots] = {InvalidBackendId, InvalidBackendId, InvalidBackendId, InvalidBackendId,
                                              InvalidBackendId};
    // Unbinds every pixel-shader texture slot so that no texture stays bound into the next buffer.
    m_Context.Commands().SetPSTextures(0, PixelTextureSlots, none);
    const RendererCaps& caps = m_Library->Caps();
    StateHandler& state = m_Context.State();
    // With a resolve pending on a backend that unbinds on target change and defers resolves, the
    // cached bound state is invalidated before the resolve runs.
    if (caps.UnbindsTexturesOnTargetChange && caps.DefersMultisampleResolve && m_Context.ResolvePending())
        state.InvalidateBoundState();
    if (m_Context.DeferredResolve() && m_Context.ResolvePending())
        m_Context.PerformDeferredResolve();
    // The tracked texture states are moved into the command list; the state handler's copy is left
    // moved-from.
    if (caps.TracksResourceStates)
        m_Context.Commands().LastStates() = std::move(state.TextureStates());
}

} // namespace mirzel
