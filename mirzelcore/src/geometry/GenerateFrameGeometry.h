#pragma once

#include "geometry/FrameGeometry.h"
#include "resources/GeometryBuffers.h"

namespace mirzel {

class RendererBackend;

// Writes the vertices and indices of every reserved draw of `lists` into the
// buffers of the frame's geometry ring entry `slot`, mapping each buffer at
// its first use (once per frame; the mapping is kept in the slot until the
// buffers are unmapped). Render thread, after the frame's executors are done.
void GenerateFrameGeometry(const FrameGeometry& lists, GeometryBufferSet* slot, RendererBackend& backend);

} // namespace mirzel
