#include "geometry/FrameGeometry.h"

#include "logging/LibraryLogger.h"

namespace mirzel {

bool FrameGeometry::AppendDraw(const DrawCallRecord& record, const GeometryDrawRecord& draw)
{
    const uint32_t rangeCount = record.Ranges.Size();
    if (!Ranges.Reserve(rangeCount) || !Draws.Reserve(1) || !DrawRecords.Reserve(1))
        return !Logging::LibraryLogger::LogAllocationFailure();
    GeometryDraw entry;
    entry.Kind = record.Kind;
    entry.GeometryPresent = record.GeometryPresent;
    entry.FirstRange = Ranges.Size();
    entry.RangeCount = rangeCount;
    for (const PageRange& range : record.Ranges)
        Ranges.PushBack(range);
    Draws.PushBack(entry);
    DrawRecords.PushBack(draw);
    return true;
}

void* OwnedBlocks::Allocate(uint64_t bytes)
{
    if (!m_Blocks.Reserve(1))
        return nullptr;
    void* block = LibraryMemory::Allocate(size_t(bytes), alignof(uint64_t));
    if (block)
        m_Blocks.PushBack(block);
    return block;
}

void OwnedBlocks::Free()
{
    for (void* block : m_Blocks)
        LibraryMemory::Free(block, alignof(uint64_t));
    m_Blocks.Clear();
}

void FrameGeometry::Clear()
{
    PathAtlasBlocks.Free();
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
