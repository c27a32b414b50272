/*
 * Reserves room for generated geometry in a ring of buffer sets, one set current at a time.
 * Allocate first splits a request's items into runs across the current set's vertex buffers
 * (pages) and appends one page range per run to the target record. It then gives each of those new
 * ranges a contiguous run of indices in the first index buffer with room. Buffers are created only
 * when no existing page has room, and placing advances only the per-page usage counts (mapping
 * Length). ResetCurrentEntry zeroes those counts and AdvanceRing moves to the next set, and Init
 * must succeed before any of this can place anything.
 */
#include "resources/ScratchBufferManager.h"

#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "stream/BackendResourceBuffer.h"

#include <algorithm>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// True when the running totals never decrease; zero or one entry counts as sorted, e.g. {3,7,7,12}
// passes and {3,7,5} fails.
bool SumsSorted(const uint32_t* sums, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        if (sums[i] < sums[i - 1])
            return false;
    }
    return true;
}

// Saturates rather than wraps, so a minimum count above 32 bits becomes UINT32_MAX in the 32-bit
// entry fields.
uint32_t ClampToU32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

} // namespace

// Stores the settings and sizes the ring; m_MinVertexCount is kept unclamped, and m_Current
// restarts at entry 0 even when called again.
bool ScratchBufferManager::Init(BackendIdCounters& ids, uint64_t minVertexCount, uint64_t minIndexCount,
                                uint32_t ringSize)
{
    m_Ids = &ids;
    m_MinVertexCount = minVertexCount;
    m_MinIndexCount = minIndexCount;
    m_Current = 0;
    if (m_MinIndexCount > MaxMinIndexCount) {
        LibraryLogger::LogParts(Logging::Warning, "Minimum index buffer size exceeds maximum size. Clamping to ",
                                MaxMinIndexCount);
        m_MinIndexCount = MaxMinIndexCount;
    }
    if (ringSize == 0 || ringSize > 8) {
        LibraryLogger::LogParts(Logging::Warning,
                                "Vertex/Index ring buffer size is incorrect, should be in the range [1;8]. Setting to ",
                                DefaultRingSize);
        ringSize = DefaultRingSize;
    }
    // On failure the counters and m_Ids are already stored, but Allocate and the other users
    // reject an empty ring.
    if (!m_Ring.Resize(ringSize)) {
        LibraryLogger::LogError("Unable to allocate the geometry ring!");
        return false;
    }
    return true;
}

bool ScratchBufferManager::Allocate(const GeometryRequest& request, BackendResourceBuffer& resources)
{
    // Both a null target and an empty ring (no successful Init) are reported through LogAssert
    // before anything is touched.
    if (!request.Target || m_Ring.Empty())
        return !LibraryLogger::LogAssert("Geometry request without a target or ring!");
    GeometryBufferSet& entry = m_Ring[m_Current];
    // Indices go to this request's ranges only: ranges an earlier request
    // left in the record keep theirs, which were counted by its own sizes.
    const uint32_t firstRange = request.Target->Ranges.Size();
    // Vertices must come first: PlaceIndices walks the ranges that this step appended, starting at
    // firstRange, so no range exists for it otherwise.
    if (!PlaceVertices(request, entry, resources))
        return false;
    return PlaceIndices(request, firstRange, entry, resources);
}

// Sizes the new buffer for the whole request, not just the remainder: uniform items need ItemCount
// × VerticesPerItem, and with running totals the last total can raise that, e.g. 10 items × 4 = 40
// raised to a last total of 55. The entry's type, format and minimum counts are set before
// CreateGeometryVertexBuffer receives the entry.
bool ScratchBufferManager::AddVertexBuffer(const GeometryRequest& request, GeometryBufferSet& entry,
                                           BackendResourceBuffer& resources)
{
    uint64_t wanted = uint64_t(request.ItemCount) * request.VerticesPerItem;
    if (request.VertexSums && request.VertexSumCount)
        wanted = std::max<uint64_t>(wanted, request.VertexSums[request.VertexSumCount - 1]);
    entry.VertexType = request.VertexType;
    entry.IndexFormat = request.IndexFormat;
    entry.RingCount = 1;
    entry.VerticesPerRingEntry = ClampToU32(m_MinVertexCount);
    entry.IndicesPerRingEntry = ClampToU32(m_MinIndexCount);
    return CreateGeometryVertexBuffer(entry, wanted, resources, *m_Ids, nullptr, request.Tag);
}

// Items with neither a per-item vertex count nor totals get one range holding only ItemCount,
// which PlaceIndices still fills with indices.
bool ScratchBufferManager::PlaceVertices(const GeometryRequest& request, GeometryBufferSet& entry,
                                         BackendResourceBuffer& resources)
{
    DrawCallRecord& target = *request.Target;
    if (request.VerticesPerItem == 0 && !request.VertexSums) {
        PageRange range;
        range.ItemCount = request.ItemCount;
        return target.Ranges.PushBack(range) || !LibraryLogger::LogError("Unable to allocate a page range!");
    }
    const uint32_t stride = VertexStride(request.VertexType);
    // The index format is checked here too, so a request with a bad format fails before any vertex
    // room is used.
    if (stride == 0 || request.VertexType >= GeometryVertexTypeLists || IndexByteSize(request.IndexFormat) == 0)
        return !LibraryLogger::LogAssertValue("Geometry request of an unknown vertex type:", request.VertexType);
    const bool varied = request.VertexSums != nullptr;
    if (varied) {
        if (request.VertexSumCount == 0)
            return !LibraryLogger::LogAssert("Invalid vertices sum vector shouldn't be zero sized!");
        if (!SumsSorted(request.VertexSums, request.VertexSumCount))
            return !LibraryLogger::LogAssert("Vertices sum vector should be sorted!");
    }
    // With running totals the item count is the number of totals, not ItemCount.
    const uint32_t itemCount = varied ? request.VertexSumCount : request.ItemCount;
    GeometryBufferSet::BufferList& buffers = entry.VertexBuffers[request.VertexType];
    GeometryBufferSet::MappingList& usage = entry.VertexMappings[request.VertexType];

    uint32_t placed = 0;
    for (uint32_t page = 0; placed < itemCount; ++page) {
        // A page index past the list means no existing buffer had room for the rest, so one is
        // added and it will appear at this index.
        const bool fresh = page >= buffers.Size();
        if (fresh && !AddVertexBuffer(request, entry, resources))
            return false;
        const uint64_t capacity = buffers[page].Bytes / stride;
        const uint64_t used = usage[page].Length;
        // Saturates at 0 so a page whose usage exceeds its capacity is skipped instead of
        // underflowing.
        const uint64_t room = capacity > used ? capacity - used : 0;
        uint32_t count = 0;
        uint64_t vertices = 0;
        if (!varied) {
            // VerticesPerItem is nonzero on this path, since the zero case without totals returned
            // above. Example: capacity 100, used 90, 4 per item gives room 10, so 2 items and 8
            // vertices fit.
            count = uint32_t(std::min<uint64_t>(room / request.VerticesPerItem, itemCount - placed));
            vertices = uint64_t(count) * request.VerticesPerItem;
        } else {
            // base is the total of the items already placed; each candidate's size is measured
            // from it.
            const uint32_t base = placed ? request.VertexSums[placed - 1] : 0;
            // The first item past the room; the items before it form the run.
            const uint32_t* end = std::upper_bound(request.VertexSums + placed, request.VertexSums + itemCount, room,
                                                   [base](uint64_t limit, uint32_t sum) { return sum - base > limit; });
            // Example: totals {3,7,12,20}, placed 1, base 3, room 6: relative sizes 4, 9, 17, so
            // upper_bound stops at 12 and one item of 4 vertices fits.
            count = uint32_t(end - (request.VertexSums + placed));
            vertices = count ? request.VertexSums[placed + count - 1] - base : 0;
        }
        if (count == 0) {
            // An item that a buffer made for this request cannot hold would
            // make new buffers forever.
            if (fresh)
                return !LibraryLogger::LogError("A geometry item is larger than a whole vertex buffer!");
            // An older page that is full is passed over; a later page, or a new one, takes the
            // run.
            continue;
        }
        PageRange range;
        range.VertexPage = page;
        // The run starts where the page's earlier users stopped.
        range.FirstVertex = uint32_t(used);
        range.ItemCount = count;
        range.VertexBufferId = buffers[page].Id;
        range.VertexType = request.VertexType;
        if (!target.Ranges.PushBack(range))
            return !LibraryLogger::LogError("Unable to allocate a page range!");
        // Usage grows by the run's vertices, not its items, so the next run starts right after
        // them.
        usage[page].Length = uint32_t(used + vertices);
        placed += count;
    }
    return true;
}

// Walks only the ranges appended by this request and gives each its own index run. Uniform items
// need ItemCount × IndicesPerItem indices per range; with running totals the range's indices are
// the difference of the totals at its ends. Each range goes into the first index page with room,
// which need not be the page of the previous range.
bool ScratchBufferManager::PlaceIndices(const GeometryRequest& request, uint32_t firstRange, GeometryBufferSet& entry,
                                        BackendResourceBuffer& resources)
{
    const bool varied = request.IndexSums != nullptr;
    if (varied) {
        if (request.IndexSumCount == 0)
            return !LibraryLogger::LogAssert("Invalid vector to sum of the indices!");
        if (!SumsSorted(request.IndexSums, request.IndexSumCount))
            return !LibraryLogger::LogAssert("Vertices sum vector should be sorted");
    }
    const uint32_t indexSize = IndexByteSize(request.IndexFormat);
    if (indexSize == 0 || request.IndexFormat >= GeometryIndexFormatLists)
        return !LibraryLogger::LogAssertValue("Geometry request of an unknown index format:", request.IndexFormat);
    GeometryBufferSet::BufferList& buffers = entry.IndexBuffers[request.IndexFormat];
    GeometryBufferSet::MappingList& usage = entry.IndexMappings[request.IndexFormat];
    DrawCallRecord& target = *request.Target;

    uint64_t itemsBefore = 0;
    for (uint32_t r = firstRange; r < target.Ranges.Size(); ++r) {
        PageRange& range = target.Ranges[r];
        uint64_t count = uint64_t(range.ItemCount) * request.IndicesPerItem;
        if (varied) {
            const uint64_t last = itemsBefore + range.ItemCount;
            // The ranges must not cover more items than there are index totals.
            if (last > request.IndexSumCount)
                return !LibraryLogger::LogAssert("Invalid vector to sum of the indices!");
            // Example: totals {6,12,18,30}, one item before and a range of 2 items: last is 3, so
            // 18 − 6 = 12 indices.
            count = (last ? request.IndexSums[last - 1] : 0) - (itemsBefore ? request.IndexSums[itemsBefore - 1] : 0);
        }
        itemsBefore += range.ItemCount;

        uint32_t page = 0;
        for (; page < buffers.Size(); ++page) {
            const uint64_t capacity = buffers[page].Bytes / indexSize;
            // The first comparison keeps the subtraction from underflowing when a page is
            // over-used.
            if (capacity >= usage[page].Length && capacity - usage[page].Length >= count)
                break;
        }
        // No page had room; the new buffer is expected at index page, and is sized for the whole
        // request or this range, whichever is larger.
        if (page == buffers.Size()) {
            entry.IndexFormat = request.IndexFormat;
            entry.RingCount = 1;
            entry.IndicesPerRingEntry = ClampToU32(m_MinIndexCount);
            const uint64_t wanted = std::max(uint64_t(request.ItemCount) * request.IndicesPerItem, count);
            if (!CreateGeometryIndexBuffer(entry, wanted, resources, *m_Ids, nullptr, request.IndexTag))
                return false;
            // A range larger than even a freshly made buffer cannot be placed anywhere.
            if (buffers[page].Bytes / indexSize < count)
                return !LibraryLogger::LogError("A geometry range is larger than a whole index buffer!");
        }
        // The range's indices begin at the page's current usage, which then advances by the
        // range's count.
        range.FirstIndex = usage[page].Length;
        range.IndexFormat = request.IndexFormat;
        range.IndexPage = page;
        range.IndexBufferId = buffers[page].Id;
        range.IndexCount = uint32_t(count);
        usage[page].Length = uint32_t(usage[page].Length + count);
    }
    return true;
}

// Splits the instances across the current entry's instance buffers in runs, one page range per
// run, as PlaceVertices does for uniform items of one vertex. A new buffer holds at least the
// remaining instances or the minimum vertex count, whichever is larger.
bool ScratchBufferManager::AllocateInstances(DrawCallRecord& target, uint32_t instanceCount,
                                             BackendResourceBuffer& resources)
{
    if (m_Ring.Empty())
        return false;
    GeometryBufferSet& entry = m_Ring[m_Current];
    uint32_t remaining = instanceCount;
    for (uint32_t page = 0; remaining > 0; ++page) {
        const bool fresh = page >= entry.InstanceBuffers.Size();
        if (fresh && !CreateInstanceVertexBuffer(entry, std::max<uint64_t>(remaining, m_MinVertexCount), resources,
                                                 *m_Ids, nullptr))
            return false;
        const uint64_t capacity = entry.InstanceBuffers[page].Bytes / VertexStride(VT_Instance);
        const uint64_t used = entry.InstanceMappings[page].Length;
        const uint64_t room = capacity > used ? capacity - used : 0;
        // A fresh buffer with no room would be created again on every pass, so that is a failure;
        // a full older page is just skipped.
        if (room == 0) {
            if (fresh)
                return !LibraryLogger::LogError("Unable to allocate instance data!");
            continue;
        }
        const uint32_t count = uint32_t(std::min<uint64_t>(room, remaining));
        PageRange range;
        range.VertexPage = page;
        range.FirstVertex = uint32_t(used);
        range.ItemCount = count;
        range.VertexBufferId = entry.InstanceBuffers[page].Id;
        range.VertexType = VT_Instance;
        if (!target.Ranges.PushBack(range))
            return !LibraryLogger::LogError("Unable to allocate a page range!");
        entry.InstanceMappings[page].Length = uint32_t(used + count);
        remaining -= count;
    }
    return true;
}

// Only the current entry is emptied; its buffers stay, so the next frame reuses them from offset
// 0.
void ScratchBufferManager::ResetCurrentEntry()
{
    if (m_Ring.Empty())
        return;
    GeometryBufferSet& entry = m_Ring[m_Current];
    const auto reset = [](GeometryBufferSet::MappingList& list) {
        for (GeometryMappingRecord& mapping : list) {
            mapping.Data = nullptr;
            mapping.Length = 0;
        }
    };
    for (GeometryBufferSet::MappingList& list : entry.VertexMappings)
        reset(list);
    reset(entry.InstanceMappings);
    for (GeometryBufferSet::MappingList& list : entry.IndexMappings)
        reset(list);
}

// Wraps around, e.g. with 4 entries the current index goes 3 → 0.
void ScratchBufferManager::AdvanceRing()
{
    if (!m_Ring.Empty())
        m_Current = (m_Current + 1) % m_Ring.Size();
}

// Every entry is destroyed, not only the current one; m_Current is left as it was.
void ScratchBufferManager::DestroyResources(BackendResourceBuffer& resources)
{
    for (GeometryBufferSet& entry : m_Ring)
        DestroyGeometryBuffers(entry, resources, nullptr);
}

} // namespace mirzel
