/*
 * Implements the frame lists' draw append and their whole-set Swap and Clear. It also implements
 * OwnedBlocks, a bump allocator over library-heap blocks that hands out path-atlas mesh memory and
 * keeps its blocks across Rewind.
 */
#include "geometry/FrameGeometry.h"

#include "logging/LibraryLogger.h"

#include <utility>

namespace mirzel {

bool FrameGeometry::AppendDraw(const DrawCallRecord& record, const GeometryDrawRecord& draw)
{
    const uint32_t rangeCount = record.Ranges.Size();
    // Room is reserved in all three lists before any push, so the pushes cannot fail partway and
    // Draws and DrawRecords stay parallel.
    if (!Ranges.Reserve(rangeCount) || !Draws.Reserve(1) || !DrawRecords.Reserve(1))
        return !Logging::LibraryLogger::LogAllocationFailure();
    GeometryDraw entry;
    entry.Kind = record.Kind;
    entry.GeometryPresent = record.GeometryPresent;
    // For example, with 5 ranges already stored and a record of 2, FirstRange is 5 and the new
    // ranges sit at indices 5 and 6.
    entry.FirstRange = Ranges.Size();
    entry.RangeCount = rangeCount;
    for (const PageRange& range : record.Ranges)
        Ranges.PushBack(range);
    Draws.PushBack(entry);
    DrawRecords.PushBack(draw);
    return true;
}

namespace {
// Small meshes share a block; a larger one gets a block of its own size.
constexpr uint64_t SharedBlockBytes = uint64_t(1) << 20;
} // namespace

void* OwnedBlocks::Allocate(uint64_t bytes)
{
    // Rounds up to a multiple of 8, so 13 becomes 16. Every piece then starts eight-byte aligned
    // within a block that is itself so aligned.
    bytes = (bytes + 7) & ~uint64_t(7);
    // Searches from the current block forward. Only the current block is partly used; later ones
    // are empty after a Rewind. Room left in earlier blocks is not revisited until the next
    // Rewind.
    for (uint32_t i = m_Current; i < m_Blocks.Size(); ++i) {
        const uint64_t used = i == m_Current ? m_Used : 0;
        if (m_Blocks[i].Bytes - used >= bytes) {
            m_Current = i;
            m_Used = used + bytes;
            return m_Blocks[i].Data + used;
        }
    }
    // Reserved before the heap allocation, so the PushBack cannot fail after memory has been
    // taken.
    if (!m_Blocks.Reserve(1))
        return nullptr;
    // A request of 3 MiB gets a 3 MiB block; anything up to 1 MiB gets a shared 1 MiB block.
    const uint64_t size = bytes > SharedBlockBytes ? bytes : SharedBlockBytes;
    auto* data = static_cast<uint8_t*>(LibraryMemory::Allocate(size_t(size), alignof(uint64_t)));
    if (!data)
        return nullptr;
    m_Blocks.PushBack(Block{data, size});
    m_Current = m_Blocks.Size() - 1;
    m_Used = bytes;
    return data;
}

void OwnedBlocks::Free()
{
    // Returns every block to the heap and rewinds, leaving an empty allocator.
    for (const Block& block : m_Blocks)
        LibraryMemory::Free(block.Data, alignof(uint64_t));
    m_Blocks.Clear();
    Rewind();
}

uint64_t OwnedBlocks::CapacityBytes() const
{
    uint64_t bytes = 0;
    for (const Block& block : m_Blocks)
        bytes += block.Bytes;
    return bytes;
}

// A list added to the set joins Swap and Clear.
static_assert(sizeof(FrameGeometry) == 14 * sizeof(FrameGeometry::List<float>) + sizeof(OwnedBlocks));

void FrameGeometry::Swap(FrameGeometry& other) noexcept
{
    Rects.Swap(other.Rects);
    RoundedRects.Swap(other.RoundedRects);
    Quads.Swap(other.Quads);
    Ellipses.Swap(other.Ellipses);
    StrokedRects.Swap(other.StrokedRects);
    StrokedRoundedRects.Swap(other.StrokedRoundedRects);
    StrokedEllipses.Swap(other.StrokedEllipses);
    EdgeFlags.Swap(other.EdgeFlags);
    PathAtlasMeshes.Swap(other.PathAtlasMeshes);
    PathAtlasBlocks.Swap(other.PathAtlasBlocks);
    Floats.Swap(other.Floats);
    TextDraws.Swap(other.TextDraws);
    Draws.Swap(other.Draws);
    DrawRecords.Swap(other.DrawRecords);
    Ranges.Swap(other.Ranges);
}

void FrameGeometry::Clear()
{
    // Only rewinds: the blocks are kept for the next frame. The mesh pointers into them are
    // cleared just below.
    PathAtlasBlocks.Rewind();
    Rects.Clear();
    RoundedRects.Clear();
    Quads.Clear();
    Ellipses.Clear();
    StrokedRects.Clear();
    StrokedRoundedRects.Clear();
    StrokedEllipses.Clear();
    EdgeFlags.Clear();
    PathAtlasMeshes.Clear();
    Floats.Clear();
    TextDraws.Clear();
    Draws.Clear();
    DrawRecords.Clear();
    Ranges.Clear();
}

} // namespace mirzel
