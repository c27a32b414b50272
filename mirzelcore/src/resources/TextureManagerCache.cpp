/*
 * Keeps released render textures in a cache bounded by byte and count budgets, and turns the
 * entries it evicts into texture destroys. The budget setters and TrimTextureCache take the
 * manager mutex and run TrimLocked. TrimLocked evicts into a scratch list, then takes the library
 * mutex to destroy the evicted entries, park those still in use in m_Deferred, and retry ids the
 * library buffer refused earlier, which wait in m_PendingDestroys. DestroyTextureInto writes
 * destroy commands into a resource buffer when given one, else calls the back end directly.
 * DestroyResources empties the registry, the deferred list and the cache together on the render
 * thread.
 */
#include "resources/TextureManager.h"

#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchScope.h"
#include "resources/ResourceTracing.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <mirzel/RendererBackend.h>

#include <algorithm>
#include <cstring>

// The hot cache of released render textures and its trims.

namespace mirzel {
namespace {

using Logging::LibraryLogger;


} // namespace

bool TextureManager::RemoveCacheEntry(uint32_t index)
{
    // Shifts the entries after `index` down one slot with memmove, keeping their order, then drops
    // the duplicated last slot. For example, with size 4 and index 1, entries 2 and 3 move to
    // slots 1 and 2. Neither the texture nor m_CachedBytes is touched here.
    const uint32_t size = m_Cache.Size();
    // An index at or past the end changes nothing and returns false.
    if (index >= size)
        return false;
    TextureCacheEntry* entries = m_Cache.Data();
    std::memmove(static_cast<void*>(entries + index), entries + index + 1,
                 sizeof(TextureCacheEntry) * (size - index - 1));
    m_Cache.PopBack();
    return true;
}

void TextureManager::TrimTextureCache()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    TrimLocked();
}

void TextureManager::TrimLocked()
{
    ThreadScratchScope scope;
    pyq::dyn_array_vector<TextureCacheEntry, ScopeArenaMemory> evicted;
    TextureCacheEntry* begin = m_Cache.Data();
    // The last entry is copied into the scratch list before it is popped, so a failed PushBack
    // leaves the cache and the byte count as they were. The false result also ends both eviction
    // loops, which test it.
    const auto evictLast = [&] {
        const TextureCacheEntry last = m_Cache[m_Cache.Size() - 1];
        if (!evicted.PushBack(last))
            return false;
        m_CachedBytes -= last.ByteSize;
        m_Cache.PopBack();
        return true;
    };
    // The byte pass starts only above MaximumBytes but evicts down to SoftBytes. For example, with
    // a maximum of 100, a soft limit of 80 and 110 cached, the largest entries go until at most 80
    // remain.
    if (m_CachedBytes > m_CacheBudget.MaximumBytes) {
        // Largest last: they go first.
        std::sort(begin, begin + m_Cache.Size(),
                  [](const TextureCacheEntry& a, const TextureCacheEntry& b) { return a.ByteSize < b.ByteSize; });
        while (m_CachedBytes > m_CacheBudget.SoftBytes && !m_Cache.Empty() && evictLast()) { }
    }
    // The count pass runs after the byte pass on whatever it left, re-reading the storage pointer
    // before sorting, and evicts the smallest entries down to SoftCount.
    if (m_Cache.Size() > m_CacheBudget.MaximumCount) {
        // Smallest last: they go first.
        begin = m_Cache.Data();
        std::sort(begin, begin + m_Cache.Size(),
                  [](const TextureCacheEntry& a, const TextureCacheEntry& b) { return a.ByteSize > b.ByteSize; });
        while (m_Cache.Size() > m_CacheBudget.SoftCount && evictLast()) { }
    }
    // With nothing evicted, deferred or refused, the library mutex is never taken.
    if (evicted.Empty() && m_Deferred.Empty() && m_PendingDestroys.Empty())
        return;

    // The manager mutex is already held here, so the order is manager then library, as in
    // ClearCache and DestroyResources.
    ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
    // Ids refused on earlier passes get their retry before this pass adds new ones.
    RetryDestroys();
    for (const TextureCacheEntry& entry : evicted) {
        // A texture still read by some processing cannot be destroyed yet, so it moves to
        // m_Deferred instead.
        if (!UsedByAnyProcessing(entry.Render.ColorId, InvalidBackendId)) {
            DestroyTextureInto(entry, m_Owner.LibraryBuffer);
        } else if (!m_Deferred.PushBack(entry)) {
            // Neither destroyed nor lost: it waits in the cache, whose
            // storage it has just left.
            LibraryLogger::LogAllocationFailure();
            m_Cache.PushBack(entry);
            m_CachedBytes += entry.ByteSize;
        }
    }
    // Deferred entries (the ones just deferred among them) that are still in
    // use stay deferred.
    uint32_t kept = 0;
    // The in-place compaction keeps order because kept never passes i. Entries whose processing
    // has finished are destroyed and drop out.
    for (uint32_t i = 0; i < m_Deferred.Size(); ++i) {
        const TextureCacheEntry entry = m_Deferred[i];
        if (UsedByAnyProcessing(entry.Render.ColorId, InvalidBackendId))
            m_Deferred[kept++] = entry;
        else
            DestroyTextureInto(entry, m_Owner.LibraryBuffer);
    }
    m_Deferred.Resize(kept);
}

void TextureManager::DestroyTexture(const TextureCacheEntry& entry, BackendResourceBuffer* resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    DestroyTextureInto(entry, resources);
}

void TextureManager::DestroyTextureInto(const TextureCacheEntry& entry, BackendResourceBuffer* resources)
{
    const RenderTextureDesc& render = entry.Render;
    TraceResourceBegin(TraceTextureDestroyed, render.ColorId, RenderTextureKind);
    // A single-sampled texture has ResolveId equal to ColorId and needs one destroy; only a
    // distinct, valid resolve id gets a second one, which comes first.
    const bool separateResolve = render.ResolveId != render.ColorId && render.ResolveId != InvalidBackendId;
    if (resources) {
        if (separateResolve)
            DestroyTextureId(render.ResolveId, *resources);
        DestroyTextureId(render.ColorId, *resources);
    } else if (RendererBackend* backend = m_Owner.Backend ? *m_Owner.Backend : nullptr) {
        if (separateResolve)
            backend->DestroyTexture(render.ResolveId);
        backend->DestroyTexture(render.ColorId);
    }
    TraceResourceEnd(TraceTextureDestroyed, render.ColorId, RenderTextureKind);
}

void TextureManager::SetOwner(const TextureManagerOwner& owner)
{
    m_Owner = owner;
    // Room for PendingDestroysReserved ids is reserved up front; a failed reserve is only logged,
    // and the owner is set either way.
    if (!m_PendingDestroys.Reserve(PendingDestroysReserved))
        LibraryLogger::LogAllocationFailure();
}

void TextureManager::DestroyTextureId(uint32_t textureId, BackendResourceBuffer& resources)
{
    // Any result other than Refused counts as done; only refused ids are kept for a retry.
    if (resources.DestroyTexture(textureId) != PayloadStream::Refused)
        return;
    // The texture would live on unreferenced: a later frame destroys it.
    if (!m_PendingDestroys.PushBack(textureId))
        LibraryLogger::LogAllocationFailure();
}

void TextureManager::RetryDestroys()
{
    // Retries also need the owner's library buffer; without one the list waits untouched.
    if (m_PendingDestroys.Empty() || !m_Owner.LibraryBuffer)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_PendingDestroys.Size(); ++i) {
        const uint32_t textureId = m_PendingDestroys[i];
        // Ids refused again are packed to the front. For example, [5, 6, 7] with only 6 refused
        // becomes [6].
        if (m_Owner.LibraryBuffer->DestroyTexture(textureId) == PayloadStream::Refused)
            m_PendingDestroys[kept++] = textureId;
    }
    m_PendingDestroys.Resize(kept);
}

void TextureManager::ClearCache()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
    ClearCacheLocked();
}

// Callers hold both mutexes. Entries go to the owner's library buffer, or to the back end when
// that buffer is null; m_Deferred is left alone.
void TextureManager::ClearCacheLocked()
{
    for (const TextureCacheEntry& entry : m_Cache)
        DestroyTextureInto(entry, m_Owner.LibraryBuffer);
    m_Cache.Clear();
    m_CachedBytes = 0;
}

void TextureManager::DestroyResources()
{
    // The owner's library buffer is dereferenced below, so it must be set before this runs.
    CheckRenderThread("mirzel::TextureManager::DestroyResources");
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
    BackendResourceBuffer& resources = *m_Owner.LibraryBuffer;
    for (const auto& node : m_Registry) {
        RemoveFromChangelogs(node.Key);
        const TextureRecord& record = node.Value;
        // A record with no render colour id is a plain texture, destroyed by its TextureId. Any
        // other record is wrapped as a cache entry of 0 bytes and destroyed with its resolve
        // texture.
        if (record.Render.ColorId == InvalidBackendId) {
            TraceResourceBegin(TraceTextureDestroyed, record.TextureId, 2);
            DestroyTextureId(record.TextureId, resources);
            TraceResourceEnd(TraceTextureDestroyed, record.TextureId, 2);
        } else {
            DestroyTextureInto(TextureCacheEntry{record.Render, 0}, &resources);
        }
    }
    m_Registry.Clear();
    for (const TextureCacheEntry& entry : m_Deferred) {
        if (entry.Render.ColorId == InvalidBackendId) {
            LibraryLogger::LogAssert("m_TexturesToDestroy should contain only valid render images. See how the "
                                     "collection is used in PruneCache and verify that all inserted objects  are "
                                     "valid rendre images with valid RT.Object");
            continue;
        }
        DestroyTextureInto(entry, &resources);
    }
    m_Deferred.Clear();
    ClearCacheLocked();
    // The destroys above may have queued refused ids, and this gives them one more try within the
    // same call.
    RetryDestroys();
}

void TextureManager::SetCacheMaximumCount(uint32_t maximum)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // A lowered budget takes effect at once: the trim runs under the same lock.
    m_CacheBudget.SetMaximumCount(maximum);
    TrimLocked();
}

void TextureManager::SetCacheMaximumBytes(uint32_t maximum)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    m_CacheBudget.SetMaximumBytes(maximum);
    TrimLocked();
}

PoolBudget TextureManager::CacheBudget()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    PoolBudget budget = m_CacheBudget;
    budget.Count = m_Cache.Size();
    // The 64-bit count is clamped to the 32-bit field; for example, 5 GiB cached reports
    // UINT32_MAX.
    budget.CurrentBytes = m_CachedBytes > UINT32_MAX ? UINT32_MAX : uint32_t(m_CachedBytes);
    return budget;
}

uint64_t TextureManager::CachedBytes()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_CachedBytes;
}

} // namespace mirzel
