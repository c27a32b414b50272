#pragma once

#include "resources/GeometryBuffers.h"

#include <mirzel/RendererBackend.h>

namespace mirzel {

class SceneBackendBuffers;
class SceneLibrary;
class SubmissionScene;
struct FrameStatistics;

// Render thread: hands a processed frame of `scene` to the back end in the
// fixed order (phase-0 resources, rendering between BeginCommands and
// EndCommands, phase-1 resources) and ends the frame of the texture cache
// and the scratch pools. `out` (may be null) receives the statistics.
void SubmitFrame(SceneLibrary& library, SubmissionScene& scene, SceneBackendBuffers* frame, FrameStatistics* out);

} // namespace mirzel
