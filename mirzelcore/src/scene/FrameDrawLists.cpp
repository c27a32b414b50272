#include "scene/FrameDrawLists.h"

#include "scene/CommandPrepass.h"
#include "scene/RenderContext.h"

#include <algorithm>
#include <limits>

namespace mirzel {
namespace {

template <class List> void ReserveList(List& list, uint64_t count)
{
    const uint64_t room = list.Capacity() - list.Size();
    if (count <= room)
        return;
    list.Reserve(uint32_t(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max() - list.Size())));
}

} // namespace

void ReserveFrameDrawLists(FrameDrawLists& lists, const FrameDrawCounts& counts)
{
    FrameGeometry& geometry = lists.Geometry;
    const uint64_t* c = counts.Counts;
    ReserveList(geometry.Rects, c[CountRects]);
    ReserveList(geometry.RoundedRects, c[CountRoundedRects]);
    ReserveList(geometry.Quads, c[CountQuads]);
    ReserveList(geometry.Ellipses, c[CountEllipses]);
    ReserveList(geometry.StrokedRects, c[CountStrokedRects]);
    ReserveList(geometry.StrokedRoundedRects, c[CountStrokedRoundedRects]);
    ReserveList(geometry.StrokedEllipses, c[CountStrokedEllipses]);
}

} // namespace mirzel
