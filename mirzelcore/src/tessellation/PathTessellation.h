#pragma once

#include "tessellation/TessellationTypes.h"

namespace mirzel {

class SharedPathData;

// Turns one path and request into GPU geometry: the fill mesh, or for
// strokes dashing and then stroke triangles or hairline quads, or with mode 3
// the stencil-and-cover geometry. Runs on the thread that processes the
// scene and opens its own scratch scope. `output` is reset first; on failure
// it may hold a partial result that the caller drops.
//
// Logs "Unknown path command encountered!" and fails on a record it cannot
// read.
bool TessellatePathGeometry(const SharedPathData& path, const TessellationRequest& request, bool antialiased,
                            TessellationOutput& output);

// Hairlines (flag 8) without dashes: analytic curve patches and edge quads
// (geometry kind 1), the counts splitting the two draws.
bool TessellateHairlinePath(const SharedPathData& path, const TessellationRequest& request, TessellationOutput& output);

// Strokes a path of MoveTo and LineTo commands (the line-segments hint) with
// butt or square caps as rectangles (geometry kind 2); fails with an
// assertion for other caps or commands.
bool StrokeMultiLineSegments(const SharedPathData& path, const TessellationRequest& request, bool antialiased,
                             TessellationOutput& output);

} // namespace mirzel
