// The library object's budget, pool, tracing, scene and command-buffer slots.
#include "base/LibrarySettings.h"
#include "core/BuildHash.h"
#include "core/LibraryImpl.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "recording/CommandBufferPool.h"
#include "resources/ScratchTextureManager.h"
#include "scene/BackendBufferPool.h"
#include "scene/SceneImpl.h"
#include "text/FontManager.h"
#include "text/TextAtlasManager.h"
#include "threading/OwnedConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Saturates at the largest 32-bit value instead of wrapping, so a 64-bit pool total of 5368709120
// bytes reports as 4294967295 rather than 1073741824.
uint32_t ClampToU32(uint64_t value)
{
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// Either out-pointer may be null, and a null one is skipped, so a caller can ask for just the
// current value or just the maximum.
void Report(uint32_t* first, uint32_t firstValue, uint32_t* second, uint32_t secondValue)
{
    if (first)
        *first = firstValue;
    if (second)
        *second = secondValue;
}

// With no pool, both outputs are 0. The pool's 64-bit byte figures are clamped to fit the 32-bit
// slots of the host interface.
template <class Pool> void ReportPoolBytes(Pool* pool, uint32_t* bytes, uint32_t* maximum)
{
    uint64_t current = 0;
    uint64_t limit = 0;
    if (pool)
        pool->GetBytes(current, limit);
    Report(bytes, ClampToU32(current), maximum, ClampToU32(limit));
}

// Counts are already 32-bit, so they pass through unclamped. With no pool, both outputs are 0.
template <class Pool> void ReportPoolCount(Pool* pool, uint32_t* count, uint32_t* maximum)
{
    uint32_t current = 0;
    uint32_t limit = 0;
    if (pool)
        pool->GetCount(current, limit);
    Report(count, current, maximum, limit);
}

// The `kind` values that ReservedMethod dispatches on. Any other value is logged as an error.
constexpr int32_t ReservedKindMoved = 0;
constexpr int32_t ReservedKindThreadSafeBufferPools = 1;
constexpr int32_t ReservedKindTracer = 2;
constexpr int32_t ReservedKindProcessingCallback = 3;
constexpr int32_t ReservedKindProcessingCallbackUser = 4;
constexpr int32_t ReservedKindColorMode = 5;

} // namespace

const char* LibraryImpl::GetBuildHash()
{
    return MIRZEL_BUILD_HASH;
}

void LibraryImpl::GetTextureCacheCount(uint32_t* count, uint32_t* maximum)
{
    // The budget is read as a copy, without taking the resource mutex that ClearTextureCache
    // holds.
    const PoolBudget budget = m_TextureManager.CacheBudget();
    Report(count, budget.Count, maximum, budget.MaximumCount);
}

void LibraryImpl::GetTextureCacheSize(uint32_t* bytes, uint32_t* maximum)
{
    const PoolBudget budget = m_TextureManager.CacheBudget();
    Report(bytes, budget.CurrentBytes, maximum, budget.MaximumBytes);
}

void LibraryImpl::SetTextureCacheMaxCount(uint32_t maximum)
{
    m_TextureManager.SetCacheMaximumCount(maximum);
}

void LibraryImpl::SetTextureCacheMaxSize(uint32_t maximum)
{
    m_TextureManager.SetCacheMaximumBytes(maximum);
}

void LibraryImpl::ClearTextureCache()
{
    // Holds the resource mutex during the clear, as the library's locking switch decides.
    OwnedConditionalMutexLock lock(m_ResourceMutex, LibraryLockingSwitch());
    m_TextureManager.ClearCache();
}

void LibraryImpl::GetScratchPoolSize(uint32_t pool, uint32_t* bytes, uint32_t* maximum)
{
    // Without a scratch texture manager, both outputs are 0. `pool` is not range-checked; the
    // slots that call this pass only 0, 1 and 2.
    if (!m_ScratchTextureManager)
        return Report(bytes, 0, maximum, 0);
    const PoolBudget& budget = m_ScratchTextureManager->Budget(pool);
    Report(bytes, budget.CurrentBytes, maximum, budget.MaximumBytes);
}

void LibraryImpl::SetScratchPoolMaxSize(uint32_t pool, uint32_t maximum)
{
    // Without a scratch texture manager, the new maximum is dropped silently.
    if (m_ScratchTextureManager)
        m_ScratchTextureManager->Budget(pool).SetMaximumBytes(maximum);
}

void LibraryImpl::GetScratchPoolCount(uint32_t pool, uint32_t* count, uint32_t* maximum)
{
    if (!m_ScratchTextureManager)
        return Report(count, 0, maximum, 0);
    const PoolBudget& budget = m_ScratchTextureManager->Budget(pool);
    Report(count, budget.Count, maximum, budget.MaximumCount);
}

void LibraryImpl::SetScratchPoolMaxCount(uint32_t pool, uint32_t maximum)
{
    if (m_ScratchTextureManager)
        m_ScratchTextureManager->Budget(pool).SetMaximumCount(maximum);
}

void LibraryImpl::ClearScratchPool(uint32_t pool)
{
    ThreadScratchScope scratchScope;
    if (m_ScratchTextureManager)
        m_ScratchTextureManager->ClearPool(pool);
}

void LibraryImpl::GetCommandBufferPoolSize(uint32_t* bytes, uint32_t* maximum)
{
    ReportPoolBytes(m_CommandBufferPool, bytes, maximum);
}

void LibraryImpl::SetCommandBufferPoolMaxSize(uint32_t maximum)
{
    if (m_CommandBufferPool)
        m_CommandBufferPool->SetMaximumBytes(maximum);
}

void LibraryImpl::GetCommandBufferPoolCount(uint32_t* count, uint32_t* maximum)
{
    ReportPoolCount(m_CommandBufferPool, count, maximum);
}

void LibraryImpl::SetCommandBufferPoolMaxCount(uint32_t maximum)
{
    if (m_CommandBufferPool)
        m_CommandBufferPool->SetMaximumCount(maximum);
}

void LibraryImpl::GetBackendBufferPoolSize(uint32_t* bytes, uint32_t* maximum)
{
    ReportPoolBytes(m_BackendBufferPool, bytes, maximum);
}

void LibraryImpl::SetBackendBufferPoolMaxSize(uint32_t maximum)
{
    if (m_BackendBufferPool)
        m_BackendBufferPool->SetMaximumBytes(maximum);
    // The frame geometry and output pools take their budgets from the backend-buffer pool's
    // maxima, so they are re-derived after every change. This runs even with no pool, which sets
    // their budgets to 0.
    UpdateFrameGeometryBudget();
}

void LibraryImpl::GetBackendBufferPoolCount(uint32_t* count, uint32_t* maximum)
{
    ReportPoolCount(m_BackendBufferPool, count, maximum);
}

void LibraryImpl::SetBackendBufferPoolMaxCount(uint32_t maximum)
{
    if (m_BackendBufferPool)
        m_BackendBufferPool->SetMaximumCount(maximum);
    UpdateFrameGeometryBudget();
}

void LibraryImpl::ClearCommandBufferPool()
{
    if (m_CommandBufferPool)
        m_CommandBufferPool->Clear();
}

void LibraryImpl::ClearBackendBufferPool()
{
    if (m_BackendBufferPool)
        m_BackendBufferPool->Clear();
    // The kept frame geometry and output lists are drained along with the pool, then their budgets
    // are re-applied from the pool's limits.
    m_FrameGeometries.Drain();
    m_FrameOutputs.Drain();
    UpdateFrameGeometryBudget();
}

void LibraryImpl::UpdateFrameGeometryBudget()
{
    // Only the maxima are passed on; the current count and bytes are read and then unused. Without
    // a pool, all four stay 0, so both frame pools get a zero budget.
    uint32_t count = 0;
    uint32_t maximumCount = 0;
    uint64_t bytes = 0;
    uint64_t maximumBytes = 0;
    if (m_BackendBufferPool) {
        m_BackendBufferPool->GetCount(count, maximumCount);
        m_BackendBufferPool->GetBytes(bytes, maximumBytes);
    }
    m_FrameGeometries.SetBudget(maximumCount, maximumBytes);
    m_FrameOutputs.SetBudget(maximumCount, maximumBytes);
}

void LibraryImpl::ClearTextAtlases()
{
    // Render thread only. The atlases are destroyed with no release buffer; compare the immediate
    // variant, which collects the release commands and runs them at once.
    CheckRenderThread("mirzel::LibraryImpl::ClearTextAtlases");
    if (m_FontManager)
        m_FontManager->ClearAllTypefaceCaches();
    if (m_TextAtlasManager)
        m_TextAtlasManager->DestroyResources(nullptr);
}

void LibraryImpl::ClearTextAtlasesImmediate()
{
    CheckRenderThread("mirzel::LibraryImpl::ClearTextAtlasesImmediate");
    ThreadScratchScope scratchScope;
    if (m_FontManager)
        m_FontManager->ClearAllTypefaceCaches();
    if (!m_TextAtlasManager)
        return;
    // The release commands are collected into a heap buffer of 1024 capacity. If that allocation
    // fails, the typeface caches are already cleared but the atlases stay untouched.
    constexpr uint64_t ReleaseBufferCapacity = 1024;
    BackendResourceBuffer* releases = LibraryNew<BackendResourceBuffer>(ReleaseBufferCapacity);
    if (!releases)
        return;
    m_TextAtlasManager->DestroyResources(releases);
    // The commands go straight to the back end as one view in phase 4, and only when there are any
    // and a back end is attached. Otherwise the buffer is deleted with its commands never run.
    if (releases->CommandCount() > 0 && m_Backend) {
        constexpr uint32_t ImmediateAtlasReleasePhase = 4;
        const BackendBufferView view = releases->View();
        m_Backend->ExecuteResourceCommands(&view, 1, ImmediateAtlasReleasePhase);
    }
    LibraryDelete(releases);
}

int32_t LibraryImpl::ReservedMethod(int32_t kind, void* data)
{
    // Only the kinds that dereference `data` require it. The tracer, callback and callback-user
    // kinds accept null and simply store it.
    const bool needsData = kind == ReservedKindThreadSafeBufferPools || kind == ReservedKindColorMode;
    if (needsData && !data) {
        LibraryLogger::Log(Logging::Error, "Illegal usage of ReservedMethod API!");
        return 0;
    }
    switch (kind) {
    case ReservedKindMoved:
        LibraryLogger::Log(Logging::Error, "The option was moved to view's Reserved method!");
        break;
    case ReservedKindThreadSafeBufferPools:
        // Only the library's byte: the backend-buffer pool keeps the lock mode
        // it was created with, since user threads may be inside it right now.
        m_ThreadSafeBufferPools = *static_cast<const uint8_t*>(data) != 0;
        break;
    case ReservedKindTracer:
        // The release store makes the tracer object's prior writes visible to any thread that
        // loads the pointer with acquire ordering.
        LibraryTracer().store(static_cast<ITracer*>(data), std::memory_order_release);
        break;
    case ReservedKindProcessingCallback:
        // The callback arrives through the void pointer and is cast back to the function-pointer
        // type.
        m_ProcessingCallback = reinterpret_cast<ProcessingCallback>(data);
        break;
    case ReservedKindProcessingCallbackUser:
        m_ProcessingCallbackUser = data;
        break;
    case ReservedKindColorMode: {
        int32_t mode = 0;
        // memcpy reads the int32 without needing `data` to be aligned. Any mode other than 1
        // becomes 0, so 2 maps to 0.
        std::memcpy(&mode, data, sizeof(mode));
        GetLibrarySettings().ColorMode = mode == 1 ? 1 : 0;
        break;
    }
    default:
        LibraryLogger::Log(Logging::Error, "Illegal usage of ReservedMethod API!");
        break;
    }
    // Returns 0 in every case, handled or not; errors show only in the log.
    return 0;
}

void LibraryImpl::EnableTracing()
{
    // Relaxed order is enough because the flag publishes no other data.
    TracingEnabled().store(true, std::memory_order_relaxed);
}

void LibraryImpl::DisableTracing()
{
    TracingEnabled().store(false, std::memory_order_relaxed);
}

bool LibraryImpl::IsTracingEnabled()
{
    return TracingEnabled().load(std::memory_order_relaxed);
}

void LibraryImpl::ReservedNoOperation() { }

void* LibraryImpl::Placeholder()
{
    // Created lazily on the first call, under the library mutex. Every later call, from either
    // placeholder slot, gets the same single zero byte.
    std::lock_guard lock(m_LibraryMutex);
    if (!m_Placeholder)
        m_Placeholder = LibraryNew<uint8_t>(uint8_t{0});
    return m_Placeholder;
}

SceneImpl* LibraryImpl::CreateScene(const SceneSettings* settings)
{
    // The scene lives in library-allocated memory constructed with placement new, so plain delete
    // cannot free it. On allocation failure it returns null before an id is drawn, so no id is
    // skipped.
    void* memory = LibraryAllocate(sizeof(SceneImpl), alignof(SceneImpl));
    if (!memory)
        return nullptr;
    // Ids come from an atomic counter starting at 0, so concurrent creations never share one.
    const uint32_t id = m_NextSceneId.fetch_add(1, std::memory_order_relaxed);
    return new (memory) SceneImpl(this, id, settings);
}

void LibraryImpl::NotifySceneCreated(uint32_t sceneId)
{
    // The event is appended under its own lock acquisition, before the library mutex is taken
    // again for the live-scene record.
    AppendSceneEvent(sceneId, SceneCreated);
    std::lock_guard lock(m_LibraryMutex);
    // Without the record its released frames' scene commands stay behind.
    if (!m_LiveScenes.PushBack(sceneId))
        LibraryLogger::LogAllocationFailure();
}

void LibraryImpl::NotifySceneDestroyed(uint32_t sceneId)
{
    AppendSceneEvent(sceneId, SceneDestroyed);
    std::lock_guard lock(m_LibraryMutex);
    // Swap-and-shrink removal: the last id fills the freed slot, so the order is not kept;
    // removing 3 from [3,5,9] leaves [9,5]. Only the first match is removed.
    for (uint32_t i = 0; i < m_LiveScenes.Size(); ++i) {
        if (m_LiveScenes[i] == sceneId) {
            m_LiveScenes[i] = m_LiveScenes[m_LiveScenes.Size() - 1];
            m_LiveScenes.Resize(m_LiveScenes.Size() - 1);
            break;
        }
    }
    // What its released frames left went with the scene.
    uint64_t processing = 0;
    // Drains every noted unexecuted frame of this scene, using the widest bound. It runs under the
    // library mutex already held, as TakeUnexecutedFrameLocked requires.
    while (TakeUnexecutedFrameLocked(sceneId, UINT64_MAX, processing)) {
    }
}

void LibraryImpl::AppendSceneEvent(uint32_t sceneId, uint32_t kind)
{
    std::lock_guard lock(m_LibraryMutex);
    // The capacity doubles from 8 (8, 16, 32, ...). If growth fails, this event is dropped and
    // logged while earlier events stay intact.
    if (m_SceneEventCount == m_SceneEventCapacity) {
        const uint32_t capacity = m_SceneEventCapacity ? m_SceneEventCapacity * 2 : 8;
        auto* grown = static_cast<SceneEvent*>(LibraryAllocate(capacity * sizeof(SceneEvent), alignof(SceneEvent)));
        if (!grown) {
            LibraryLogger::LogError("Unable to record a scene event: out of memory!");
            return;
        }
        if (m_SceneEventCount)
            std::memcpy(grown, m_SceneEvents, m_SceneEventCount * sizeof(SceneEvent));
        LibraryFree(m_SceneEvents, alignof(SceneEvent));
        m_SceneEvents = grown;
        m_SceneEventCapacity = capacity;
    }
    m_SceneEvents[m_SceneEventCount++] = SceneEvent{sceneId, kind};
}

CommandBuffer* LibraryImpl::ObtainCommandBuffer(uint64_t streamCapacity, uint64_t secondCapacity, uint32_t options)
{
    // The -1 argument marks a buffer with no target image, where the image variant passes the
    // image id.
    return mirzel::ObtainCommandBuffer(m_CommandBufferPool, streamCapacity, nullptr, nullptr,
                                       LibraryCommandBufferSettings(options), secondCapacity, -1);
}

CommandBuffer* LibraryImpl::ObtainCommandBufferForSurface(Surface surface, uint64_t streamCapacity,
                                                          uint64_t secondCapacity, uint32_t options)
{
    // A surface maps to the image with the same id, so the invalid-id check happens in the image
    // variant.
    return ObtainCommandBufferForImage(Image{surface.Id}, streamCapacity, secondCapacity, options);
}

CommandBuffer* LibraryImpl::ObtainCommandBufferForImage(Image image, uint64_t streamCapacity, uint64_t secondCapacity,
                                                        uint32_t options)
{
    // An invalid id is rejected with an assert log and null, before the pool is touched.
    if (image.Id == InvalidImageId) {
        LibraryLogger::LogAssert("Couldn't obtain command buffer for invalid surface!");
        return nullptr;
    }
    return mirzel::ObtainCommandBuffer(m_CommandBufferPool, streamCapacity, nullptr, nullptr,
                                       LibraryCommandBufferSettings(options), secondCapacity,
                                       static_cast<int32_t>(image.Id));
}

} // namespace mirzel
