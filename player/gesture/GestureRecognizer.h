/*
 * Declares the recognizers and the listener they report to. GestureRecognizerBase owns the touch
 * slots, the state and the clock. Its Dispatch calls the three virtual phase hooks that
 * TapRecognizer, PanRecognizer and FlingRecognizer override. Each subclass holds its own
 * thresholds. Positions are in pixels, and distances are compared in units by dividing by
 * PixelsPerUnit or its square.
 */
#pragma once

#include <velmor/InputEvents.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

// Tap, pan and fling recognizers over the touches the window reports, beside
// the touches the view gets itself. Main thread only.
namespace gesture {

// Monotonic time in nanoseconds.
using Clock = std::function<int64_t()>;

// Pixels per distance unit: millimetres at 1600 dots per inch.
constexpr float PixelsPerUnit = 62.992126f;
// The square of PixelsPerUnit, used to turn squared pixel distances into squared units.
constexpr float SquaredPixelsPerUnit = 3968.008f;
// Marks a position that has not yet been measured.
constexpr float Unset = std::numeric_limits<float>::max();

// Callbacks a recognizer makes once it decides. The pan delta is the previous centroid minus the
// current one.
class IGestureListener {
public:
    virtual ~IGestureListener() = default;
    virtual void OnPan(float downX, float downY, float centroidX, float centroidY, float deltaX, float deltaY) = 0;
    virtual void OnPanEnd(float x, float y) = 0;
    virtual void OnFling(float endX, float endY, float startX, float startY, float durationMs) = 0;
    virtual void OnTap(float x, float y) = 0;
};

// A touch a recognizer follows, with its current position.
struct TrackedTouch {
    // In m_Slots this stays the record that added the touch; in the changed list it is the batch's
    // record.
    velmor::TouchEventData Touch;
    int32_t X = 0;
    int32_t Y = 0;
};

class GestureRecognizerBase {
public:
    // A recognizer moves from Possible to Began when enough touches are down, and to Changed once
    // motion counts; Cancel returns it to Possible. GesturePolicy skips FailedOrFinished and
    // Recognized.
    enum State : int32_t { Possible = 0, Began = 1, FailedOrFinished = 2, Recognized = 3, Changed = 4 };
    enum Kind : int32_t { PanKind = 0, FlingKind = 1, TapKind = 2 };

    GestureRecognizerBase(IGestureListener* listener, Clock clock) : m_Listener(listener), m_Clock(std::move(clock)) {}
    virtual ~GestureRecognizerBase() = default;

    // Gets the whole batch; the moved and ended hooks get only tracked records.
    virtual void OnTouchesBegan(const velmor::TouchEventData* /*records*/, size_t /*count*/) {}
    virtual void OnTouchesMoved(const TrackedTouch* /*changed*/, size_t /*count*/) {}
    virtual void OnTouchesEnded(const TrackedTouch* /*changed*/, size_t /*count*/) {}
    virtual void OnRecognized() {}
    virtual int32_t GetKind() const = 0;

    // One batch, each kind of change delivered at most once.
    void Dispatch(const velmor::TouchEventData* batch, size_t count);

    int32_t GetState() const { return m_State; }
    bool IsEnabled() const { return m_Enabled; }
    int32_t Priority() const { return m_Priority; }
    size_t TrackedCount() const { return m_TrackedCount; }

protected:
    // At most seven touches are tracked at once.
    static constexpr size_t SlotCount = 7;

    // Fills the changed-touch list with the batch's records of tracked
    // touches and moves those touches; true when there are any.
    bool UpdateTrackedTouches(const velmor::TouchEventData* batch, size_t count);
    void AddTouch(const velmor::TouchEventData& record);
    void RemoveTouch(int32_t id);
    // Removes the touches of the up records among `changed`.
    void RemoveEnded(const TrackedTouch* changed, size_t count);
    // Adds the batch's down records while fewer than `limit` are tracked.
    void AddDownTouches(const velmor::TouchEventData* records, size_t count, size_t limit,
                        const std::function<void()>& onAdded = {});
    void Centroid(float& x, float& y) const;
    // The slots are not cleared; a count of zero hides them.
    void Cancel()
    {
        m_State = Possible;
        m_TrackedCount = 0;
    }
    // Without a clock every time reads 0, so every elapsed time is 0.
    int64_t NowNanoseconds() const { return m_Clock ? m_Clock() : 0; }
    // Integer division drops any fraction of a millisecond.
    int64_t NowMilliseconds() const { return NowNanoseconds() / 1'000'000; }
    static size_t CountDowns(const velmor::TouchEventData* records, size_t count);

    int32_t m_State = Possible;
    bool m_Enabled = true;
    bool m_BeganDelivered = false;
    bool m_MovedDelivered = false;
    bool m_EndedDelivered = false;
    // Lower values come earlier in GesturePolicy's dispatch order.
    int32_t m_Priority = 2;
    // Only the first m_TrackedCount slots hold touches.
    std::array<TrackedTouch, SlotCount> m_Slots{};
    size_t m_TrackedCount = 0;
    // Reused by each UpdateTrackedTouches call, so the pointer passed to a hook is valid only
    // until the next such call.
    std::vector<TrackedTouch> m_Changed;
    // May be null; every callback is guarded by a check.
    IGestureListener* m_Listener;
    Clock m_Clock;
};

class TapRecognizer final : public GestureRecognizerBase {
public:
    using GestureRecognizerBase::GestureRecognizerBase;
    void OnTouchesBegan(const velmor::TouchEventData* records, size_t count) override;
    void OnTouchesEnded(const TrackedTouch* changed, size_t count) override;
    int32_t GetKind() const override { return TapKind; }

private:
    uint32_t m_MaximumTouches = 1;
    // Compared with the elapsed nanoseconds, so it is scaled by 1,000,000.
    uint32_t m_MaximumDurationMs = 250;
    // In pixels, as the straight-line distance between down and up.
    uint32_t m_MaximumMovement = 40;
    float m_StartX = 0.0f;
    float m_StartY = 0.0f;
    int64_t m_StartTime = 0;
};

class PanRecognizer final : public GestureRecognizerBase {
public:
    using GestureRecognizerBase::GestureRecognizerBase;
    void OnTouchesBegan(const velmor::TouchEventData* records, size_t count) override;
    void OnTouchesMoved(const TrackedTouch* changed, size_t count) override;
    void OnTouchesEnded(const TrackedTouch* changed, size_t count) override;
    int32_t GetKind() const override { return PanKind; }

private:
    uint64_t m_MinimumTouches = 1;
    uint64_t m_MaximumTouches = 2;
    float m_AccumulatedDistance = 0.0f;
    float m_CentroidX = Unset;
    float m_CentroidY = Unset;
    // In units: 0.5 is about 31.5 pixels.
    float m_StartThreshold = 0.5f;
    float m_LastDownX = Unset;
    float m_LastDownY = Unset;
    float m_EndCentroidX = Unset;
    float m_EndCentroidY = Unset;
    float m_LastDeltaX = 0.0f;
    float m_LastDeltaY = 0.0f;
};

class FlingRecognizer final : public GestureRecognizerBase {
public:
    using GestureRecognizerBase::GestureRecognizerBase;
    void OnTouchesBegan(const velmor::TouchEventData* records, size_t count) override;
    void OnTouchesMoved(const TrackedTouch* changed, size_t count) override;
    void OnTouchesEnded(const TrackedTouch* changed, size_t count) override;
    int32_t GetKind() const override { return FlingKind; }

private:
    uint64_t m_MinimumTouches = 1;
    uint64_t m_MaximumTouches = 2;
    float m_CurrentX = Unset;
    float m_CurrentY = Unset;
    int64_t m_LastUpdateMs = 0;
    int64_t m_StrokeStartMs = 0;
    // The longest gap between moves, and between the last move and the lift, that still counts as
    // one stroke.
    int64_t m_MaximumPauseMs = 120;
    // In squared units: 0.25 means a distance of 0.5 units, about 31.5 pixels.
    float m_MinimumSquaredDistance = 0.25f;
    // lowest marks that no stroke has started.
    float m_ReferenceX = std::numeric_limits<float>::lowest();
    float m_ReferenceY = std::numeric_limits<float>::lowest();
    float m_ReleaseX = Unset;
    float m_ReleaseY = Unset;
};

} // namespace gesture
