#pragma once

#include "geometry/GeometryGenerators.h"

#include <cstdint>

// Kinds 0 and 6: every rectangle item becomes an inner quad at full coverage
// and an outer ring half a pixel out at zero coverage (8 vertices, 30
// indices). The hottest generator of a frame of plain rectangles or images,
// so it has a vector path; the scalar one is its fallback and its reference.

namespace mirzel::geometry {

// The inner quad, then the fringe between it (vertices 0-3) and the outer
// ring (4-7).
inline constexpr uint16_t AntialiasedRectIndices[30] = {0, 1, 2, 0, 2, 3, 0, 4, 5, 0, 5, 1, 1, 5, 6,
                                                        1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};

// Items are read from input.Lists.Rects (already checked to be in the list)
// into room the caller has checked too.
void AntialiasedRects(const GeneratorInput& input, bool textured);

void AntialiasedRectsScalar(const GeneratorInput& input, bool textured);

// How the vector path stores: streaming stores skip reading each line into
// the caches first, which pays for a range too large to stay cached (the
// default streams from StreamFromBytes on); plain stores leave small ranges
// in the caches. Streaming needs aligned memory and falls back to plain.
enum class VectorStores { BySize, Plain, Streaming };
inline constexpr uint64_t StreamFromBytes = 512 * 1024;

// Same bytes as the scalar path for every input; false (nothing written) on
// a build without the vector path.
bool AntialiasedRectsVector(const GeneratorInput& input, bool textured, VectorStores stores = VectorStores::BySize);

} // namespace mirzel::geometry
