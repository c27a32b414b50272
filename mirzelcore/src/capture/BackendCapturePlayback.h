#pragma once

#include <cstdint>

namespace mirzel {

class LoadedBackendCapture;
class RendererBackend;

// Where a loaded capture is drawn: the scene's current native target and
// depth-stencil (either may be null).
struct CapturePlaybackTarget {
    const void* NativeRenderTarget = nullptr;
    const void* NativeDepthStencil = nullptr;
};

// Render thread. Runs the capture's resource commands on `backend`, followed
// by the destruction of the captured target's colour texture and
// depth-stencil and the wrap of `target` under the captured description and
// ids, in one view (phase 0); then copies each stored buffer content through
// a map of its buffer. A buffer whose map fails is logged and skipped. False
// for an object that is not a live loaded capture (logged) or when memory runs
// out.
bool UploadBackendCapture(LoadedBackendCapture* capture, RendererBackend& backend,
                          const CapturePlaybackTarget& target);

// Render thread: BeginCommands, the captured command lists with their
// constant-buffer updates, EndCommands. 1 when it ran; 0 for an object that
// is not a live loaded capture (logged).
int32_t ExecuteBackendCapture(LoadedBackendCapture* capture, RendererBackend& backend);

} // namespace mirzel
