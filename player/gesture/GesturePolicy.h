#pragma once

#include "gesture/GestureRecognizer.h"

#include <memory>
#include <vector>

namespace velmor {
class View;
}

// Turns recognized gestures into gesture events of one view. Owned by the
// engine host; main thread only.
class GesturePolicy final : public gesture::IGestureListener {
public:
    explicit GesturePolicy(gesture::Clock clock) : m_Clock(std::move(clock)) {}

    // A new list with a pan, a fling and a tap recognizer serving `view`.
    // Recognizers of earlier calls stay owned here but see no more touches.
    void Initialize(velmor::View* view);
    // Every enabled recognizer that is not finished sees the batch.
    void Dispatch(const velmor::TouchEventData* batch, size_t count);
    const std::vector<gesture::GestureRecognizerBase*>& Recognizers() const { return m_Recognizers; }

    void OnPan(float downX, float downY, float centroidX, float centroidY, float deltaX, float deltaY) override;
    void OnPanEnd(float x, float y) override;
    void OnFling(float endX, float endY, float startX, float startY, float durationMs) override;
    void OnTap(float x, float y) override;

private:
    void Append(std::unique_ptr<gesture::GestureRecognizerBase> recognizer);
    void Send(const velmor::GestureEventData& event);

    gesture::Clock m_Clock;
    velmor::View* m_View = nullptr;
    std::vector<gesture::GestureRecognizerBase*> m_Recognizers;
    std::vector<std::unique_ptr<gesture::GestureRecognizerBase>> m_Owned;
};
