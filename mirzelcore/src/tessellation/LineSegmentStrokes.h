#pragma once

#include "tessellation/PathContours.h"
#include "tessellation/TessellationTypes.h"

namespace mirzel {

// The fast path for paths of separate line segments (MoveTo and LineTo only)
// with butt or square caps: one rectangle per segment, with anti-aliasing
// snapped to quarter pixels and ringed by a half-pixel fringe (geometry kind
// 2). The commands are already at the request's scale.
bool StrokeLineSegmentCommands(const PathCommandBytes& commands, const TessellationRequest& request, bool antialiased,
                               TessellationOutput& output);

} // namespace mirzel
