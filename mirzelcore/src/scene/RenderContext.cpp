/*
 * Holds one command buffer's state while a frame is recorded. This covers the backend command
 * context, the frame's layer records in thread scratch memory, its internal layers and the targets
 * still waiting for a clear. ObtainRenderContext either builds a new context or reuses a pooled
 * one through ResetForNextBuffer. Both paths initialise the command context, install the resource
 * buffer's notification hook and reset the per-frame lists, in that order. TakeDrawLists moves the
 * recorded command and resource buffers out. Release resets the context and hands it back to its
 * owner pool, or deletes it when it has none.
 */
#include "scene/RenderContext.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "scene/BackendBufferPool.h"
#include "scene/FrameDrawLists.h"
#include "scene/FrameOutputPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mirzel {

namespace {

// Single-sampled, with every backend id invalid; the clip mask targets and the path atlas are
// reset to this.
RegionTarget EmptyRegionTarget()
{
    RegionTarget target;
    target.Target.Texture.SampleCount = 1;
    target.Target.ColorId = InvalidBackendId;
    target.Target.DepthStencilId = InvalidBackendId;
    target.Target.ResolveId = InvalidBackendId;
    return target;
}

// A header capacity of 0 means the buffer's small default. With `kept`
// lists, their streams' storage becomes the context's.
void InitContext(BackendCommandContext& context, uint64_t payloadCapacity, uint32_t headerCapacity, uint64_t frameId,
                 FrameDrawLists* kept = nullptr)
{
    // A header capacity of 0 also overrides the payload capacity: both come from the class
    // defaults, whatever payload was passed.
    if (headerCapacity == 0) {
        payloadCapacity = BackendCommandContext::CommandPayloadCapacity;
        headerCapacity = BackendCommandContext::CommandHeaderCapacity;
    }
    // Only the low 32 bits of the frame id reach the command context.
    if (kept)
        context.Init(payloadCapacity, headerCapacity, uint32_t(frameId), kept->Commands, kept->Resources);
    else
        context.Init(payloadCapacity, headerCapacity, uint32_t(frameId));
}

} // namespace

// The same empty target defaults as a region target; AppendLayer builds each record from this.
LayerRecord MakeLayerRecord()
{
    LayerRecord layer;
    layer.Target.Texture.SampleCount = 1;
    layer.Target.ColorId = InvalidBackendId;
    layer.Target.DepthStencilId = InvalidBackendId;
    layer.Target.ResolveId = InvalidBackendId;
    return layer;
}

// Init comes first so the hook goes onto the initialised resource buffer; the frame lists are
// reset last.
RenderContext::RenderContext(uint64_t payloadCapacity, uint32_t headerCapacity, uint64_t frameId)
{
    InitContext(m_Context, payloadCapacity, headerCapacity, frameId);
    InstallNotificationHook();
    m_FrameId = frameId;
    ResetLists();
}

void RenderContext::InstallNotificationHook()
{
    // Every target the resource buffer reports is appended through AddPendingClearTarget. The
    // command context reads that same list through the pointer set below.
    BackendResourceBuffer::NotificationHook hook;
    hook.Owner = this;
    hook.Append = [](void* owner, const RenderTextureDesc& target) {
        return static_cast<RenderContext*>(owner)->AddPendingClearTarget(target);
    };
    m_Context.Resources().SetNotificationHook(hook);
    m_Context.SetPendingClearTargets(&m_PendingClearTargets);
}

RenderContext::~RenderContext()
{
    LibraryDelete(m_FrameDrawLists);
}

void RenderContext::ResetLists(FrameDrawLists* kept)
{
    // The draw lists held so far are deleted and replaced by `kept` or a fresh allocation. If that
    // allocation fails, it is logged and the pointer stays null.
    m_TraceMode = 2;
    m_ScratchRequestFlags = 0;
    m_TransformChanged = 0;
    m_ResendRenderTarget = 0;
    m_ClipMaskTargets[0] = EmptyRegionTarget();
    m_ClipMaskTargets[1] = EmptyRegionTarget();
    m_PathAtlasTarget = EmptyRegionTarget();
    m_PathAtlas.Clear();
    m_ClearedLevelTargets.Clear();
    m_ResolvedTargets.Clear();
    m_PremultipliedImages.Clear();
    ForgetLayers();
    m_InternalLayers.Reset();
    m_PendingDraw = PendingDraw{};
    m_ReportedTypes = 0;
    m_ReferencesBuffers = 0;
    ForgetTypefaces();
    LibraryDelete(m_FrameDrawLists);
    m_FrameDrawLists = kept ? kept : LibraryNew<FrameDrawLists>();
    if (!m_FrameDrawLists)
        Logging::LibraryLogger::LogAllocationFailure();
}

void RenderContext::ForgetTypefaces()
{
    // An entry without a typeface counts as missing: emptied entries keep
    // their nodes, so steady frames find their typefaces again without
    // allocating; ids come and go, so past a few the map is freed instead.
    constexpr size_t KeptTypefaceEntries = 64;
    // More than 64 entries frees the whole map. Otherwise only the values are nulled, keeping the
    // nodes for the next frame.
    if (m_Typefaces.Size() > KeptTypefaceEntries) {
        m_Typefaces.Clear();
        return;
    }
    for (auto& node : m_Typefaces)
        node.Value = nullptr;
}

void RenderContext::ForgetLayers()
{
    // The records live in the frame scratch memory, which the frame's result
    // owns by now: forget them, never free them.
    m_Layers = nullptr;
    m_LayerCount = 0;
    m_LayerCapacity = 0;
}

// The output pool's kept lists lend their stream storage to the new context. The reported types
// survive the reset, because ResetLists zeroes them.
void RenderContext::ResetForNextBuffer(uint64_t payloadCapacity, uint32_t headerCapacity, uint64_t frameId,
                                       FrameOutputPool* outputs)
{
    FrameDrawLists* const kept = outputs ? outputs->TakeDrawLists() : nullptr;
    InitContext(m_Context, payloadCapacity, headerCapacity, frameId, kept);
    InstallNotificationHook();
    m_FrameId = frameId;
    const uint64_t reportedTypes = m_ReportedTypes;
    ResetLists(kept);
    // Types are reported once per processing call, not once per buffer.
    m_ReportedTypes = reportedTypes;
}

// Unlike ResetLists, this clears the pending clear targets and deallocates the premultiplied
// images. After the last step the context may be pooled or destroyed, so nothing may touch `this`
// once it returns.
void RenderContext::Release()
{
    m_Context.Init(0, 0, InvalidBackendId);
    m_GeometryRingIndex = 0;
    m_DeferredResolve = 0;
    m_TraceMode = 2;
    LibraryDelete(m_FrameDrawLists);
    m_FrameDrawLists = nullptr;
    // The scratch textures report a target once per processing, and its
    // next buffer may be the one that binds it: the list lives as long as
    // the processing. Its storage stays for the next one.
    m_PendingClearTargets.Clear();
    m_ClearedLevelTargets.Clear();
    m_ResolvedTargets.Clear();
    m_PremultipliedImages.Deallocate();
    ForgetLayers();
    m_InternalLayers.Reset();
    m_Library = nullptr;
    m_Scene = nullptr;
    m_ReportedTypes = 0;
    m_ClearGeometry = ClearGeometry{};
    m_Context.SetClearGeometry(nullptr, nullptr);
    if (m_OwnerPool)
        m_OwnerPool->Release(this);
    else
        DestroyPooled(this);
}

// Hands over the current lists, or a new set, with the command and resource buffers moved out of
// the context. If allocation fails, it returns null and the buffers stay in place.
FrameDrawLists* RenderContext::TakeDrawLists()
{
    FrameDrawLists* lists = m_FrameDrawLists;
    if (!lists)
        lists = LibraryNew<FrameDrawLists>();
    m_FrameDrawLists = nullptr;
    if (!lists)
        return nullptr;
    lists->Commands = std::move(m_Context.Commands());
    lists->Resources = std::move(m_Context.Resources());
    return lists;
}

// True when the target was stored; otherwise the negation of what the allocation-failure log
// returns.
bool RenderContext::AddPendingClearTarget(const RenderTextureDesc& target)
{
    if (m_PendingClearTargets.PushBack(target))
        return true;
    return !Logging::LibraryLogger::LogAllocationFailure();
}

// Grows only. Records are copied bytewise into a new block from the secondary scratch arena, and
// the old block is left to the arena.
bool RenderContext::ReserveLayers(uint32_t capacity)
{
    if (capacity <= m_LayerCapacity)
        return true;
    auto* grown = static_cast<LayerRecord*>(
        ThreadScratchArena::AllocateSecondary(uint64_t(capacity) * sizeof(LayerRecord), alignof(LayerRecord)));
    if (!grown)
        return false;
    if (m_LayerCount)
        std::memcpy(static_cast<void*>(grown), m_Layers, m_LayerCount * sizeof(LayerRecord));
    m_Layers = grown;
    m_LayerCapacity = capacity;
    return true;
}

LayerRecord* RenderContext::AppendLayer()
{
    // The capacity grows by half, rounded up, and by at least one: 0 to 1, 1 to 2, 4 to 6, 5 to 8.
    if (m_LayerCount == m_LayerCapacity &&
        !ReserveLayers(std::max(uint32_t(std::ceil(m_LayerCapacity * 1.5)), m_LayerCapacity + 1)))
        return nullptr;
    // The pointer stays valid only until the next growth moves the records.
    LayerRecord* layer = new (&m_Layers[m_LayerCount++]) LayerRecord(MakeLayerRecord());
    return layer;
}

uint64_t PooledBytes(const RenderContext& context)
{
    const BackendBuffer& commands = context.Context().Commands();
    const BackendResourceBuffer& resources = context.Context().Resources();
    // Each buffer counts its payload bytes, 8 bytes per header and the object itself. A payload of
    // 4096 with 64 headers adds 4608 bytes plus the object.
    return (commands.PayloadCapacity() + 8ull * commands.HeaderCapacity() + sizeof(BackendBuffer)) +
           (resources.PayloadCapacity() + 8ull * resources.HeaderCapacity() + sizeof(BackendResourceBuffer));
}

void DestroyPooled(RenderContext* context)
{
    LibraryDelete(context);
}

RenderContext* ObtainRenderContext(BackendBufferPool* pool, uint64_t payloadCapacity, uint32_t headerCapacity,
                                   uint64_t frameId, FrameOutputPool* outputs)
{
    // A reused context is reset in place and bound to the pool. A new one joins the pool only when
    // the lookup reports it poolable.
    if (pool) {
        const auto lookup = pool->Obtain(payloadCapacity);
        if (lookup.Reused) {
            lookup.Reused->ResetForNextBuffer(payloadCapacity, headerCapacity, frameId, outputs);
            lookup.Reused->SetOwnerPool(pool);
            return lookup.Reused;
        }
        RenderContext* context = LibraryNew<RenderContext>(payloadCapacity, headerCapacity, frameId);
        if (context)
            context->SetOwnerPool(lookup.Poolable ? pool : nullptr);
        return context;
    }
    return LibraryNew<RenderContext>(payloadCapacity, headerCapacity, frameId);
}

} // namespace mirzel
