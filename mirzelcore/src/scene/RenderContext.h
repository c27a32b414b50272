#pragma once

#include "backend/BackendCommandContext.h"
#include "backend/DrawCallRecord.h"
#include "backend/PendingClearTargets.h"
#include "batching/LayerIdIndex.h"
#include "batching/LayerRecord.h"
#include "containers/UnorderedMap.h"
#include "dispatch/ClipMasks.h"
#include "dispatch/LayerExecutionChecks.h"
#include "dispatch/PremultipliedImages.h"
#include "geometry/ClearPasses.h"
#include "memory/MemorySources.h"
#include "prepass/TextPrepass.h"
#include "resources/PathAtlasFrame.h"
#include "scene/InternalLayerBuilder.h"
#include "tessellation/PathPatches.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/InlineVector.h>

#include <cstdint>

namespace mirzel {

class SceneLibrary;
class SceneImpl;
class GlyphDrawer;
class CommandBufferImpl;
class BackendBufferPool;
class FrameOutputPool;
struct FrameDrawLists;
struct DrawImageCommand;
struct DrawCommandBufferCommand;
struct NestedBuffer;
struct PrepassSublayer;

// The pre-pass's counts of the frame's output records, summed over the
// layers; sizes the FrameDrawLists.
struct FrameDrawCounts {
    uint64_t Counts[13] = {};
};

// The working state of one scene frame while ProcessBuffers turns recorded
// command buffers into backend commands. One context serves a whole call: it
// is obtained from the library's pool for the first top-level buffer, reset
// before each further one and released at the end. What a top-level buffer
// produces is moved out before the next one starts, so no output is carried
// over. Used by one thread at a time.
class RenderContext {
public:
    RenderContext(uint64_t payloadCapacity, uint32_t headerCapacity, uint64_t frameId);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    BackendCommandContext& Context() { return m_Context; }
    const BackendCommandContext& Context() const { return m_Context; }

    // Fresh buffers of these capacities and empty lists for the next
    // top-level buffer of the call. Draw lists and stream storage that
    // `outputs` kept from released frames serve when it has any.
    void ResetForNextBuffer(uint64_t payloadCapacity, uint32_t headerCapacity, uint64_t frameId,
                            FrameOutputPool* outputs = nullptr);
    // After the last buffer: back to the owning pool, or destroyed when the
    // context was made over the pool's budget.
    void Release();

    // The output of the buffer just processed, moved out (commands and
    // resources into `lists`); the context keeps empty buffers.
    FrameDrawLists* TakeDrawLists();
    // The lists the buffer being processed fills; null when memory ran out.
    FrameDrawLists* DrawLists() { return m_FrameDrawLists; }

    // The frame pipeline of one top-level buffer (FramePipeline.cpp):
    // `buffers` is the buffer and its nested buffers, deepest first.
    void ProcessFrame(SceneLibrary& library, SceneImpl& scene, GlyphDrawer* glyphs, CommandBufferImpl* const* buffers,
                      uint32_t count);
    // Pre-pass of every layer, then the clipping of layers by their parents.
    void PrepareLayers(FrameDrawCounts& counts, uint32_t layerCount);
    // The pre-pass of one layer (LayerPrepass.cpp): its batch items, bounds
    // and counts. `sublayers` are the frame's layers as DrawSublayer
    // commands find them.
    void PrepassCommands(LayerRecord& layer, FrameDrawCounts& counts, const PrepassSublayer* sublayers,
                         uint32_t sublayerCount);
    // Executes one prepared layer into the context's buffers
    // (LayerDrawing.cpp).
    class LayerDispatch;
    void ExecuteCompositeBatch(LayerRecord& layer);
    // Layers for the buffers the frame's layers draw by reference, appended
    // after them, and each layer's ranges of them (RenderContextNestedBuffers.cpp).
    void CollectNestedBufferLayers();
    // Draws the layers of one referenced buffer of `layer` in place.
    void ExecuteDrawCommandBuffer(const DrawCommandBufferCommand& command, LayerRecord& layer);
    // Bounds of a simple sublayer (images, transforms, markers) into `out`.
    void ComputeSimpleSublayerBounds(CommandBufferImpl& buffer, Rect* out);
    void AddDrawImageBounds(const DrawImageCommand& record, CommandBufferImpl& buffer, const Matrix4& matrix,
                            Rect* out);
    // Marks layers whose content repeats an earlier layer's as shared.
    void CheckDuplicateBuffers();

    PathAtlasFrame& PathAtlasOfFrame() { return m_PathAtlas; }
    LayerRecord* Layers() { return m_Layers; }
    uint32_t LayerCount() const { return m_LayerCount; }
    uint32_t InternalLayerCount() const { return m_InternalLayers.Count(); }
    // Blocks of the internal layers' synthetic commands held until the reset.
    uint64_t FrameAllocationCount() const { return m_InternalLayers.BlockCount(); }
    uint32_t PendingClearTargetCount() const { return m_PendingClearTargets.Size(); }
    // Appends a target that must be cleared at its first bind; the scratch
    // textures report new targets through the resource buffer's hook, which
    // lands here. `target` may be an entry of the list.
    bool AddPendingClearTarget(const RenderTextureDesc& target);

    SceneLibrary* Library() const { return m_Library; }
    SceneImpl* Scene() const { return m_Scene; }
    BackendBufferPool* OwnerPool() const { return m_OwnerPool; }
    void SetOwnerPool(BackendBufferPool* pool) { m_OwnerPool = pool; }
    uint8_t LinearColorTarget() const { return m_LinearColorTarget; }
    uint32_t TraceMode() const { return m_TraceMode; }
    uint8_t TransformChanged() const { return m_TransformChanged; }

private:
    // Points the resource buffer's hook and the command context's first-bind
    // list at this context; after every re-initialisation.
    void InstallNotificationHook();
    // `kept`: empty draw lists to use instead of new ones (may be null).
    void ResetLists(FrameDrawLists* kept = nullptr);
    void ForgetLayers();
    // Empties the typeface cache for the next top-level buffer.
    void ForgetTypefaces();
    // Frees what the layers' batch items hold beyond the frame scratch
    // memory; the items are gone afterwards.
    void ReleaseLayerBatches();
    void TakeLibraryTables(const SceneLibrary& library);
    // Grows `m_Layers` in the frame scratch memory; false when it cannot.
    bool ReserveLayers(uint32_t capacity);
    LayerRecord* AppendLayer();
    void PrepareLayer(LayerRecord& layer, CommandBufferImpl& buffer);
    bool SelectFrameTarget(RenderTextureDesc& target, uint32_t& resolveId, uint32_t topLevel);
    // Whether `buffer` is the buffer of the layer or of a layer that drew it
    // by reference.
    bool DrawsItself(uint32_t layerIndex, const CommandBufferImpl* buffer) const;
    // The range of the buffer's earlier layer for its inline sublayer
    // `nested`, when that layer collected one.
    bool SharedInlineRange(uint32_t layerIndex, uint32_t nestedIndex, const NestedBuffer& nested,
                           NestedRange& range) const;
    bool AllocateScratchLayers(uint32_t resolveId);
    // Scratch regions for the nested ones of `layers`.
    bool PlaceScratchLayers(LayerRecord* layers, uint32_t count);
    // Each buffer's first position in the pre-pass order, in frame scratch memory.
    using FirstPositions = UnorderedMap<const CommandBufferImpl*, uint32_t, SecondaryArenaMemory>;
    // `firsts`, when given, stands for the search of the earlier positions.
    void ClipLayerByParent(uint32_t position, const int64_t* positions, uint32_t layerCount,
                           const FirstPositions* firsts);
    void ClosePass();
    void CreateClipMaskTextures();
    // Draws the layers the frame made itself into their targets.
    void DrawInternalLayers();
    // Renders the atlas fills of one fill rule into their pages
    // (RenderContextPathAtlas.cpp).
    void PreparePathAtlas(int32_t fillRule);
    void RenderPathAtlasPage(int32_t fillRule, uint32_t page, const struct PathPatchInput* inputs, uint32_t count);
    bool DrawPathAtlasEntries(uint32_t mesh, uint32_t vertexCount, uint32_t indexCount, uint32_t vertexBuffer);

    PendingClearTargets m_PendingClearTargets;
    BackendCommandContext m_Context;
    uint8_t m_TransformChanged = 0;
    uint32_t m_GeometryRingIndex = 0;
    uint8_t m_DeferredResolve = 0;
    uint8_t m_ResendRenderTarget = 0;
    uint8_t m_LinearColorTarget = 0;
    uint32_t m_TraceMode = 2;
    uint32_t m_ScratchRequestFlags = 0;
    RegionTarget m_ClipMaskTargets[2];
    FrameDrawLists* m_FrameDrawLists = nullptr;
    // In the frame scratch memory: forgotten, never freed, at every reset.
    LayerRecord* m_Layers = nullptr;
    uint32_t m_LayerCount = 0;
    uint32_t m_LayerCapacity = 0;
    // The frame's layers by buffer id, for the sublayer draws.
    LayerIdIndex m_LayerIndex;
    // While nested layers are collected: a buffer's first layer, whose
    // ranges of its inline sublayers the buffer's later layers share.
    IdHashMap<uint32_t> m_InlineRangeOwners;
    ClearedLevelTargets m_ClearedLevelTargets;
    pyq::InlineVector<uint32_t, 8, LibraryMemory> m_ResolvedTargets;
    SceneLibrary* m_Library = nullptr;
    SceneImpl* m_Scene = nullptr;
    BackendBufferPool* m_OwnerPool = nullptr;
    PendingDraw m_PendingDraw;
    ClearGeometry m_ClearGeometry;
    // The vertex-shader type of every pipeline description, as pipeline keys
    // are built from them.
    uint32_t m_VertexShaderTypes[ShaderTypeCount] = {};
    RegionTarget m_PathAtlasTarget;
    PathAtlasFrame m_PathAtlas;
    // Kept so the atlas pages of a steady frame reuse their room.
    PathPatchList m_AtlasPatches;
    InternalLayerBuilder m_InternalLayers;
    // Recorded types reported as not supported during this processing call.
    uint64_t m_ReportedTypes = 0;
    PremultipliedImageCache m_PremultipliedImages;
    uint8_t m_ReferencesBuffers = 0;
    // The frame's glyph images go out under it.
    uint64_t m_FrameId = 0;
    // Typefaces the frame's text found, by id; emptied with the lists.
    TypefaceCache m_Typefaces;
};

// Pool element functions (see ObjectPool). A context's size is what its two
// command buffers hold: payload capacity plus 8 bytes a header, plus the
// buffer objects themselves.
uint64_t PooledBytes(const RenderContext& context);
void DestroyPooled(RenderContext* context);

// A context for a frame: a pooled one (re-initialised) whenever the pool
// holds one; otherwise a new one, owned by the pool when its budget has room
// for it. Null when memory runs out. `outputs` as for ResetForNextBuffer.
RenderContext* ObtainRenderContext(BackendBufferPool* pool, uint64_t payloadCapacity, uint32_t headerCapacity,
                                   uint64_t frameId, FrameOutputPool* outputs = nullptr);

} // namespace mirzel
