#pragma once

#include "resources/GeometryBuffers.h"
#include "scene/GpuTimingQueryFifo.h"
#include "stream/BackendResourceBuffer.h"

#include <cstdint>

namespace mirzel {

// What the execution of a processed frame needs of its scene. Called on the
// render thread while the scene's next frame may be processed elsewhere: the
// Take operations move the buffer out under the scene's mutex (while locking
// is on) so that processing can keep appending.
class SubmissionScene {
public:
    virtual ~SubmissionScene() = default;

    virtual uint32_t SceneId() const = 0;
    virtual GpuTimingQueryFifo& TimingQueries() = 0;
    // The frame resource commands of this processing (executed before
    // rendering); empty when there are none.
    virtual BackendResourceBuffer TakeTargetResourceCommands(uint64_t processing) = 0;
    // The release commands of this processing (executed after rendering).
    virtual BackendResourceBuffer TakeKeyedResourceCommands(uint64_t processing) = 0;
    // Forgets both resource-command entries of this processing.
    virtual void ReleaseTargetResourceCommands(uint64_t processing) = 0;
    // The geometry ring entry a frame was processed into; null when none.
    virtual GeometryBufferSet* GeometrySet(uint32_t ringIndex) = 0;
    // Takes the scene's backend-capture receiver (true when there was one).
    virtual bool TakeBackendCaptureReceiver() = 0;
};

} // namespace mirzel
