#include "scene/FrameDrawLists.h"

#include "prepass/CommandPrepass.h"
#include "scene/RenderContext.h"

#include <cstdint>

namespace mirzel {

namespace {

// One item per counted shape; counts past the list range are left to growth.
template <class List> bool ReserveItems(List& list, uint64_t count)
{
    if (count > UINT32_MAX - list.Size())
        return false;
    return list.Reserve(uint32_t(count));
}

} // namespace

bool FrameDrawLists::Reserve(const FrameDrawCounts& counts)
{
    const uint64_t* c = counts.Counts;
    bool reserved = ReserveItems(Geometry.Rects, c[CountRects]);
    reserved &= ReserveItems(Geometry.RoundedRects, c[CountRoundedRects]);
    reserved &= ReserveItems(Geometry.Quads, c[CountQuads]);
    // Every quad carries its edge flags.
    reserved &= ReserveItems(Geometry.EdgeFlags, c[CountQuads]);
    reserved &= ReserveItems(Geometry.Ellipses, c[CountEllipses]);
    reserved &= ReserveItems(Geometry.StrokedRects, c[CountStrokedRects]);
    reserved &= ReserveItems(Geometry.StrokedRoundedRects, c[CountStrokedRoundedRects]);
    reserved &= ReserveItems(Geometry.StrokedEllipses, c[CountStrokedEllipses]);
    return reserved;
}

} // namespace mirzel
