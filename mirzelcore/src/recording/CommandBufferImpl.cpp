/*
 * Creates, reuses and releases command buffers, and keeps the implicit opacity stack.
 * NewCommandBuffer builds a buffer in a 16-byte aligned block of the library allocator and
 * destroys it again when its stream got no memory. ObtainCommandBuffer prefers a pooled buffer,
 * which Reinitialize makes new, and lets a fresh one join the pool when the lookup says it may.
 * Release frees owned pixel blocks, empties the request lists, releases children and side lists,
 * then hands the buffer to its pool or destroys it. The constructor and Reinitialize both call
 * ResetRecordingState last, after settings, parent and depth are set.
 */
#include "recording/CommandBufferImpl.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "path/SharedPathData.h"
#include "recording/CommandBufferPool.h"
#include "recording/Shader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Shared by every buffer, so ids are distinct across threads; relaxed ordering is enough because
// the counter orders no other memory.
std::atomic<uint32_t> g_NextBufferId{ 0 };

// Matches the class's alignas(16), which plain operator new would not promise for the placement
// below.
constexpr size_t BufferAlignment = 16;

} // namespace

CommandBufferImpl::CommandBufferImpl(uint64_t initialCapacity, CommandBufferImpl* parent,
                                     const Matrix4* initialTransform, const CommandBufferSettings& settings,
                                     uint64_t savedStateReserve, int32_t targetImage)
{
    // Allocation can fail here; callers see it through IsValid, which tests the stream capacity.
    m_Stream.Initialize(initialCapacity);
    for (float& element : m_CompositionMatrix.M)
        element = 0.0f;
    for (float& element : m_SublayerMatrix.M)
        element = 0.0f;
    for (float& element : m_SublayerInverse.M)
        element = 0.0f;
    m_Settings = settings;
    m_TargetImage = targetImage;
    // Only a buffer with a target image starts in overwrite mode; AfterDraw clears the flag on a
    // draw with the clear paint kind.
    m_Overwrite = targetImage != -1 ? 1 : 0;
    m_Parent = parent;
    // Root is 0, its child 1, a grandchild 2.
    m_NestingDepth = parent ? parent->GetNestingDepth() + 1 : 0;
    m_BufferId = g_NextBufferId.fetch_add(1, std::memory_order_relaxed);
    // Without a parent the default pair of 1,1 stays.
    if (parent)
        m_ContentScalePair = parent->m_ContentScalePair;
    // Reserve only grows the list, and its argument is 32-bit: a request of 5e9 is clamped to
    // 4294967295.
    if (savedStateReserve > m_SavedStates.Capacity())
        m_SavedStates.Reserve(static_cast<uint32_t>(std::min<uint64_t>(savedStateReserve, UINT32_MAX)));
    ResetRecordingState(initialTransform);
}

CommandBufferImpl::~CommandBufferImpl()
{
    FreeOwnedPixelBlocks();
    ClearSideLists();
}

bool CommandBufferImpl::Reinitialize(uint64_t initialCapacity, CommandBufferImpl* parent,
                                     const Matrix4* initialTransform, const CommandBufferSettings& settings,
                                     uint64_t savedStateReserve, int32_t targetImage)
{
    // Re-recording starts over, so the pre-pass position is reset with the stream.
    m_Stream.Clear();
    m_PrepassAdjustedLength = 0;
    // The stream only grows; a failed Grow returns false, and ObtainCommandBuffer then destroys
    // the buffer.
    if (m_Stream.Capacity() < initialCapacity && !m_Stream.Grow(initialCapacity))
        return false;
    m_CommandCount = 0;
    m_DrawCount = 0;
    m_SimpleSublayer = 0;
    m_DuplicateCheck = 1;
    m_HasCompositionBounds = 0;
    // A released buffer is clean; anything left here is a fault of the
    // release path (or of a scene that kept requests).
    if (!m_ImageCreations.Empty() || !m_ImageCreationsWithData.Empty() || !m_ImageUpdates.Empty() ||
        !m_UserImageCreations.Empty() || !m_UserImageUpdates.Empty() || !m_DestroyedImages.Empty() ||
        !m_PixelBlocks.Empty() || !m_ImageDebugNames.Empty() || !m_Sublayers.Empty() || !m_NestedBuffers.Empty() ||
        !m_Shaders.Empty())
        LibraryLogger::LogAssert("Expected collection to be empty when reinitializing!");
    // Leftovers are forgotten, not released: whoever kept them owns them.
    m_ImageCreations.Clear();
    m_ImageCreationsWithData.Clear();
    m_ImageUpdates.Clear();
    m_UserImageCreations.Clear();
    m_UserImageUpdates.Clear();
    m_DestroyedImages.Clear();
    m_ImageDebugNames.Clear();
    m_Sublayers.Clear();
    m_NestedBuffers.Clear();
    // Owned blocks go back to the allocator rather than being forgotten like the lists above.
    FreeOwnedPixelBlocks();
    ClearSideLists();

    m_CompositionId = -1;
    m_CompositionName.Assign("");
    for (float& element : m_CompositionMatrix.M)
        element = 0.0f;
    m_CompositionBounds = Rect{};
    m_CompositionTransform = Matrix4{};
    m_CompositionTransformSet = 0;
    m_Composition2D = 0;
    m_Composition3D = 0;
    m_CompositionParts2D = Decomposed2D{};
    m_CompositionParts3D = Decomposed3D{};
    m_CompositionScale = 1.0f;
    m_ContentScale = 1.0f;
    m_Scaled = 0;
    m_SceneByte = 0;
    m_OriginRect = Rect{};
    m_ContentScalePair = parent ? parent->m_ContentScalePair : Vec2{ 1.0f, 1.0f };
    for (float& element : m_SublayerMatrix.M)
        element = 0.0f;
    for (float& element : m_SublayerInverse.M)
        element = 0.0f;
    m_TraceId = 0;

    m_Settings = settings;
    m_Parent = parent;
    m_NestingDepth = parent ? parent->GetNestingDepth() + 1 : 0;
    // A reused buffer takes a new id, just as a newly built one would.
    m_BufferId = g_NextBufferId.fetch_add(1, std::memory_order_relaxed);
    m_TargetImage = targetImage;
    m_Overwrite = targetImage != -1 ? 1 : 0;
    if (savedStateReserve > m_SavedStates.Capacity())
        m_SavedStates.Reserve(static_cast<uint32_t>(std::min<uint64_t>(savedStateReserve, UINT32_MAX)));
    // The opacity stack keeps its storage; only the depth returns to zero.
    m_ImplicitOpacity = 1.0f;
    m_OpacityDepth = 0;
    ResetRecordingState(initialTransform);
    return true;
}

void CommandBufferImpl::Release()
{
    FreeOwnedPixelBlocks();
    m_ImageCreations.Clear();
    m_ImageCreationsWithData.Clear();
    m_ImageUpdates.Clear();
    m_UserImageCreations.Clear();
    m_UserImageUpdates.Clear();
    m_DestroyedImages.Clear();
    m_ImageDebugNames.Clear();
    // Children must go before the side lists, since each child's Release runs this same path
    // recursively.
    ReleaseChildren();
    ClearSideLists();
    // Once handed to the pool the buffer belongs to it, so nothing here may touch it afterwards.
    if (m_Pool) {
        m_Pool->Release(this);
        return;
    }
    // No pool: the buffer is destroyed and its memory freed, so this object must not be used after
    // the call.
    DestroyPooled(this);
}

void CommandBufferImpl::ReleaseChildren()
{
    for (SublayerEntry& entry : m_Sublayers) {
        // Inline children are skipped here because they also sit in the nested list as owned
        // entries, which releases them once.
        if (!entry.Inline && entry.Child)
            entry.Child->Release();
    }
    m_Sublayers.Clear();
    for (NestedBuffer& nested : m_NestedBuffers) {
        if (nested.Owned && nested.Buffer)
            nested.Buffer->Release();
    }
    m_NestedBuffers.Clear();
}

void CommandBufferImpl::FreeOwnedPixelBlocks()
{
    for (PixelBlock& block : m_PixelBlocks) {
        // Borrowed blocks stay the caller's and are only dropped from the list.
        if (block.Owned)
            LibraryFree(const_cast<void*>(block.Data), 1);
    }
    m_PixelBlocks.Clear();
}

void CommandBufferImpl::ClearSideLists()
{
    // Each listed shader and path data holds one reference taken while recording, returned here
    // once per entry.
    for (Shader* shader : m_Shaders)
        shader->Release();
    m_Shaders.Clear();
    for (SharedPathData* data : m_Paths)
        data->Release();
    m_Paths.Clear();
    for (char* name : m_NameCopies)
        LibraryFree(name, 1);
    m_NameCopies.Clear();
    m_MarkerNames.Clear();
    m_TextBytes.Clear();
    m_GlyphEntries.Clear();
    m_DashValues.Clear();
    m_OwnClips.Clear();
}

void CommandBufferImpl::PushImplicitOpacity(float factor)
{
    // A slot beyond the depth is reused before the stack grows. Pushing 0.5 twice from 1: the
    // stack holds 1 and 0.5, depth 2, opacity 0.25; one pop restores 0.5.
    if (m_OpacityDepth < m_OpacityStack.Size()) {
        m_OpacityStack[m_OpacityDepth] = m_ImplicitOpacity;
    } else if (!m_OpacityStack.PushBack(m_ImplicitOpacity)) {
        LibraryLogger::LogError("Unable to push implicit opacity: out of memory!");
        return;
    }
    ++m_OpacityDepth;
    m_ImplicitOpacity *= factor;
}

void CommandBufferImpl::PopImplicitOpacity()
{
    // An unbalanced pop is logged and ignored, leaving the opacity as it is.
    if (m_OpacityDepth == 0) {
        LibraryLogger::LogAssert("Popping implicit opacity without having pushed one. Use "
                                 "CommandBufferImpl::PushImplicitOpacity first");
        return;
    }
    m_ImplicitOpacity = m_OpacityStack[--m_OpacityDepth];
}

uint64_t PooledBytes(const CommandBufferImpl& buffer)
{
    // The pool's budget counts a buffer by its stream capacity alone.
    return buffer.StreamCapacity();
}

void DestroyPooled(CommandBufferImpl* buffer)
{
    if (!buffer)
        return;
    // Built with placement new, so the destructor runs explicitly before the block goes back to
    // the allocator.
    buffer->~CommandBufferImpl();
    if (IAllocator* allocator = GetLibraryAllocator())
        allocator->FreeAligned(buffer);
}

CommandBufferImpl* NewCommandBuffer(uint64_t initialCapacity, CommandBufferImpl* parent,
                                    const Matrix4* initialTransform, const CommandBufferSettings& settings,
                                    uint64_t savedStateReserve, int32_t targetImage)
{
    IAllocator* allocator = GetLibraryAllocator();
    void* memory = allocator ? allocator->AllocateAligned(sizeof(CommandBufferImpl), BufferAlignment) : nullptr;
    if (!memory) {
        LibraryLogger::LogError("Unable to allocate a command buffer!");
        return nullptr;
    }
    auto* buffer = new (memory)
        CommandBufferImpl(initialCapacity, parent, initialTransform, settings, savedStateReserve, targetImage);
    // Invalid means the stream got no memory in the constructor.
    if (!buffer->IsValid()) {
        DestroyPooled(buffer);
        return nullptr;
    }
    return buffer;
}

CommandBufferImpl* ObtainCommandBuffer(CommandBufferPool* pool, uint64_t initialCapacity, CommandBufferImpl* parent,
                                       const Matrix4* initialTransform, const CommandBufferSettings& settings,
                                       uint64_t savedStateReserve, int32_t targetImage)
{
    if (!pool)
        return NewCommandBuffer(initialCapacity, parent, initialTransform, settings, savedStateReserve, targetImage);
    const CommandBufferPool::Lookup lookup = pool->Obtain(initialCapacity);
    if (lookup.Reused) {
        // A pooled buffer may hold a smaller stream than asked for; Reinitialize grows it or
        // fails.
        if (!lookup.Reused->Reinitialize(initialCapacity, parent, initialTransform, settings, savedStateReserve,
                                         targetImage)) {
            // A buffer that cannot grow is destroyed, not returned to the pool.
            DestroyPooled(lookup.Reused);
            return nullptr;
        }
        // Set again on each reuse so that Release returns this buffer to the same pool.
        lookup.Reused->SetOwnerPool(pool);
        return lookup.Reused;
    }
    CommandBufferImpl* buffer =
        NewCommandBuffer(initialCapacity, parent, initialTransform, settings, savedStateReserve, targetImage);
    // When the pool's budget has no room, the buffer gets no pool and Release destroys it.
    if (buffer && lookup.Poolable)
        buffer->SetOwnerPool(pool);
    return buffer;
}

CommandBufferSettings LibraryCommandBufferSettings(uint32_t options)
{
    const LibrarySettings& library = GetLibrarySettings();
    CommandBufferSettings settings;
    // Only the ScaleAware bit of `options` is read; the other two settings come from the library
    // settings.
    settings.ScaleAware = (options & CommandBuffer::ScaleAware) ? 1 : 0;
    settings.SimpleSublayersDisabled = library.DisableSimpleSublayers ? 1 : 0;
    settings.PathsFactor = library.PathsFactor;
    return settings;
}

} // namespace mirzel
