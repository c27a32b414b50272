/*
 * Records glyph drawing into a backend command context, hands it over on the render thread, and
 * queues glyph images for upload into atlas textures. The rendering-data mutex guards the frame
 * counters, the context and the constant ring, the upload mutex guards the upload lists, and the
 * library mutex guards the library's resource buffer. The hand-over and image submission take the
 * rendering-data or upload mutex before the library mutex. At each hand-over, the context's
 * resource commands run, the buffer set and constant pages are handed over, a fresh context is
 * bound, and queued images become texture updates.
 */
#include "text/GlyphDrawer.h"

#include "backend/BackendCommandContext.h"
#include "backend/PipelineShaders.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "resources/LibraryPipelines.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/ResourceCommandPayloads.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawerLibrary.h"
#include "text/GlyphTracing.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/LockingSwitch.h"
#include "threading/RenderThread.h"

#include <new>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// BeginFrame sizes the depth-stencil request from the texture of this atlas kind.
constexpr uint32_t GpuSdfAtlasKind = 4;
// The library's clear-quad pipeline entry.

BackendCommandContext* AllocateContext()
{
    // The context is placement-constructed in 16-aligned library memory, and FreeContext must
    // release it so that the destructor and the alignment are paired.
    void* memory = LibraryAllocate(sizeof(BackendCommandContext), 16);
    return memory ? new (memory) BackendCommandContext() : nullptr;
}

void FreeContext(BackendCommandContext* context)
{
    if (!context)
        return;
    context->~BackendCommandContext();
    LibraryFree(context, 16);
}

} // namespace

void GlyphOutlineData::Clear()
{
    Segments.Clear();
    Outlines.Clear();
    Records.Clear();
    Params.Clear();
}

void GlyphOutlineData::FreeBuffers()
{
    Segments = {};
    Outlines = {};
    Records = {};
    Params = {};
}

GlyphDrawer::GlyphDrawer(GlyphDrawerLibrary* library, GlyphBufferManager* buffers)
    : m_Library(library)
    , m_Buffers(buffers)
{
    // The context and the constant ring are made when a back end is
    // attached; a library that never draws glyphs on the GPU makes no
    // constant buffers for them.
    if (library)
        m_ClearGeometry.ClearPipeline = library->Pipelines().Table().Get(ClearQuadPipeline);
    // The clear geometry calls back into this drawer, which it finds through User.
    m_ClearGeometry.AppendDraw = &GlyphDrawer::AppendClearDraw;
    m_ClearGeometry.User = this;
}

GlyphDrawer::~GlyphDrawer()
{
    FreeGlyphGeometryEntries();
    m_GeometryEntries = {};
    for (GlyphImageUploadList* list : m_Uploads)
        LibraryDelete(list);
    m_Uploads = {};
    m_Queue.FreeBuffers();
    FreeContext(m_Context);
    if (m_Constants)
        LibraryDelete(m_Constants);
}

void GlyphDrawer::BindContext(BackendCommandContext& context)
{
    // This needs m_Library. Each new context must be bound, because the clear geometry points at
    // that context's own resource buffer.
    const RendererCaps& caps = m_Library->Caps();
    context.TakeCaps(caps);
    context.SetLibrary(&m_Library->Pipelines());
    context.SetDynamicBuffers(m_Constants);
    m_ClearGeometry.Geometry = m_Buffers ? &m_Buffers->Sets() : nullptr;
    m_ClearGeometry.Resources = &context.Resources();
    UseClearGeometry(context, &m_ClearGeometry);
}

BackendCommandContext* GlyphDrawer::NewContext()
{
    BackendCommandContext* context = AllocateContext();
    // Returns null after logging when allocation fails, and without a library the context is left
    // unbound.
    if (!context)
        LibraryLogger::LogAllocationFailure();
    else if (m_Library)
        BindContext(*context);
    return context;
}

void GlyphDrawer::InitializeStateHandler()
{
    if (m_Initialized)
        return;
    // Parts that already exist are kept, so after a failed call the next one only allocates what
    // is missing. m_Initialized stays 0 until all three exist.
    if (m_Library && !m_Context)
        m_Context = AllocateContext();
    if (m_Library && !m_Constants)
        m_Constants = LibraryNew<DynamicBuffers>(m_Library->BackendIds(), InvalidBackendId);
    if (!m_Context || !m_Library || !m_Constants) {
        LibraryLogger::LogAssert("State handler is not valid!");
        return;
    }
    m_ResolveCapability = m_Library->Caps().DefersMultisampleResolve;
    BindContext(*m_Context);
    m_Initialized = 1;
}

void GlyphDrawer::StartConstantRing()
{
    // Runs at most once per frame, because only the hand-over and DestroyResources clear the flag.
    if (m_RingStarted || !m_Constants || !m_Library)
        return;
    ConditionalMutexLock lock(m_Library->LibraryMutex(), LibraryLockingSwitch());
    if (!m_Constants->AdvanceFrame(RingSettingsFromCaps(m_Library->Caps()), m_Library->ResourceBuffer()))
        LibraryLogger::LogAllocationFailure();
    // The flag is set even when AdvanceFrame fails, so no retry happens before the next hand-over.
    m_RingStarted = true;
}

void GlyphDrawer::BeginFrame()
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    ++m_FrameCounter;
    ++m_FramesInPreparation;
    if (m_Library) {
        const TextureDesc desc = m_Library->AtlasTextureDesc(GpuSdfAtlasKind);
        // The request is reset each frame and takes only the width, height and sample count of the
        // atlas texture, so it follows atlas resizes.
        m_DepthStencilRequest = DepthStencilDesc{};
        m_DepthStencilRequest.Width = desc.Width;
        m_DepthStencilRequest.Height = desc.Height;
        m_DepthStencilRequest.SampleCount = desc.SampleCount;
    }
}

uint64_t GlyphDrawer::FrameCounter()
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    return m_FrameCounter;
}

void GlyphDrawer::EndFrame()
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    // Saturates at zero, so an unmatched EndFrame cannot wrap the count.
    if (m_FramesInPreparation > 0)
        --m_FramesInPreparation;
}

uint32_t GlyphDrawer::FramesInPreparation()
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    return m_FramesInPreparation;
}

TextureRegion GlyphDrawer::ComputeUploadRegion(float u, float v, float width, float height, uint32_t atlasWidth,
                                               uint32_t atlasHeight)
{
    const float w = float(atlasWidth);
    const float h = float(atlasHeight);
    TextureRegion region{};
    // The inputs are fractions of the atlas. For a 1024x512 atlas with u 0.25, v 0.5, width 0.01
    // and height 0.02: Top is 256 and Left is 256, the width of 10 rounds up to 12 so Right is
    // 268, and Bottom is int(10.24 + 256) = 266.
    region.Top = uint32_t(int32_t(h * v));
    region.Left = uint32_t(int32_t(w * u));
    region.Right = region.Left + (uint32_t(int32_t(w * width) + 3) & ~3u);
    region.Bottom = uint32_t(int32_t(h * height + float(region.Top)));
    return region;
}

void GlyphDrawer::QueueGlyphImages(GlyphImageUpload* images, uint32_t count, uint32_t kind, uint64_t owner)
{
    if (!images || count == 0 || !m_Library)
        return;
    // The atlas size is read before the upload mutex is taken.
    const TextureDesc desc = m_Library->AtlasTextureDesc(kind);
    ConditionalMutexLock lock(m_UploadMutex, LibraryLockingSwitch());
    for (uint32_t i = 0; i < count; ++i) {
        GlyphImageUpload& image = images[i];
        GlyphImageUploadList* list = nullptr;
        for (GlyphImageUploadList* candidate : m_Uploads) {
            // An image joins a list only for the same texture and owner, and only while nothing in
            // that list has been submitted. Once part of a list has become commands, later images
            // start a new list.
            if (candidate->TextureId == image.Record.Target.ColorId && candidate->Owner == owner &&
                candidate->Submitted == 0) {
                list = candidate;
                break;
            }
        }
        if (!list) {
            list = LibraryNew<GlyphImageUploadList>();
            // On this failure, as on the one below, the images from this one on keep their pixels
            // with the caller.
            if (!list || !m_Uploads.PushBack(list)) {
                LibraryDelete(list);
                LibraryLogger::LogAllocationFailure();
                return;
            }
            list->Kind = kind;
            list->TextureId = image.Record.Target.ColorId;
            list->Owner = owner;
            // Room for this image and every remaining one is reserved up front. A failure here is
            // only logged, because the per-image reserve below decides.
            const uint32_t room = count - i;
            if (!list->Regions.Reserve(room) || !list->Blocks.Reserve(room) || !list->Sizes.Reserve(room))
                LibraryLogger::LogAllocationFailure();
        }
        // All three arrays grow together, so an image is either queued whole
        // or stays with the caller.
        if (!list->Regions.Reserve(1) || !list->Blocks.Reserve(1) || !list->Sizes.Reserve(1)) {
            LibraryLogger::LogAllocationFailure();
            return;
        }
        const GlyphAtlasPlacement& place = image.Record;
        list->Regions.PushBack(
            ComputeUploadRegion(place.U, place.V, place.Width, place.Height, desc.Width, desc.Height));
        list->Blocks.PushBack(image.Pixels);
        list->Sizes.PushBack(image.ByteCount);
        // The queue now owns the pixels, and clearing the caller's pointer marks the image as
        // taken.
        image.Pixels = nullptr;
    }
}

void GlyphDrawer::ReleaseImageUploads(uint64_t owner)
{
    ConditionalMutexLock lock(m_UploadMutex, LibraryLockingSwitch());
    // Compacts in place and keeps the order. Lists for owners 1, 2 and 1, released for owner 1,
    // leave only the second, with kept = 1.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_Uploads.Size(); ++i) {
        GlyphImageUploadList* list = m_Uploads[i];
        if (list->Owner == owner)
            LibraryDelete(list);
        else
            m_Uploads[kept++] = list;
    }
    m_Uploads.Resize(kept);
}

uint32_t GlyphDrawer::UploadListCount()
{
    ConditionalMutexLock lock(m_UploadMutex, LibraryLockingSwitch());
    return m_Uploads.Size();
}

void GlyphDrawer::SubmitGlyphImagesToGPU()
{
    CheckRenderThread("mirzel::GlyphDrawer::SubmitGlyphImagesToGPU");
    const uint32_t listCount = m_Uploads.Size();
    TraceGlyphDrawerBegin(TraceSubmitGlyphImages, listCount);
    if (m_Library) {
        const bool tracked = m_Library->Caps().TracksResourceStates != 0;
        ThreadScratchArena* arena = ThreadScratchArena::Get();
        ConditionalMutexLock lock(m_Library->LibraryMutex(), LibraryLockingSwitch());
        BackendResourceBuffer& resources = m_Library->ResourceBuffer();
        for (GlyphImageUploadList* list : m_Uploads) {
            // A list is turned into commands once: nothing new is ever
            // appended to it afterwards.
            if (list->Count() == 0 || list->Submitted >= list->Count())
                continue;
            // Only images queued after the last submission become commands: a list of 5 with 3
            // submitted sends n = 2, starting at index 3.
            const uint32_t n = list->Count() - list->Submitted;
            // Both live until the resource commands of this execution ran.
            auto* update = arena ? static_cast<TextureUpdateData*>(
                                       arena->AllocateAligned(sizeof(TextureUpdateData), alignof(TextureUpdateData)))
                                 : nullptr;
            auto* blocks =
                arena ? static_cast<const void**>(arena->AllocateAligned(sizeof(void*) * n, alignof(void*))) : nullptr;
            if (!update || !blocks) {
                LibraryLogger::LogAllocationFailure();
                // This list and the ones after it keep their Submitted counts and are tried again
                // at the next submission.
                break;
            }
            // Pixel pointers are copied into the arena, while the regions are read straight from
            // the list's own array.
            for (uint32_t k = 0; k < n; ++k)
                blocks[k] = list->Blocks[list->Submitted + k];
            *update = TextureUpdateData{list->Regions.Data() + list->Submitted, blocks, n, 1, {}};
            // With tracked resource states, the texture leaves the shader-resource state for the
            // copy and returns to it afterwards.
            if (tracked)
                resources.TransitionTexture(list->TextureId, TextureState::ShaderResource,
                                            TextureState::CopyDestination);
            resources.UpdateTexture(list->TextureId, m_Library->AtlasTextureDesc(list->Kind), update);
            if (tracked)
                resources.TransitionTexture(list->TextureId, TextureState::CopyDestination,
                                            TextureState::ShaderResource);
            list->Submitted += n;
        }
    }
    TraceGlyphDrawerEnd(TraceSubmitGlyphImages, listCount);
}

void GlyphDrawer::FreeGlyphGeometryEntries()
{
    for (PendingRegionClear* entry : m_GeometryEntries)
        LibraryDelete(entry);
    m_GeometryEntries.Clear();
}

void GlyphDrawer::ExecuteContextResources()
{
    BackendResourceBuffer& resources = m_Context->Resources();
    TraceGlyphDrawerBegin(TraceGlyphResourceCommands, resources.View().PayloadLength);
    RendererBackend* backend = m_Library ? m_Library->GetBackend() : nullptr;
    // Phase 3 runs these commands directly on the backend. Without a backend, or with no commands,
    // they are only dropped.
    if (backend && resources.CommandCount() > 0) {
        constexpr uint32_t GlyphResourcePhase = 3;
        const BackendBufferView view = resources.View();
        backend->ExecuteResourceCommands(&view, 1, GlyphResourcePhase);
    }
    const uint32_t length = resources.View().PayloadLength;
    resources.Clear();
    // Pending region clears are freed once their commands have run or been dropped.
    FreeGlyphGeometryEntries();
    TraceGlyphDrawerEnd(TraceGlyphResourceCommands, length);
}

void GlyphDrawer::SwapRenderingDataAndPrepareGPUResources(pyq::dyn_array_vector<ConstantPage, LibraryMemory>& constants,
                                                          BackendCommandContext** slot,
                                                          BackendResourceBuffer& resources)
{
    CheckRenderThread("mirzel::GlyphDrawer::SwapRenderingDataAndPrepareGPUResources");
    TraceGlyphDrawerBegin(TraceGlyphHandOver, TraceNoPayload);
    {
        ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
        // A context with draws or clears resolves pending multisample targets first, and a context
        // with only resource commands is still handed over.
        bool recorded = m_Context && (m_Context->Commands().DrawCount() > 0 || m_Context->Commands().ClearCount() > 0);
        if (recorded)
            m_Context->State().PerformPendingResolve();
        else
            recorded = m_Context && m_Context->Resources().CommandCount() > 0;
        if (recorded) {
            ExecuteContextResources();
            CopyResourceDataToGPU();
            // The buffer set is retired here, so that ReleaseUsedBuffers can destroy it after this
            // frame executes.
            if (m_Buffers)
                m_Buffers->UnmapFrameBuffers();

            pyq::dyn_array_vector<ConstantPage, LibraryMemory> pages;
            if (m_Constants) {
                // Pages with data move into a new vector, and a page that cannot be stored is
                // returned at once rather than lost.
                if (!pages.Reserve(m_Constants->PagesWithData()))
                    LibraryLogger::LogAllocationFailure();
                m_Constants->HandOverPages([&](const ConstantPage& page) {
                    if (!pages.PushBack(page))
                        ReturnConstantCopy(nullptr, page.Data);
                });
            }
            // The pages already in the caller's vector are returned before it takes this frame's
            // pages.
            for (const ConstantPage& page : constants)
                ReturnConstantCopy(nullptr, page.Data);
            constants = std::move(pages);

            if (m_Constants && m_RingStarted) {
                // The ring's frame ends into the caller's resource buffer, and the ring restarts
                // for the next frame.
                m_Constants->EndFrame(resources);
                m_RingStarted = false;
                StartConstantRing();
            }

            if (slot) {
                // The slot's earlier context is destroyed and the slot takes this one. Without a
                // slot, the context is freed here.
                DestroyHandedOverContext(*slot);
                *slot = m_Context;
            } else {
                FreeContext(m_Context);
            }
            // When this fails, m_Context is null and later hand-overs find nothing recorded.
            m_Context = NewContext();
        }
    }
    {
        ConditionalMutexLock lock(m_UploadMutex, LibraryLockingSwitch());
        // Image uploads are submitted even when no drawing was recorded.
        SubmitGlyphImagesToGPU();
    }
    {
        ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
        m_LastSdfTarget = InitialRenderTargetDesc();
    }
    TraceGlyphDrawerEnd(TraceGlyphHandOver, TraceNoPayload);
}

void GlyphDrawer::DestroyHandedOverContext(BackendCommandContext* context)
{
    FreeContext(context);
}

void GlyphDrawer::DestroyResources(BackendResourceBuffer* resources)
{
    CheckRenderThread("mirzel::GlyphDrawer::DestroyResources");
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    // Resource commands still held by the current context run before the constant buffers are
    // destroyed.
    if (m_Context)
        ExecuteContextResources();
    FreeGlyphGeometryEntries();
    if (m_Constants && resources)
        m_Constants->DestroyResources(*resources);
    m_RingStarted = false;
    // The scratch depth-stencil texture goes with the other GPU resources;
    // the next batch must acquire a new one.
    m_DepthStencil = ScratchDepthEntry{{}, InvalidBackendId, 0};
    m_LastSdfTarget = InitialRenderTargetDesc();
    // Cleared so that InitializeStateHandler binds again, reusing the context and constants this
    // method kept.
    m_Initialized = 0;
}

} // namespace mirzel
