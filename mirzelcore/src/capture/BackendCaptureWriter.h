#pragma once

#include "capture/BackendCaptureSources.h"

#include <mirzel/BackendTypes.h>

#include <cstdint>

namespace mirzel {

class CaptureBytes;
class RendererBackend;

// Writes a ".buff" capture of one frame's execution: the rendering command
// lists and constant-buffer updates the back end was just handed, the
// resource commands that re-create what they use (BackendCaptureResourceList)
// and the contents of the vertex and index buffers, read back from the back
// end. Render thread, between the frame's ExecuteRenderingCommands and its
// EndCommands. Null (logged) when memory runs out.
CaptureBytes* SerializeBackendCapture(const BackendCaptureSources& sources, RendererBackend& backend,
                                      const BackendBufferView* views, uint32_t viewCount,
                                      const ConstantBufferUpdate* updates, uint32_t updateCount);

} // namespace mirzel
