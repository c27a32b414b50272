// Touch batches from the window to the current view.
#include "engine/VelmorApplication.h"

#include "logging/Log.h"

namespace engine {

namespace {
constexpr uint32_t MaximumTouchesPerBatch = 10;
} // namespace

void VelmorApplication::SendTouchEvents(const velmor::TouchEventData* events, uint32_t count)
{
    if (count > MaximumTouchesPerBatch) {
        Log(velmor::Logging::Error, "Too much touch events are trying to be sent");
        return;
    }
    if (velmor::View* view = ViewAt(CurrentViewIndex()))
        view->SendTouchEvents(events, count);
    m_Gestures.Dispatch(events, count);
}

} // namespace engine
