/*
 * Builds the gesture recognizers, feeds them touch batches, and turns their callbacks into gesture
 * events for one view. Initialize must run before Dispatch. Recognizers report back through the
 * IGestureListener methods; each method fills a GestureEventData that Send forwards to the view.
 */
#include "gesture/GesturePolicy.h"

#include "logging/Log.h"

#include <velmor/Library.h>

#include <algorithm>

using gesture::GestureRecognizerBase;

void GesturePolicy::Initialize(velmor::View* view)
{
    // Only the dispatch list is cleared; m_Owned keeps older recognizers alive.
    m_Recognizers.clear();
    // Until a view is set, Send logs and drops every event.
    Append(std::make_unique<gesture::PanRecognizer>(this, m_Clock));
    Append(std::make_unique<gesture::FlingRecognizer>(this, m_Clock));
    Append(std::make_unique<gesture::TapRecognizer>(this, m_Clock));
    m_View = view;
}

void GesturePolicy::Append(std::unique_ptr<GestureRecognizerBase> recognizer)
{
    m_Recognizers.push_back(recognizer.get());
    // Lower priority sorts first, and the stable sort keeps insertion order among equals. None of
    // the three recognizers changes the base priority of 2, so the order stays pan, fling, tap.
    std::stable_sort(m_Recognizers.begin(), m_Recognizers.end(),
                     [](const GestureRecognizerBase* a, const GestureRecognizerBase* b) {
                         return a->Priority() < b->Priority();
                     });
    m_Owned.push_back(std::move(recognizer));
}

void GesturePolicy::Dispatch(const velmor::TouchEventData* batch, size_t count)
{
    for (GestureRecognizerBase* recognizer : m_Recognizers) {
        const int32_t state = recognizer->GetState();
        // Each remaining recognizer sees the same batch, in list order.
        if (!recognizer->IsEnabled() || state == GestureRecognizerBase::FailedOrFinished ||
            state == GestureRecognizerBase::Recognized)
            continue;
        recognizer->Dispatch(batch, count);
    }
}

void GesturePolicy::Send(const velmor::GestureEventData& event)
{
    if (!m_View) {
        Log(velmor::Logging::Critical, "Gestures won't work without a view");
        return;
    }
    m_View->SendGestureEvent(event, 0, 0, 0);
}

void GesturePolicy::OnPan(float downX, float downY, float centroidX, float centroidY, float deltaX, float deltaY)
{
    // Pan puts the delta in F[0] and F[1], the centroid in F[3] and F[4], and the last down
    // position in F[5] and F[6]; the other builders reuse F[3] and F[4] for their main position.
    velmor::GestureEventData event;
    event.Type = velmor::GestureEventData::Pan;
    event.F[0] = deltaX;
    event.F[1] = deltaY;
    event.F[3] = centroidX;
    event.F[4] = centroidY;
    event.F[5] = downX;
    event.F[6] = downY;
    Send(event);
}

void GesturePolicy::OnPanEnd(float x, float y)
{
    velmor::GestureEventData event;
    event.Type = velmor::GestureEventData::PanEnd;
    event.F[3] = x;
    event.F[4] = y;
    Send(event);
}

void GesturePolicy::OnFling(float endX, float endY, float startX, float startY, float durationMs)
{
    velmor::GestureEventData event;
    event.Type = velmor::GestureEventData::Fling;
    event.F[2] = durationMs;
    event.F[3] = endX;
    event.F[4] = endY;
    event.F[5] = startX;
    event.F[6] = startY;
    Send(event);
}

void GesturePolicy::OnTap(float x, float y)
{
    velmor::GestureEventData event;
    event.Type = velmor::GestureEventData::Tap;
    event.F[3] = x;
    event.F[4] = y;
    Send(event);
}
