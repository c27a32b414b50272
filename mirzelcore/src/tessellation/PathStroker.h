#pragma once

#include "tessellation/PathContours.h"
#include "tessellation/TessellationTypes.h"

#include <cstdint>

namespace mirzel {

// A path of many tiny dashes stays bounded: past this many dashes per path
// the stroke is drawn undashed.
constexpr uint32_t MaximumDashesPerPath = 1u << 16;
// Round joins and caps never use more chords per half turn than this, however
// wide the stroke: 128 keep strokes up to about 6600 pixels wide within their
// quarter pixel.
constexpr uint32_t MaximumRoundSegments = 128;
// One stroked path writes at most this many indices (64 MiB of them, with
// vertices of about the same size): round arcs get fewer chords to fit, and
// a path larger even with two is not drawn.
constexpr uint32_t MaximumStrokeIndices = 1u << 24;

// Chords per half turn for round joins and caps of half width `halfWidth`:
// ceil(pi / (2 acos(t / (t + 0.25)))), at least 2 and at most
// MaximumRoundSegments, computed in double.
uint32_t RoundSegmentCount(float halfWidth);

// Cuts the contours into dashes (even entries) and gaps (odd entries),
// starting `offset` into the pattern. Logs and leaves the contours undashed
// for a non-finite offset or sum, or more than MaximumDashesPerPath dashes; a
// sum within 0.001 of 0 leaves them undashed silently. False only when memory
// runs out.
bool DashPath(ContourList& contours, const float* values, uint32_t count, float offset);

// Join vectors and flags for every point, for a stroke of half width
// `halfWidth` with `antialiasWidth` (1 or 0) of fringe.
void PrepareJoins(ContourList& contours, float halfWidth, float antialiasWidth, int32_t join, float miterLimit);

// Scales widths and dashes, dashes, and strokes the contours: stroke
// triangles for scaled widths of at least 1 pixel, hairline quads below.
bool StrokeContours(ContourList& contours, const TessellationRequest& request, bool antialiased,
                    TessellationOutput& output);

// Stroke body, joins and caps with a one-pixel fringe (geometry kind 0).
bool TessellateStrokes(ContourList& contours, const TessellationRequest& request, float width, bool antialiased,
                       TessellationOutput& output);

// One quad a pixel to each side of every segment (geometry kind 1, both
// counts 0). The output must start empty.
bool ProcessHairlineStrokes(const ContourList& contours, TessellationOutput& output);

// Appends the hairline quad of one segment: P0 - n, P0 + n, P1 - n, P1 + n
// with the signed distance (+1, -1) as fourth component.
void AppendHairlineQuad(TessellationOutput& output, float x0, float y0, float x1, float y1);

} // namespace mirzel
