#pragma once

#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "path/PathRecord.h"
#include "resources/PathBuffers.h"
#include "resources/PathBuffersCache.h"
#include "tessellation/TessellationTypes.h"

#include <pyq/DynArrayVector.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;
class RendererBackend;
class SharedPathData;

// What the manager needs of the library.
struct PathsManagerOwner {
    BackendIdCounters* Ids = nullptr;
    RendererBackend* const* Backend = nullptr;
    // Written by DestroyResources (render thread, library mutex held).
    BackendResourceBuffer* LibraryBuffer = nullptr;
    // The library's processing counter: releases at -1 take its value.
    const std::atomic<uint64_t>* ProcessingCounter = nullptr;
};

// The settings of the path buffers cache, read once at construction.
struct PathBuffersCacheSettings {
    bool Enabled = false;
    uint32_t Capacity = 32768;
    uint32_t RingSize = 4;
};

// Owns the GPU buffers of every path tessellation of the library: runs the
// tessellation of a request, creates (or takes from a scene's cache) a
// vertex and an index buffer per tessellation, queues the data for upload at
// the processing's execution, keeps the scenes' path collections current
// through changelogs and destroys what paths released. Release and cache
// operations always take the mutex; the rest only while locking is on.
class PathsManager final : public PathTessellationOwner {
public:
    PathsManager(const PathsManagerOwner& owner, float pathsFactor, const PathBuffersCacheSettings& cache);
    ~PathsManager();
    PathsManager(const PathsManager&) = delete;
    PathsManager& operator=(const PathsManager&) = delete;

    void SetOwner(const PathsManagerOwner& owner) { m_Owner = owner; }
    float PathsFactor() const { return m_PathsFactor; }
    bool CacheEnabled() const { return m_Cache.Enabled; }

    // Tessellates `path` for `request` into new buffers (or cached ones that
    // fit), queues the upload for the processing of `resources` and adds
    // the record to the path. False when the tessellator fails, makes
    // nothing, or the buffers cannot be made.
    bool TessellatePath(SharedPathData& path, const TessellationRequest& request, PathBuffers& out,
                        BackendResourceBuffer& resources, uint32_t& tessellationId, uint32_t sceneId);
    // New buffers for `record`, whose ids and index format it takes.
    bool CreatePathBuffers(uint32_t& tessellationId, PathBuffers& record, BackendResourceBuffer& resources);
    // The buffers of a live tessellation.
    bool FindPathBuffers(uint32_t tessellationId, PathBuffers& out);

    // Render thread: copies the data tessellated by `processing` into its
    // buffers.
    void CopyTesseletionsDataToGPU(uint64_t processing);

    void ReleasePathTessellations(PathRecord* records, uint32_t count, uint64_t processing) override;
    // End of a scene's processing: destroys into `resources` what is due at
    // or before `processing` (cache off), or gathers the releases into the
    // scenes' caches and destroys what the trim of the scene's cache evicts.
    void ProcessPendingPaths(uint64_t processing, BackendResourceBuffer& resources, uint32_t sceneId);
    // Destroys the listed tessellations' buffers; with a cache given, their
    // entries leave it.
    void DestroyTessellations(PathReleaseList& releases, BackendResourceBuffer& resources, PathBuffersCache* cache);

    void AddScene(uint32_t sceneId);
    // A scene's cached buffers are destroyed into `resources` once.
    void RemoveScene(uint32_t sceneId, BackendResourceBuffer& resources);
    void BeginSceneFrame(uint32_t sceneId);
    void ApplyResourceChangelog(uint32_t sceneId, IdHashMap<PathBuffers>& collection);

    // Render thread, library mutex held: destroys every buffer.
    void DestroyResources();

    // For checks and statistics.
    uint32_t LiveCount();
    // Copies of every live tessellation's buffers, for a capture. False when
    // memory runs out.
    bool CopyRecords(pyq::dyn_array_vector<PathBuffers, LibraryMemory>& out);
    uint32_t PendingReleaseCount();
    uint32_t PendingUploadCount(uint64_t processing);
    uint32_t CacheRingIndex(uint32_t sceneId);
    PathBuffersCache* CurrentCache(uint32_t sceneId);
    uint32_t DestroyWatermark() const { return m_DestroyWatermark; }

private:
    struct Upload {
        uint32_t VertexBufferId = 0;
        uint32_t IndexBufferId = 0;
        uint32_t IndexFormat = 0;
        PathVertexArray Vertices;
        PathIndexArray Indices;
    };
    using UploadList = pyq::dyn_array_vector<Upload, LibraryMemory>;
    struct Changelog {
        pyq::dyn_array_vector<uint32_t, LibraryMemory> Added;
        IdHashMap<uint8_t> Removed;
    };

    uint32_t InsertRecord(const PathBuffers& record);
    void EraseRecord(uint32_t tessellationId);
    void AddToChangelogs(uint32_t tessellationId);
    void RemoveFromChangelogs(uint32_t tessellationId);
    void DestroyBuffers(const PathBuffers& buffers, BackendResourceBuffer& resources);
    void DestroyCacheEntries(PathEntryList& entries, BackendResourceBuffer& resources, PathBuffersCache* cache);
    uint64_t CurrentProcessing() const;
    // Storage of uploaded data for the next tessellation's output.
    void TakeSpareStorage(TessellationOutput& geometry);
    void KeepSpareStorage(UploadList& uploads);

    PathsManagerOwner m_Owner;
    float m_PathsFactor;
    PathBuffersCacheSettings m_Cache;
    std::mutex m_Mutex;
    UnorderedMap<uint64_t, UploadList, LibraryMemory> m_Uploads;
    // Uploaded data whose storage serves later tessellations, and an upload
    // list's storage for the next processing, so that paths made anew every
    // frame take no memory once a frame's worth is kept.
    UploadList m_Spares;
    uint32_t m_SpareHead = 0;
    UploadList m_IdleList;
    uint64_t m_SpareBytes = 0;
    PathReleaseList m_Releases;
    // Working lists of ProcessPendingPaths, kept for their storage.
    PathReleaseList m_DueReleases;
    PathEntryList m_Evicted;
    PathEntryList m_DueEntries;
    IdHashMap<PathBuffers> m_Records;
    IdHashMap<PathBuffersCacheRing> m_Rings;
    IdHashMap<Changelog> m_Changelogs;
    uint32_t m_NextId = 0;
    uint32_t m_DestroyWatermark = 0;
};

} // namespace mirzel
