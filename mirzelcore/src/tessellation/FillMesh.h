#pragma once

#include "tessellation/PathContours.h"
#include "tessellation/TessellationTypes.h"

#include <cstdint>

namespace mirzel {

// The sweep-line fill of closed contours: edges in double precision along the
// longer side of the bounds, every crossing split, a winding number per
// region, inside regions cut into monotone pieces and triangulated. With
// anti-aliasing the boundary gets a one-pixel fringe (coverage 1 half a pixel
// inside, 0 half a pixel outside) around an interior shrunk to match.
//
// Appends unshared triangles {x, y, 0, coverage} to `output` (capacity
// reserved once from the counted triangles) and grows its bounds. Scratch
// memory comes from the calling thread's scope arena, which must be open.
// Failed, with a log, when memory runs out; TooManyCrossings, with the
// sweep's log, when the crossings multiply beyond 170 times the starting
// edges: the sweep splits crossings as it goes, so the part swept so far is
// no mesh of the whole path, and `output` is left for another fill.
enum class FillMeshResult : uint8_t { Filled, Failed, TooManyCrossings };
FillMeshResult TessellateFillMesh(const ContourList& contours, int32_t fillRule, bool antialiased,
                                  TessellationOutput& output);

} // namespace mirzel
