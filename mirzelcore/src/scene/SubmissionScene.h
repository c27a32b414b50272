#pragma once

#include "resources/GeometryBuffers.h"
#include "scene/GpuTimingQueryFifo.h"
#include "stream/BackendResourceBuffer.h"

#include <cstdint>

namespace mirzel {

class BackendCaptureReceiver;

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
    // Gives back the two taken buffers once the back end has run them, so
    // that their storage serves a later frame; by default they are dropped.
    virtual void KeepSpentResourceCommands(BackendResourceBuffer&& target, BackendResourceBuffer&& release)
    {
        (void)target;
        (void)release;
    }
    // The geometry ring entry a frame was processed into; null when none.
    virtual GeometryBufferSet* GeometrySet(uint32_t ringIndex) = 0;
    // Takes the scene's backend-capture receiver (null when there is none).
    virtual BackendCaptureReceiver* TakeBackendCaptureReceiver() = 0;
    // Writes a backend capture of the frame just rendered with these views
    // and updates and delivers it to `receiver`. Render thread, before the
    // back end's EndCommands.
    virtual void DeliverBackendCapture(BackendCaptureReceiver& receiver, const BackendBufferView* views,
                                       uint32_t viewCount, const ConstantBufferUpdate* updates,
                                       uint32_t updateCount) = 0;
};

} // namespace mirzel
