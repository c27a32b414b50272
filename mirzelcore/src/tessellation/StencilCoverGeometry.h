#pragma once

#include "tessellation/PathContours.h"
#include "tessellation/TessellationTypes.h"

namespace mirzel {

// Stencil-and-cover geometry (kind 3): a triangle fan per contour of more
// than two points {x, y, 1, 1} (first count indices), then a closed fringe
// strip per contour with (0, 0) outside and (1, 1) inside (second count
// indices). The bounds take in the fringe only. Fails with "Currently only AA
// paths are supported!" without anti-aliasing.
//
// Without `fringe` only the fans are made (second count 0, the bounds
// theirs): the fill then covers whole pixels. For paths whose edges lie so
// close that their fringes overlap, whose blends would add up.
bool BuildStencilCoverGeometry(ContourList& contours, const TessellationRequest& request, bool antialiased,
                               TessellationOutput& output, bool fringe = true);

} // namespace mirzel
