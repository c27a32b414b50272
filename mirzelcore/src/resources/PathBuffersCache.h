#pragma once

#include "memory/MemorySources.h"
#include "resources/PathBuffers.h"

#include <pyq/DynArrayVector.h>
#include <pyq/InlineVector.h>

#include <cstdint>

namespace mirzel {

using PathReleaseList = pyq::dyn_array_vector<PendingPathRelease, LibraryMemory>;
using PathEntryList = pyq::dyn_array_vector<PathTessellationEntry, LibraryMemory>;

// Released path buffers of one scene, kept for a later tessellation that
// fits, bounded by bytes and by entry count. Not locked: the paths manager
// holds its mutex around every call.
class PathBuffersCache {
public:
    using ScoreFunction = float (*)(const PathTessellationEntry& entry, uint32_t divisor);

    static constexpr uint32_t CountLimit = 32;

    explicit PathBuffersCache(uint32_t capacity);

    // The entry's share of `divisor`, by bytes: both trims rank by it.
    static float ByteShare(const PathTessellationEntry& entry, uint32_t divisor);

    // False (entry dropped by the caller) when memory runs out.
    bool Add(PathTessellationEntry&& entry);
    // Takes the first entry, in list order, with at least these counts.
    bool TakeFitting(uint32_t vertexCount, uint32_t indexCount, PathTessellationEntry& out);
    // Above the capacity, evicts the smallest entries down to half of it;
    // then above 32 entries, the smallest down to 16. The evicted entries
    // are appended to `evicted` in eviction order.
    void Trim(PathEntryList& evicted);
    void RemoveId(uint32_t tessellationId);
    // Empties the cache and frees its block.
    void Clear();

    uint32_t TotalBytes() const { return m_TotalBytes; }
    uint32_t CapacityBytes() const { return m_CapacityBytes; }
    uint32_t TargetBytes() const { return m_TargetBytes; }
    uint32_t Count() const { return m_Entries.Size(); }
    const PathTessellationEntry& Entry(uint32_t index) const { return m_Entries[index]; }
    bool IsInline() const { return m_Entries.IsInline(); }

private:
    void RemoveAt(uint32_t index);
    void SortByScore(ScoreFunction score, uint32_t divisor);
    bool EvictLast(PathEntryList& evicted);

    uint32_t m_TargetBytes;
    uint32_t m_CapacityBytes;
    uint32_t m_TargetCount = CountLimit / 2;
    uint32_t m_CountLimit = CountLimit;
    uint32_t m_TotalBytes = 0;
    pyq::InlineVector<PathTessellationEntry, 4, LibraryMemory> m_Entries;
    ScoreFunction m_ByteScore = &ByteShare;
    ScoreFunction m_CountScore = &ByteShare;
};

// The caches of one scene; the current one advances every frame of the
// scene, whether or not the cache is switched on.
class PathBuffersCacheRing {
public:
    // A size of 0 acts as 1. False when memory runs out.
    bool Build(uint32_t size, uint32_t capacity);
    void Advance();
    uint32_t CurrentIndex() const { return m_Current; }
    uint32_t Size() const { return m_Caches.Size(); }
    PathBuffersCache& Current() { return m_Caches[m_Current]; }
    PathBuffersCache& At(uint32_t index) { return m_Caches[index]; }
    void Clear();

private:
    uint32_t m_Current = 0;
    pyq::dyn_array_vector<PathBuffersCache, LibraryMemory> m_Caches;
};

} // namespace mirzel
