/*
 * Owns the GPU vertex and index buffers of path tessellations, each kept as a record under an
 * increasing tessellation id. TessellatePath either reuses fitting buffers from the scene's
 * current cache or creates new ones, then queues the CPU data by processing id.
 * CopyTesseletionsDataToGPU later copies that data on the render thread and recycles the vectors
 * as spare storage. Released tessellations are destroyed once due, or parked in per-scene cache
 * rings when the cache is enabled. Every insertion and erasure of a record is logged in each
 * scene's changelog, which ApplyResourceChangelog replays into that scene's own collection.
 */
#include "resources/PathsManager.h"

#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchScope.h"
#include "path/SharedPathData.h"
#include "resources/BackendIds.h"
#include "resources/ResourceDebugNames.h"
#include "resources/ResourceTracing.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/PayloadStream.h"
#include "stream/VertexTypes.h"
#include "tessellation/PathTessellation.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/LockingSwitch.h"
#include "threading/RenderThread.h"

#include <mirzel/RendererBackend.h>

#include <cstring>
#include <utility>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Kind tag passed with every buffer trace event.
constexpr uint32_t PathBufferKind = 1;
// Beyond this, uploaded data is freed rather than kept for later paths.
constexpr uint64_t SpareStorageBytes = uint64_t(1) << 26;

// Counts capacity rather than size, because capacity is what a spare carries into the next
// tessellation. Example: room for 1000 vertices and 3000 indices gives 1000 * sizeof(PathVertex) +
// 12000.
uint64_t StorageBytes(const PathVertexArray& vertices, const PathIndexArray& indices)
{
    return uint64_t(vertices.Capacity()) * sizeof(PathVertex) + uint64_t(indices.Capacity()) * sizeof(uint32_t);
}

} // namespace

PathsManager::PathsManager(const PathsManagerOwner& owner, float pathsFactor, const PathBuffersCacheSettings& cache)
    : m_Owner(owner)
    , m_PathsFactor(pathsFactor)
    , m_Cache(cache)
{
    // Build would also treat 0 as 1, but fixing it here keeps the stored setting consistent and
    // logs the warning once.
    if (m_Cache.RingSize == 0) {
        LibraryLogger::LogWarning("A path buffers cache ring size of 0 is not valid, using 1");
        m_Cache.RingSize = 1;
    }
    // Paths made anew every frame churn their tessellation ids.
    m_Records.KeepErasedNodes();
}

PathsManager::~PathsManager() = default;

uint64_t PathsManager::CurrentProcessing() const
{
    // Without a counter, releases are stamped 0, which every later processing treats as due.
    return m_Owner.ProcessingCounter ? m_Owner.ProcessingCounter->load(std::memory_order_relaxed) : 0;
}

// Caller holds m_Mutex. The id is consumed even when the insert fails, so the returned id then has
// no record and FindPathBuffers misses it. An existing record under the same id is overwritten,
// and the id is appended to every scene's changelog.
uint32_t PathsManager::InsertRecord(const PathBuffers& record)
{
    const uint32_t id = m_NextId++;
    auto [stored, inserted] = m_Records.TryEmplace(id, record);
    if (!stored) {
        LibraryLogger::LogAllocationFailure();
        return id;
    }
    if (!inserted)
        *stored = record;
    AddToChangelogs(id);
    return id;
}

// Changelogs change only when a record was really erased.
void PathsManager::EraseRecord(uint32_t tessellationId)
{
    if (m_Records.Erase(tessellationId))
        RemoveFromChangelogs(tessellationId);
}

// A scene whose push fails never learns of this id and will not draw it from its collection.
void PathsManager::AddToChangelogs(uint32_t tessellationId)
{
    for (auto& node : m_Changelogs) {
        if (!node.Value.Added.PushBack(tessellationId))
            LibraryLogger::LogAllocationFailure();
    }
}

// An id still waiting in a scene's Added list was never seen by that scene, so it is just taken
// out, in order (Added [5, 7, 9] minus 7 gives [5, 9]). Otherwise the id is marked in Removed so
// the scene erases its copy.
void PathsManager::RemoveFromChangelogs(uint32_t tessellationId)
{
    for (auto& node : m_Changelogs) {
        Changelog& log = node.Value;
        bool pending = false;
        for (uint32_t i = 0; i < log.Added.Size(); ++i) {
            if (log.Added[i] == tessellationId) {
                std::memmove(&log.Added[i], &log.Added[i] + 1, sizeof(uint32_t) * (log.Added.Size() - i - 1));
                log.Added.Resize(log.Added.Size() - 1);
                pending = true;
                break;
            }
        }
        if (!pending && !log.Removed.TryEmplace(tessellationId, uint8_t(1)).first)
            LibraryLogger::LogAllocationFailure();
    }
}

bool PathsManager::TessellatePath(SharedPathData& path, const TessellationRequest& request, PathBuffers& out,
                                  BackendResourceBuffer& resources, uint32_t& tessellationId, uint32_t sceneId)
{
    // Reset up front, since `out` may be returned early.
    out.GeometryKind = 0;
    ThreadScratchScope scope;
    TessellationOutput geometry;
    // The output vectors start with the capacity of an earlier upload, so tessellating seldom
    // allocates.
    TakeSpareStorage(geometry);
    const bool stroke = (request.Flags & TessellationRequest::FlagStroke) != 0;
    const bool antialiased = (request.Flags & TessellationRequest::FlagAntialiased) != 0;
    const uint32_t commands = path.CommandCount();
    bool tessellated = false;
    // Only undashed hairlines take the hairline tessellator; dashed ones fall through to the
    // general paths below.
    if ((request.Flags & TessellationRequest::FlagHairline) && request.DashCount == 0) {
        TraceExecutorBegin(TraceTessellateHairline, sceneId, commands);
        tessellated = TessellateHairlinePath(path, request, geometry);
        TraceExecutorEnd(TraceTessellateHairline, sceneId, commands);
    } else if (path.HasLineSegmentsHint() && stroke && request.LineCap != LineCaps::Round) {
        TraceExecutorBegin(TraceStrokeLineSegments, sceneId, commands);
        tessellated = StrokeMultiLineSegments(path, request, antialiased, geometry);
        TraceExecutorEnd(TraceStrokeLineSegments, sceneId, commands);
    } else {
        TraceExecutorBegin(TraceTessellatePath, sceneId, commands);
        tessellated = TessellatePathGeometry(path, request, antialiased, geometry);
        TraceExecutorEnd(TraceTessellatePath, sceneId, commands);
    }
    // An empty result counts as failure: no buffers are created and no record is added.
    if (!tessellated || geometry.Vertices.Empty())
        return false;

    PathBuffers record;
    record.VertexCount = geometry.Vertices.Size();
    record.IndexCount = geometry.Indices.Size();
    // The bounds come from the minimum corner and the extents: minimum (2, 3) and maximum (10, 8)
    // give extents 8 and 5.
    record.Bounds = Rect{geometry.Minimum.X, geometry.Minimum.Y, 0.0f, geometry.Maximum.X - geometry.Minimum.X,
                         geometry.Maximum.Y - geometry.Minimum.Y};
    record.SceneId = sceneId;
    record.SplitIndexCount = geometry.FirstCount;
    record.SplitValue = geometry.SecondCount;
    record.GeometryKind = geometry.GeometryKind;

    bool reused = false;
    uint32_t replacedId = 0;
    // Reuse takes buffers at least as large from the scene's current cache only. The record keeps
    // the new, smaller counts, while the buffer ids and index format come from the entry. The old
    // id is erased, which marks it removed in the changelogs, and a new id is inserted for the
    // same buffers.
    if (m_Cache.Enabled) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        PathBuffersCacheRing* ring = m_Rings.Find(sceneId);
        PathTessellationEntry entry;
        if (ring && ring->Size() && ring->Current().TakeFitting(record.VertexCount, record.IndexCount, entry)) {
            record.VertexBufferId = entry.Buffers.VertexBufferId;
            record.IndexBufferId = entry.Buffers.IndexBufferId;
            record.IndexFormat = entry.Buffers.IndexFormat;
            replacedId = entry.Release.Record.TessellationId;
            EraseRecord(replacedId);
            tessellationId = InsertRecord(record);
            reused = true;
        }
    }
    // Outside the manager's mutex: the path takes its own.
    if (reused)
        path.RemoveCacheEntry(this, replacedId);
    else if (!CreatePathBuffers(tessellationId, record, resources))
        return !LibraryLogger::LogError("Unable to create buffers for tessellated path!");

    // Uploads are keyed by the buffer's owner id; CopyTesseletionsDataToGPU must be called with
    // the same value to copy them.
    const uint64_t processing = resources.OwnerId();
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        auto [uploads, inserted] = m_Uploads.TryEmplace(processing);
        // A new list for this processing takes over m_IdleList, reusing the capacity that
        // KeepSpareStorage left there.
        if (uploads && inserted)
            std::swap(*uploads, m_IdleList);
        Upload* upload = nullptr;
        if (uploads && uploads->PushBack(Upload{}))
            upload = &(*uploads)[uploads->Size() - 1];
        // When no slot can be added, the buffers exist but no data is queued for them.
        if (!upload) {
            LibraryLogger::LogAllocationFailure();
        } else {
            upload->VertexBufferId = record.VertexBufferId;
            upload->IndexBufferId = record.IndexBufferId;
            upload->IndexFormat = record.IndexFormat;
            upload->Vertices = std::move(geometry.Vertices);
            upload->Indices = std::move(geometry.Indices);
        }
    }
    // `out` is filled before the path record is built, so the caller gets the buffers either way.
    out = record;

    PathRecord pathRecord;
    // When the path cannot hold the record, the tessellation is queued for release at this
    // processing right away; the call still returns true so it is drawn this time.
    if (!pathRecord.Assign(tessellationId, request)) {
        LibraryLogger::LogAllocationFailure();
        ReleasePathTessellations(&pathRecord, 1, processing);
        return true;
    }
    // The path now holds the id; releasing it later goes through ReleasePathTessellations.
    path.AddTessellationEntry(this, std::move(pathRecord), processing);
    return true;
}

bool PathsManager::CreatePathBuffers(uint32_t& tessellationId, PathBuffers& stored, BackendResourceBuffer& resources)
{
    // Without an id source no buffers can be created and the caller logs the failure.
    if (!m_Owner.Ids)
        return false;
    stored.VertexBufferId = m_Owner.Ids->NewVertexBufferId();
    stored.IndexBufferId = m_Owner.Ids->NewIndexBufferId();
    // Newly created buffers always use 32-bit indices.
    stored.IndexFormat = PathBuffers::Indices32;
    // If the vertex buffer is refused, the index buffer is not attempted; either refusal returns
    // false before any record is inserted.
    if (resources.CreateVertexBuffer(VT_Path, stored.VertexBufferId, stored.VertexCount, true)
            == PayloadStream::Refused
        || resources.CreateIndexBuffer(stored.IndexFormat, stored.IndexBufferId, stored.IndexCount, true)
               == PayloadStream::Refused)
        return false;
    TraceResourceBegin(TraceVertexBufferCreated, stored.VertexBufferId, PathBufferKind);
    SetVertexBufferDebugName(stored.VertexBufferId, PathVertexBufferDebugName, &resources);
    TraceResourceEnd(TraceVertexBufferCreated, stored.VertexBufferId, PathBufferKind);
    TraceResourceBegin(TraceIndexBufferCreated, stored.IndexBufferId, PathBufferKind);
    SetIndexBufferDebugName(stored.IndexBufferId, PathIndexBufferDebugName, &resources);
    TraceResourceEnd(TraceIndexBufferCreated, stored.IndexBufferId, PathBufferKind);
    // Only the record insert needs the mutex; buffer creation and tracing happen outside it.
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    tessellationId = InsertRecord(stored);
    return true;
}

bool PathsManager::FindPathBuffers(uint32_t tessellationId, PathBuffers& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const PathBuffers* record = m_Records.Find(tessellationId);
    if (!record)
        return false;
    // Returns a copy, so the caller keeps nothing tied to the map after the lock is released.
    out = *record;
    return true;
}

void PathsManager::CopyTesseletionsDataToGPU(uint64_t processing)
{
    CheckRenderThread("mirzel::PathsManager::CopyTesseletionsDataToGPU");
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    UploadList* uploads = m_Uploads.Find(processing);
    if (!uploads)
        return;
    RendererBackend* backend = m_Owner.Backend ? *m_Owner.Backend : nullptr;
    for (Upload& upload : *uploads) {
        // With no backend, nothing is copied, yet the vectors below still become spares and the
        // list is erased.
        if (!backend)
            break;
        const uint32_t vertexCount = upload.Vertices.Size();
        if (void* mapped = backend->MapVertexBuffer(upload.VertexBufferId))
            std::memcpy(mapped, upload.Vertices.Data(), uint64_t(vertexCount) * sizeof(PathVertex));
        else
            LibraryLogger::LogParts(Logging::Error, "Unable to map vertex buffer for tessellation with backend ID: ",
                                    upload.VertexBufferId);
        // Unmap runs even when mapping failed, with the full vertex count.
        backend->UnmapVertexBuffer(upload.VertexBufferId, vertexCount);

        const uint32_t indexCount = upload.Indices.Size();
        if (void* mapped = backend->MapIndexBuffer(upload.IndexBufferId)) {
            if (upload.IndexFormat == PathBuffers::Indices32) {
                std::memcpy(mapped, upload.Indices.Data(), uint64_t(indexCount) * sizeof(uint32_t));
            } else {
                // A 16-bit buffer, which only reused cache entries can have, gets each index
                // narrowed one by one.
                auto* narrow = static_cast<uint16_t*>(mapped);
                for (uint32_t i = 0; i < indexCount; ++i)
                    narrow[i] = uint16_t(upload.Indices[i]);
            }
        } else {
            LibraryLogger::LogParts(Logging::Error, "Unable to map index buffer for tessellation with backend ID: ",
                                    upload.IndexBufferId);
        }
        backend->UnmapIndexBuffer(upload.IndexBufferId, indexCount);
    }
    // The copied vectors become spare storage for later tessellations, and the list for this
    // processing is dropped.
    KeepSpareStorage(*uploads);
    m_Uploads.Erase(processing);
}

// Spares go out in the order their paths were uploaded: a page that makes
// its paths anew draws the same shapes in the same order, so each new path
// gets the storage of its like and seldom grows it.
void PathsManager::TakeSpareStorage(TessellationOutput& geometry)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // With no spare left, the geometry starts with empty vectors.
    if (m_SpareHead >= m_Spares.Size())
        return;
    // The head advances instead of erasing, so each take is cheap; KeepSpareStorage compacts the
    // list later.
    Upload& spare = m_Spares[m_SpareHead++];
    m_SpareBytes -= StorageBytes(spare.Vertices, spare.Indices);
    geometry.Vertices = std::move(spare.Vertices);
    geometry.Indices = std::move(spare.Indices);
}

// Mutex held.
void PathsManager::KeepSpareStorage(UploadList& uploads)
{
    // Spares not taken since move to the front, ahead of the new ones.
    const uint32_t left = m_Spares.Size() - m_SpareHead;
    // Example: 5 spares with head 3 leave 2; entries 3 and 4 move to 0 and 1. With head 0 nothing
    // moves.
    for (uint32_t i = 0; i < left && m_SpareHead > 0; ++i)
        m_Spares[i] = std::move(m_Spares[m_SpareHead + i]);
    m_Spares.Resize(left);
    m_SpareHead = 0;
    for (Upload& upload : uploads) {
        const uint64_t bytes = StorageBytes(upload.Vertices, upload.Indices);
        // The budget counts everything already kept: with 60 MiB kept, a 5 MiB upload would reach
        // 65 MiB, above the 64 MiB limit, so it is skipped and its storage is freed when the list
        // is cleared.
        if (m_SpareBytes + bytes > SpareStorageBytes || !m_Spares.PushBack(std::move(upload)))
            continue;
        m_SpareBytes += bytes;
    }
    uploads.Clear();
    // Whichever list has more capacity stays as the idle list for the next processing.
    if (m_IdleList.Capacity() < uploads.Capacity())
        std::swap(uploads, m_IdleList);
}

void PathsManager::ReleasePathTessellations(PathRecord* records, uint32_t count, uint64_t processing)
{
    // A processing of uint64_t(-1) means "now", stamping the releases with the current counter
    // value.
    const uint64_t due = processing == uint64_t(-1) ? CurrentProcessing() : processing;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Releases.Reserve(count)) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    // The caller's records are moved from; the array's entries are left moved-from.
    for (uint32_t i = 0; i < count; ++i) {
        PendingPathRelease release;
        release.Processing = due;
        release.Record = std::move(records[i]);
        m_Releases.PushBack(std::move(release));
    }
}

void PathsManager::ProcessPendingPaths(uint64_t processing, BackendResourceBuffer& resources, uint32_t sceneId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With the cache disabled, due releases move to a scratch list and the rest are compacted in
    // place, keeping their order. Stamps [3, 7, 5] at processing 5 destroy 3 and 5 and keep 7. A
    // release that cannot join the due list stays pending.
    if (!m_Cache.Enabled) {
        // Everything due at or before this processing goes: a release stamped
        // by an earlier processing (of this or another scene) never comes
        // round again.
        PathReleaseList& due = m_DueReleases;
        due.Clear();
        uint32_t kept = 0;
        for (uint32_t i = 0; i < m_Releases.Size(); ++i) {
            if (m_Releases[i].Processing <= processing && due.PushBack(std::move(m_Releases[i])))
                continue;
            if (kept != i)
                m_Releases[kept] = std::move(m_Releases[i]);
            ++kept;
        }
        m_Releases.Resize(kept);
        DestroyTessellations(due, resources, nullptr);
        due.Clear();
        return;
    }

    // With the cache enabled, every pending release, whatever its stamp, is parked in the current
    // cache of the scene its buffers were made for. Releases whose record is already gone are
    // skipped.
    for (PendingPathRelease& release : m_Releases) {
        const PathBuffers* buffers = m_Records.Find(release.Record.TessellationId);
        if (!buffers)
            continue;
        PathTessellationEntry entry;
        entry.Buffers = *buffers;
        entry.ByteSize = PathBuffersBytes(buffers->VertexCount, buffers->IndexCount, buffers->IndexFormat);
        entry.Release = std::move(release);
        PathBuffersCacheRing* ring = m_Rings.Find(buffers->SceneId);
        if (ring && ring->Size() && ring->Current().Add(std::move(entry)))
            continue;
        // Its scene is gone (or memory ran out): nothing can take the
        // buffers over, so they go now, once.
        PathEntryList orphan;
        if (orphan.PushBack(std::move(entry)))
            DestroyCacheEntries(orphan, resources, nullptr);
    }
    m_Releases.Clear();

    // Only this scene's current cache is trimmed.
    PathBuffersCacheRing* ring = m_Rings.Find(sceneId);
    if (!ring || !ring->Size())
        return;
    PathBuffersCache& cache = ring->Current();
    PathEntryList& evicted = m_Evicted;
    evicted.Clear();
    cache.Trim(evicted);
    PathEntryList& due = m_DueEntries;
    due.Clear();
    // Evicted entries stamped at or before this processing are destroyed; later ones go back into
    // the cache because their buffers may still be in use. The cache can therefore stay above its
    // limits until a later trim.
    for (PathTessellationEntry& entry : evicted) {
        if (entry.Release.Processing <= processing) {
            if (due.PushBack(std::move(entry)))
                continue;
        }
        if (!cache.Add(std::move(entry)))
            LibraryLogger::LogAllocationFailure();
    }
    DestroyCacheEntries(due, resources, &cache);
    evicted.Clear();
    due.Clear();
}

// Uses m_DueReleases as scratch, so it must not run while a caller still needs that list. The
// disabled path of ProcessPendingPaths calls DestroyTessellations directly for this reason. Caller
// holds m_Mutex.
void PathsManager::DestroyCacheEntries(PathEntryList& entries, BackendResourceBuffer& resources,
                                       PathBuffersCache* cache)
{
    PathReleaseList& releases = m_DueReleases;
    releases.Clear();
    if (!releases.Reserve(entries.Size())) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    for (PathTessellationEntry& entry : entries)
        releases.PushBack(std::move(entry.Release));
    DestroyTessellations(releases, resources, cache);
    releases.Clear();
}

void PathsManager::DestroyBuffers(const PathBuffers& buffers, BackendResourceBuffer& resources)
{
    // Trace begins and ends are nested, with the index buffer inside the vertex buffer.
    TraceResourceBegin(TraceVertexBufferDestroyed, buffers.VertexBufferId, PathBufferKind);
    TraceResourceBegin(TraceIndexBufferDestroyed, buffers.IndexBufferId, PathBufferKind);
    resources.DestroyVertexBuffer(buffers.VertexBufferId);
    resources.DestroyIndexBuffer(buffers.IndexBufferId);
    TraceResourceEnd(TraceIndexBufferDestroyed, buffers.IndexBufferId, PathBufferKind);
    TraceResourceEnd(TraceVertexBufferDestroyed, buffers.VertexBufferId, PathBufferKind);
}

void PathsManager::DestroyTessellations(PathReleaseList& releases, BackendResourceBuffer& resources,
                                        PathBuffersCache* cache)
{
    for (const PendingPathRelease& release : releases) {
        const uint32_t id = release.Record.TessellationId;
        const PathBuffers* buffers = m_Records.Find(id);
        if (!buffers) {
            // Ids up to the watermark were already destroyed by DestroyResources and are skipped
            // quietly. With a watermark of 120, id 100 is skipped silently while id 130 logs an
            // error.
            if (id > m_DestroyWatermark)
                LibraryLogger::LogParts(Logging::Error,
                                        "Trying to destroy path that is missing from collection with id: ", id);
            continue;
        }
        DestroyBuffers(*buffers, resources);
        // The buffers are destroyed first, then the erase records the removal in the changelogs;
        // the cache, when given, drops any entry with the same id.
        EraseRecord(id);
        if (cache)
            cache->RemoveId(id);
    }
}

void PathsManager::AddScene(uint32_t sceneId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A repeated call finds the ring already present and leaves its caches as they are; only a new
    // ring is built.
    auto [ring, inserted] = m_Rings.TryEmplace(sceneId);
    Changelog* log = ring ? m_Changelogs.TryEmplace(sceneId).first : nullptr;
    if (!log) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    // Removed is a map keyed by tessellation id, so marking one id twice stores it once.
    log->Removed.KeepErasedNodes();
    if (inserted && !ring->Build(m_Cache.RingSize, m_Cache.Capacity))
        LibraryLogger::LogAllocationFailure();
}

void PathsManager::RemoveScene(uint32_t sceneId, BackendResourceBuffer& resources)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (PathBuffersCacheRing* ring = m_Rings.Find(sceneId)) {
        for (uint32_t i = 0; i < ring->Size(); ++i) {
            PathBuffersCache& cache = ring->At(i);
            PathEntryList entries;
            while (cache.Count()) {
                PathTessellationEntry entry;
                const PathBuffers& first = cache.Entry(0).Buffers;
                // Entry 0 always fits its own counts, so each call takes the first entry. A failed
                // push breaks out of the loop, and the Clear below then drops the entries left
                // behind.
                if (!cache.TakeFitting(first.VertexCount, first.IndexCount, entry) || !entries.PushBack(std::move(entry)))
                    break;
            }
            // Destroying erases the records, which also touches this scene's changelog; that
            // changelog is removed below anyway.
            DestroyCacheEntries(entries, resources, nullptr);
            cache.Clear();
        }
        m_Rings.Erase(sceneId);
    }
    m_Changelogs.Erase(sceneId);
}

void PathsManager::BeginSceneFrame(uint32_t sceneId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only the slot moves: entries in the other caches wait until the ring comes back round to
    // them.
    if (PathBuffersCacheRing* ring = m_Rings.Find(sceneId))
        ring->Advance();
}

void PathsManager::ApplyResourceChangelog(uint32_t sceneId, IdHashMap<PathBuffers>& collection)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    Changelog* log = m_Changelogs.Find(sceneId);
    if (!log) {
        LibraryLogger::LogParts(Logging::Error, "Cannot update missing resource changelog for scene with ID: ",
                                sceneId);
        return;
    }
    // Removals are applied before additions. Since a removed id that was still pending leaves
    // Added, one replay never erases an id it adds.
    for (const auto& node : log->Removed)
        collection.Erase(node.Key);
    for (uint32_t id : log->Added) {
        const PathBuffers* record = m_Records.Find(id);
        if (!record) {
            // Every id in Added should still have a record, because erasing a record takes its id
            // out of Added.
            LibraryLogger::LogAssert("Manager resource was not found during changelog update!");
            continue;
        }
        auto [stored, inserted] = collection.TryEmplace(id, *record);
        if (!stored)
            LibraryLogger::LogAllocationFailure();
        else if (!inserted)
            *stored = *record;
    }
    // Both lists are emptied, so the next replay holds only later changes.
    log->Added.Clear();
    log->Removed.Clear();
}

void PathsManager::DestroyResources()
{
    CheckRenderThread("mirzel::PathsManager::DestroyResources");
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Owner.LibraryBuffer) {
        // Buffers are destroyed only when a library buffer exists, but the records are cleared
        // either way.
        for (const auto& node : m_Records)
            DestroyBuffers(node.Value, *m_Owner.LibraryBuffer);
    }
    // Each scene is told every id is gone before the records are cleared.
    for (const auto& node : m_Records)
        RemoveFromChangelogs(node.Key);
    m_Records.Clear();
    m_Releases.Clear();
    // Queued upload data is dropped without copying; spare storage is kept.
    m_Uploads.Clear();
    // Cached entries' buffers were already destroyed through their records above, so the caches
    // are just emptied.
    for (auto& node : m_Rings)
        node.Value.Clear();
    // Every id issued so far lies at or below the watermark, so later releases of those ids are
    // skipped without an error.
    m_DestroyWatermark = m_NextId - 1;
}

uint32_t PathsManager::LiveCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return uint32_t(m_Records.Size());
}

bool PathsManager::CopyRecords(pyq::dyn_array_vector<PathBuffers, LibraryMemory>& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Appends to `out`; on failure `out` is left as it was.
    if (!out.Reserve(out.Size() + uint32_t(m_Records.Size())))
        return false;
    for (const auto& node : m_Records)
        out.PushBack(node.Value);
    return true;
}

uint32_t PathsManager::PendingReleaseCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Releases.Size();
}

uint32_t PathsManager::PendingUploadCount(uint64_t processing)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const UploadList* uploads = m_Uploads.Find(processing);
    return uploads ? uploads->Size() : 0;
}

uint32_t PathsManager::CacheRingIndex(uint32_t sceneId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const PathBuffersCacheRing* ring = m_Rings.Find(sceneId);
    // An unknown scene also reads as slot 0.
    return ring ? ring->CurrentIndex() : 0;
}

PathBuffersCache* PathsManager::CurrentCache(uint32_t sceneId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    PathBuffersCacheRing* ring = m_Rings.Find(sceneId);
    // nullptr for an unknown scene or an empty ring.
    return ring && ring->Size() ? &ring->Current() : nullptr;
}

} // namespace mirzel
