#pragma once

#include "backend/DrawCallRecord.h"
#include "backend/DrawState.h"
#include "geometry/ClearPasses.h"
#include "geometry/GeometryItems.h"
#include "geometry/ScissorClears.h"
#include "memory/MemorySources.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchTextureManager.h"
#include "text/AtlasTextureWriter.h"
#include "text/GlyphOutline.h"
#include "text/GlyphRecord.h"
#include "text/GlyphUploads.h"
#include "text/SdfOutlineGeometry.h"

#include <mirzel/RendererCaps.h>
#include <mirzel/TextureDesc.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class GlyphDrawerLibrary;
class GlyphBufferManager;
class BackendResourceBuffer;
class BackendCommandContext;
class GlyphDrawer;
struct GlyphRun;
struct GlyphRunRequest;

// The runs the run builder hands its caller, in the caller's scope memory.
using GlyphRunPointers = pyq::dyn_array_vector<GlyphRun*, ScopeArenaMemory>;

// The drawer's own geometry kind: the inversion quad of a distance-field
// batch (the scene's kind 23 is another).
inline constexpr uint8_t GK_SdfInversionQuad = 23;

// Shader codes of the packed draw word of the distance-field passes.
inline constexpr uint32_t SdfLinesShaderCode = 20;
inline constexpr uint32_t SdfStencilShaderCode = 21;
inline constexpr uint32_t SdfFillShaderCode = 0;

// One queued draw of the drawer: which outlines it draws, its packed draw
// word and, for clear quads, their depth and colour (k0..k3).
struct SdfDrawParams {
    uint32_t FirstOutline = 0;
    uint32_t DrawWord = 0;
    uint8_t Unused[16] = {};
    float Depth = 0.0f;
    float Color[4] = {};
};
static_assert(sizeof(SdfDrawParams) == 44);

// A queued outline: its segments in the queue's segment list, where it goes
// in the atlas (min x, min y, max x, max y in texels) and how its points map
// there (scale * p + offset).
struct QueuedSdfOutline {
    uint32_t FirstSegment = 0;
    uint32_t SegmentCount = 0;
    float Rect[4] = {};
    float Spread = 0.0f;
    float Offset[2] = {};
    float Scale = 0.0f;
};

// A queued draw: its geometry kind and its page ranges in the queue's list
// (a DrawCallRecord keeps extra ranges in the recording thread's scope).
struct QueuedSdfDraw {
    uint8_t Kind = 0;
    uint32_t FirstRange = 0;
    uint32_t RangeCount = 0;
};

// The GPU distance-field work awaiting its geometry until the hand-over.
struct GlyphOutlineData {
    pyq::dyn_array_vector<OutlineSegment, LibraryMemory> Segments;
    pyq::dyn_array_vector<QueuedSdfOutline, LibraryMemory> Outlines;
    pyq::dyn_array_vector<QueuedSdfDraw, LibraryMemory> Records;
    pyq::dyn_array_vector<SdfDrawParams, LibraryMemory> Params; // parallel to Records
    pyq::dyn_array_vector<PageRange, LibraryMemory> Ranges;

    // Appends the record's kind and ranges with its params; false (nothing
    // appended) when memory runs out.
    bool Append(const DrawCallRecord& record, const SdfDrawParams& params);

    void Clear();
    void FreeBuffers();
};

// The library-wide owner of the GPU side of glyph production: distance-field
// passes recorded into its own command context (geometry written at the
// hand-over) and glyph images queued per atlas texture and owner for upload.
// Once per executed frame the render thread takes its work with
// SwapRenderingDataAndPrepareGPUResources. Lock order: upload mutex, then
// the library mutex; the rendering-data mutex is never held with the upload
// mutex.
class GlyphDrawer final : public GlyphImageSink, public AtlasTextureWriter {
public:
    GlyphDrawer(GlyphDrawerLibrary* library, GlyphBufferManager* buffers);
    ~GlyphDrawer() override;
    GlyphDrawer(const GlyphDrawer&) = delete;
    GlyphDrawer& operator=(const GlyphDrawer&) = delete;

    // At attachment and at the start of every distance-field batch; does its
    // work once until DestroyResources.
    void InitializeStateHandler();
    bool Initialized() const { return m_Initialized != 0; }
    uint8_t ResolveCapability() const { return m_ResolveCapability; }

    // Pre-pass: loads the request's glyphs (placing and queueing what is
    // missing, images going out under `owner`), splits them into runs one
    // draw renders (colour class, atlas texture, MaxGlyphsPerRun), places
    // them and appends a pointer to each run to `out`. Runs live in frame
    // memory, their glyph records in the calling thread's scope arena: what
    // execution reads of them is kept by filing the run (FileGlyphQuads)
    // before that scratch is given back.
    static void RasterizeMissingGlyphs(uint64_t owner, GlyphRunPointers& out, const GlyphRunRequest& request);

    // Once per scene frame before text is prepared: the frame counter and the
    // size of the scratch depth-stencil texture (that of the GPU atlas).
    void BeginFrame();
    uint64_t FrameCounter();
    // Scene frames whose text is being prepared at once.
    void EndFrame();
    uint32_t FramesInPreparation();

    // Moves each image's pixels into the upload list of its texture and
    // owner (a list already submitted is never appended to).
    void QueueGlyphImages(GlyphImageUpload* images, uint32_t count, uint32_t kind, uint64_t owner) override;
    // Removes (and frees) the upload lists of `owner`, once its frame executed.
    void ReleaseImageUploads(uint64_t owner);
    // Render thread: turns queued images into texture updates in the
    // library's resource buffer.
    void SubmitGlyphImagesToGPU();

    // Render thread, once per executed frame: writes the pending geometry,
    // hands the recorded context over through `slot` (untouched when nothing
    // was recorded; a context it held is destroyed) and the constant pages
    // with data through `constants` (the caller returns their copies with
    // ReturnConstantCopy), writes destructions into `resources`, and submits
    // the queued images.
    void SwapRenderingDataAndPrepareGPUResources(pyq::dyn_array_vector<ConstantPage, LibraryMemory>& constants,
                                                 BackendCommandContext** slot, BackendResourceBuffer& resources);
    // Destroys a context handed over by the call above.
    static void DestroyHandedOverContext(BackendCommandContext* context);

    // Render thread: drops the drawer's GPU resources into `resources`.
    void DestroyResources(BackendResourceBuffer* resources);

    // Records the three distance-field passes of `outlines`, all bound for
    // the atlas texture `target`.
    void GenerateSdfOnGpu(const RenderTargetDesc& target, const SdfGlyphOutline* outlines, uint32_t count) override;
    // Render thread: writes the queued geometry into the glyph buffers and
    // empties the queue.
    void CopyResourceDataToGPU();

    // Atlas textures, written into the drawer's context under its
    // rendering-data mutex: creation (cleared to transparent black first when
    // asked) and the clear of a rectangle (x, y, width, height in texels).
    void CreateAtlasTexture(uint32_t textureId, const TextureDesc& desc, bool clear) override;
    void ClearAtlasRect(const RenderTargetDesc& target, const float rect[4]) override;

    // For checks.
    uint32_t UploadListCount();
    const GlyphOutlineData& Queue() const { return m_Queue; }
    const RenderTargetDesc& LastSdfTarget() const { return m_LastSdfTarget; }
    uint32_t DepthStencilId() const { return m_DepthStencil.Id; }
    BackendCommandContext* CurrentContext() const { return m_Context; }
    GlyphBufferManager* Buffers() const { return m_Buffers; }
    DynamicBuffers* Constants() const { return m_Constants; }

    // Where one glyph image is written: rows [top, bottom), columns
    // [left, right) with its width rounded up to a multiple of 4.
    static TextureRegion ComputeUploadRegion(float u, float v, float width, float height, uint32_t atlasWidth,
                                             uint32_t atlasHeight);

private:
    BackendCommandContext* NewContext();
    // The constant ring's first frame, at the first batch that needs it.
    void StartConstantRing();
    void BindContext(BackendCommandContext& context);
    void FreeGlyphGeometryEntries();
    void ExecuteContextResources();
    void RecordSdfBatch(const RenderTargetDesc& target, const SdfGlyphOutline* outlines, uint32_t count);
    bool IssueSdfPass(const char* name, uint32_t pipelineEntry, DrawCallRecord& record, uint32_t drawWord,
                      uint32_t firstOutline, uint32_t blockBuffer);
    void WriteQueuedRecord(uint32_t index, uint32_t& builtFirst);
    bool BuildOutlines(uint32_t first, uint32_t count);
    static bool AppendClearDraw(void* user, const DrawCallRecord& record, const GeometryDrawRecord& draw);

    GlyphDrawerLibrary* m_Library;
    GlyphBufferManager* m_Buffers;
    DynamicBuffers* m_Constants = nullptr;
    BackendCommandContext* m_Context = nullptr;
    GlyphOutlineData m_Queue;
    pyq::dyn_array_vector<GlyphImageUploadList*, LibraryMemory> m_Uploads;
    std::mutex m_UploadMutex;
    std::mutex m_RenderingDataMutex;
    // Region clears of atlases that cannot be drawn into: each must stay put
    // until the context's resource commands ran.
    pyq::dyn_array_vector<PendingRegionClear*, LibraryMemory> m_GeometryEntries;
    ClearGeometry m_ClearGeometry;
    // The CPU geometry of the outlines being written, kept between frames.
    pyq::dyn_array_vector<SdfOutlineGeometry, LibraryMemory> m_OutlineGeometry;
    uint32_t m_OutlineGeometryCount = 0;
    RenderTargetDesc m_LastSdfTarget = InitialRenderTargetDesc();
    DepthStencilDesc m_DepthStencilRequest{};
    ScratchDepthEntry m_DepthStencil{{}, InvalidBackendId, 0};
    uint8_t m_Initialized = 0;
    bool m_RingStarted = false;
    uint8_t m_ResolveCapability = 0;
    uint64_t m_FrameCounter = 0;
    uint32_t m_FramesInPreparation = 0;
};

} // namespace mirzel
