/*
 * Keeps released path buffers in an ordered list with a running byte total, so a later
 * tessellation can take one whose vertex and index counts are large enough. Trim ranks entries by
 * byte share and evicts from the small end once the byte limit or the count limit is passed.
 * PathBuffersCacheRing holds several such caches with one current slot, which Advance rotates.
 */
#include "resources/PathBuffersCache.h"

#include <algorithm>
#include <utility>

namespace mirzel {

// The byte pass of Trim stops at half the capacity: a capacity of 1000 gives a target of 500.
PathBuffersCache::PathBuffersCache(uint32_t capacity)
    : m_TargetBytes(capacity / 2)
    , m_CapacityBytes(capacity)
{
}

// Recomputes the size from the counts and format rather than reading ByteSize. With one divisor
// for all entries, the ranking is the same as ranking by bytes. Example: 100 vertices and 300
// 32-bit indices give 1600 + 1200 = 2800 bytes, a share of 0.5 of 5600.
float PathBuffersCache::ByteShare(const PathTessellationEntry& entry, uint32_t divisor)
{
    const PathBuffers& buffers = entry.Buffers;
    return float(PathBuffersBytes(buffers.VertexCount, buffers.IndexCount, buffers.IndexFormat)) / float(divisor);
}

bool PathBuffersCache::Add(PathTessellationEntry&& entry)
{
    // Read before the move, since the entry is moved-from afterwards; the total grows only when
    // the push succeeded.
    const uint32_t bytes = entry.ByteSize;
    if (!m_Entries.PushBack(std::move(entry)))
        return false;
    m_TotalBytes += bytes;
    return true;
}

bool PathBuffersCache::TakeFitting(uint32_t vertexCount, uint32_t indexCount, PathTessellationEntry& out)
{
    for (uint32_t i = 0; i < m_Entries.Size(); ++i) {
        const PathBuffers& buffers = m_Entries[i].Buffers;
        if (buffers.VertexCount >= vertexCount && buffers.IndexCount >= indexCount) {
            // The subtracted ByteSize is the same value Add counted; RemoveAt then closes the gap.
            out = std::move(m_Entries[i]);
            m_TotalBytes -= out.ByteSize;
            RemoveAt(i);
            return true;
        }
    }
    return false;
}

void PathBuffersCache::RemoveAt(uint32_t index)
{
    // Shifts the tail down one place, so the list order that TakeFitting scans in is kept.
    for (uint32_t j = index + 1; j < m_Entries.Size(); ++j)
        m_Entries[j - 1] = std::move(m_Entries[j]);
    m_Entries.PopBack();
    // Back inline once few enough are left.
    if (!m_Entries.IsInline() && m_Entries.Size() <= 4) {
        // Moves each remaining entry, in order, into a fresh vector.
        decltype(m_Entries) kept;
        for (PathTessellationEntry& entry : m_Entries)
            kept.PushBack(std::move(entry));
        m_Entries = std::move(kept);
    }
}

void PathBuffersCache::SortByScore(ScoreFunction score, uint32_t divisor)
{
    // Sorts by descending score, so the smallest shares end up last, where EvictLast takes them.
    // std::sort is not stable, so equal-sized entries land in no fixed order.
    std::sort(m_Entries.begin(), m_Entries.end(),
              [&](const PathTessellationEntry& a, const PathTessellationEntry& b) {
                  return score(a, divisor) > score(b, divisor);
              });
}

bool PathBuffersCache::EvictLast(PathEntryList& evicted)
{
    // Precondition: the cache is not empty. The byte total drops only once the entry is in
    // `evicted`; a failed push returns false and stops Trim.
    PathTessellationEntry& last = m_Entries[m_Entries.Size() - 1];
    const uint32_t bytes = last.ByteSize;
    if (!evicted.PushBack(std::move(last)))
        return false;
    m_TotalBytes -= bytes;
    RemoveAt(m_Entries.Size() - 1);
    return true;
}

void PathBuffersCache::Trim(PathEntryList& evicted)
{
    if (m_TotalBytes > m_CapacityBytes) {
        // Example: 1200 bytes over a capacity of 1000 evicts the smallest entries until at most
        // 500 bytes remain.
        SortByScore(m_ByteScore, m_TotalBytes);
        while (m_TotalBytes > m_TargetBytes && !m_Entries.Empty()) {
            if (!EvictLast(evicted))
                return;
        }
    }
    if (m_Entries.Size() > m_CountLimit) {
        // Re-sorts whatever the byte pass left: 33 entries evict the 17 smallest to reach 16.
        SortByScore(m_CountScore, m_Entries.Size());
        while (m_Entries.Size() > m_TargetCount) {
            if (!EvictLast(evicted))
                return;
        }
    }
}

void PathBuffersCache::RemoveId(uint32_t tessellationId)
{
    for (uint32_t i = 0; i < m_Entries.Size(); ++i) {
        // Removes only the first entry with this id; the call does nothing when no entry matches.
        if (m_Entries[i].Release.Record.TessellationId == tessellationId) {
            m_TotalBytes -= m_Entries[i].ByteSize;
            RemoveAt(i);
            return;
        }
    }
}

void PathBuffersCache::Clear()
{
    m_Entries.Deallocate();
    m_TotalBytes = 0;
}

bool PathBuffersCacheRing::Build(uint32_t size, uint32_t capacity)
{
    // Existing caches are emptied before they are dropped, and a rebuilt ring starts at slot 0.
    Clear();
    m_Caches.Clear();
    m_Current = 0;
    const uint32_t count = std::max(size, 1u);
    if (!m_Caches.Reserve(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        m_Caches.PushBack(PathBuffersCache(capacity));
    return true;
}

void PathBuffersCacheRing::Advance()
{
    // Wraps round: with three caches, slot 2 advances to 0.
    if (!m_Caches.Empty())
        m_Current = (m_Current + 1) % m_Caches.Size();
}

void PathBuffersCacheRing::Clear()
{
    // Empties each cache but keeps the ring's size and its current slot.
    for (PathBuffersCache& cache : m_Caches)
        cache.Clear();
}

} // namespace mirzel
