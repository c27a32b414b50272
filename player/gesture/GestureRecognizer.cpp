/*
 * Tracks touches for each recognizer and decides tap, pan and fling from them. Dispatch scans a
 * batch and calls each phase hook at most once. OnTouchesBegan gets the whole batch, while the
 * moved and ended hooks get only the records of already tracked touches, as gathered by
 * UpdateTrackedTouches. Subclasses add and remove touches with the slot helpers, measure the mean
 * position with Centroid, and call Cancel to return to Possible with nothing tracked.
 */
#include "gesture/GestureRecognizer.h"

#include <cmath>

namespace gesture {

using velmor::TouchEventData;

size_t GestureRecognizerBase::CountDowns(const TouchEventData* records, size_t count)
{
    size_t downs = 0;
    for (size_t i = 0; i < count; ++i)
        downs += records[i].Phase == TouchEventData::Began ? 1 : 0;
    return downs;
}

void GestureRecognizerBase::Dispatch(const TouchEventData* batch, size_t count)
{
    // The flags are reset for each batch, so a batch with several moved records still produces one
    // OnTouchesMoved call.
    m_BeganDelivered = false;
    m_MovedDelivered = false;
    m_EndedDelivered = false;
    for (size_t i = 0; i < count; ++i) {
        switch (batch[i].Phase) {
        case TouchEventData::Began:
            // The first down record hands the whole batch to the hook, which picks out the down
            // records itself.
            if (!m_BeganDelivered) {
                m_BeganDelivered = true;
                OnTouchesBegan(batch, count);
            }
            break;
        case TouchEventData::Moved:
            // Record order matters: in a batch of a down then a move, the down is handled first,
            // so its touch is already tracked for the move.
            if (!m_MovedDelivered && UpdateTrackedTouches(batch, count)) {
                m_MovedDelivered = true;
                OnTouchesMoved(m_Changed.data(), m_Changed.size());
            }
            break;
        case TouchEventData::Ended:
            // UpdateTrackedTouches runs again here, so the ended hook sees every tracked record of
            // the batch, moved ones included. Example: with touches 1 and 2 tracked and a batch
            // holding a move of 1 and an up of 2, both hooks get both records, and RemoveEnded
            // drops only touch 2.
            if (!m_EndedDelivered && UpdateTrackedTouches(batch, count)) {
                m_EndedDelivered = true;
                OnTouchesEnded(m_Changed.data(), m_Changed.size());
            }
            break;
        default:
            break;
        }
    }
}

bool GestureRecognizerBase::UpdateTrackedTouches(const TouchEventData* batch, size_t count)
{
    m_Changed.clear();
    for (size_t i = 0; i < count; ++i) {
        for (size_t slot = 0; slot < m_TrackedCount; ++slot) {
            // Records of untracked touches are skipped. The slot's Touch keeps its original
            // record; only X and Y follow the moves.
            if (m_Slots[slot].Touch.Id != batch[i].Id)
                continue;
            m_Changed.push_back({batch[i], batch[i].X, batch[i].Y});
            m_Slots[slot].X = batch[i].X;
            m_Slots[slot].Y = batch[i].Y;
        }
    }
    return !m_Changed.empty();
}

void GestureRecognizerBase::AddTouch(const TouchEventData& record)
{
    for (size_t slot = 0; slot < m_TrackedCount; ++slot) {
        // A repeated id overwrites its own slot instead of taking a second one, which keeps ids
        // unique among the slots.
        if (m_Slots[slot].Touch.Id == record.Id) {
            m_Slots[slot] = {record, record.X, record.Y};
            return;
        }
    }
    // When all seven slots are taken, the touch is ignored.
    if (m_TrackedCount < SlotCount)
        m_Slots[m_TrackedCount++] = {record, record.X, record.Y};
}

void GestureRecognizerBase::RemoveTouch(int32_t id)
{
    for (size_t slot = 0; slot < m_TrackedCount; ++slot) {
        if (m_Slots[slot].Touch.Id != id)
            continue;
        // Later slots shift down, so the remaining touches keep their order; an unknown id changes
        // nothing.
        for (size_t later = slot + 1; later < m_TrackedCount; ++later)
            m_Slots[later - 1] = m_Slots[later];
        --m_TrackedCount;
        return;
    }
}

void GestureRecognizerBase::RemoveEnded(const TrackedTouch* changed, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (changed[i].Touch.Phase == TouchEventData::Ended)
            RemoveTouch(changed[i].Touch.Id);
    }
}

void GestureRecognizerBase::AddDownTouches(const TouchEventData* records, size_t count, size_t limit,
                                           const std::function<void()>& onAdded)
{
    // onAdded runs after each down record passed to AddTouch, even one that only refreshed an
    // existing slot.
    for (size_t i = 0; i < count && m_TrackedCount < limit; ++i) {
        if (records[i].Phase != TouchEventData::Began)
            continue;
        AddTouch(records[i]);
        if (onAdded)
            onAdded();
    }
}

void GestureRecognizerBase::Centroid(float& x, float& y) const
{
    x = 0.0f;
    y = 0.0f;
    // With nothing tracked the result is 0, 0. Example: touches at (100, 200) and (300, 400) give
    // (200, 300).
    if (m_TrackedCount == 0)
        return;
    for (size_t slot = 0; slot < m_TrackedCount; ++slot) {
        x += static_cast<float>(m_Slots[slot].X);
        y += static_cast<float>(m_Slots[slot].Y);
    }
    x /= static_cast<float>(m_TrackedCount);
    y /= static_cast<float>(m_TrackedCount);
}

void TapRecognizer::OnTouchesBegan(const TouchEventData* records, size_t count)
{
    // Example: two fingers landing in one batch give 0 + 2 > 1, so the tap is cancelled.
    if (m_TrackedCount + CountDowns(records, count) > m_MaximumTouches) {
        Cancel();
        return;
    }
    // Only the first record is taken, and it replaces any earlier touch in slot 0.
    if (count == 0 || records[0].Phase != TouchEventData::Began)
        return;
    m_Slots[0] = {records[0], records[0].X, records[0].Y};
    m_TrackedCount = 1;
    m_StartX = static_cast<float>(records[0].X);
    m_StartY = static_cast<float>(records[0].Y);
    m_StartTime = NowNanoseconds();
}

void TapRecognizer::OnTouchesEnded(const TrackedTouch* changed, size_t count)
{
    if (count == 0)
        return;
    if (m_TrackedCount > 0)
        --m_TrackedCount;
    // elapsed is in nanoseconds, so it is compared with the millisecond limit times 1,000,000.
    const int64_t elapsed = NowNanoseconds() - m_StartTime;
    const float dx = static_cast<float>(changed[0].X) - m_StartX;
    const float dy = static_cast<float>(changed[0].Y) - m_StartY;
    // Example: down at (100, 100) and up at (120, 130) after 200 ms. The movement is about 36
    // pixels, under 40, and 200 ms is under 250, so a tap fires at the start position.
    if (elapsed < int64_t{m_MaximumDurationMs} * 1'000'000 &&
        std::sqrt(dx * dx + dy * dy) < static_cast<float>(m_MaximumMovement)) {
        m_State = Recognized;
        if (m_Listener)
            m_Listener->OnTap(m_StartX, m_StartY);
    } else {
        m_State = FailedOrFinished;
    }
    // Whether recognized or not, the recognizer goes back to Possible with no touches, ready for
    // the next tap.
    Cancel();
}

void PanRecognizer::OnTouchesBegan(const TouchEventData* records, size_t count)
{
    if (m_TrackedCount + CountDowns(records, count) > m_MaximumTouches) {
        Cancel();
        return;
    }
    // New touches join only while the pan is idle, or while an active pan still has room.
    if (m_State == Possible || ((m_State == Began || m_State == Changed) && m_TrackedCount < m_MaximumTouches)) {
        AddDownTouches(records, count, m_MaximumTouches, [this, records] {
            // The down position comes from the batch's first record, whichever record was added.
            m_LastDownX = static_cast<float>(records[0].X);
            m_LastDownY = static_cast<float>(records[0].Y);
        });
    }
    if (m_TrackedCount >= m_MinimumTouches && m_TrackedCount <= m_MaximumTouches) {
        // Recomputing the centroid when a finger joins makes the next move measure from the new
        // mean, so a finger's arrival adds no delta.
        Centroid(m_CentroidX, m_CentroidY);
        // A pan that is already moving stays Changed and keeps its progress; otherwise the
        // threshold count restarts.
        if (m_State != Changed) {
            m_AccumulatedDistance = 0.0f;
            m_State = Began;
        }
    }
}

void PanRecognizer::OnTouchesMoved(const TrackedTouch* /*changed*/, size_t /*count*/)
{
    if (m_TrackedCount < m_MinimumTouches || m_TrackedCount > m_MaximumTouches)
        return;
    float x = 0.0f;
    float y = 0.0f;
    Centroid(x, y);
    // Previous minus current: a centroid moving 10 pixels to the right gives a deltaX of -10.
    const float deltaX = m_CentroidX - x;
    const float deltaY = m_CentroidY - y;
    m_CentroidX = x;
    m_CentroidY = y;
    // Kept on every move: a partial lift repeats the last movement.
    m_LastDeltaX = deltaX;
    m_LastDeltaY = deltaY;
    if (m_State == Began) {
        // Distance is counted in units until it reaches the 0.5 threshold, about 31.5 pixels.
        // Example: moves of 20 and then 15 pixels give 0.32 and then 0.56 units, so the second
        // move starts the pan and reports only its own delta.
        m_AccumulatedDistance += std::sqrt(deltaX * deltaX + deltaY * deltaY) / PixelsPerUnit;
        if (std::fabs(m_AccumulatedDistance) < m_StartThreshold)
            return;
    }
    m_State = Changed;
    if (m_Listener)
        m_Listener->OnPan(m_LastDownX, m_LastDownY, m_CentroidX, m_CentroidY, deltaX, deltaY);
}

void PanRecognizer::OnTouchesEnded(const TrackedTouch* changed, size_t count)
{
    // Measured before the lifted touches are removed, so the end position includes the finger that
    // lifts.
    Centroid(m_EndCentroidX, m_EndCentroidY);
    RemoveEnded(changed, count);
    // A pan that never passed its threshold ends without a PanEnd.
    if (m_TrackedCount < m_MinimumTouches) {
        if (m_State == Changed && m_Listener)
            m_Listener->OnPanEnd(m_EndCentroidX, m_EndCentroidY);
        Cancel();
        return;
    }
    Centroid(m_CentroidX, m_CentroidY);
    // With a finger still down the pan goes on, even one that had not reached its threshold, and
    // the last delta is sent again.
    m_State = Changed;
    if (m_Listener)
        m_Listener->OnPan(m_LastDownX, m_LastDownY, m_CentroidX, m_CentroidY, m_LastDeltaX, m_LastDeltaY);
}

void FlingRecognizer::OnTouchesBegan(const TouchEventData* records, size_t count)
{
    if (m_TrackedCount + CountDowns(records, count) > m_MaximumTouches) {
        Cancel();
        return;
    }
    if (m_State == Possible || ((m_State == Began || m_State == Changed) && m_TrackedCount < m_MaximumTouches))
        AddDownTouches(records, count, m_MaximumTouches);
    if (m_TrackedCount >= m_MinimumTouches && m_TrackedCount <= m_MaximumTouches) {
        // Reference and current both start at the centroid, and the stroke is timed from now.
        Centroid(m_CurrentX, m_CurrentY);
        m_ReferenceX = m_CurrentX;
        m_ReferenceY = m_CurrentY;
        m_LastUpdateMs = NowMilliseconds();
        m_StrokeStartMs = m_LastUpdateMs;
        if (m_State != Changed)
            m_State = Began;
    }
}

void FlingRecognizer::OnTouchesMoved(const TrackedTouch* /*changed*/, size_t /*count*/)
{
    if (m_TrackedCount < m_MinimumTouches || m_TrackedCount > m_MaximumTouches)
        return;
    float x = 0.0f;
    float y = 0.0f;
    Centroid(x, y);
    const int64_t now = NowMilliseconds();
    // A pause longer than 120 ms restarts the stroke here, so only the final unbroken motion
    // counts toward a fling.
    if (now - m_LastUpdateMs > m_MaximumPauseMs) {
        m_ReferenceX = x;
        m_ReferenceY = y;
        m_StrokeStartMs = now;
    }
    m_CurrentX = x;
    m_CurrentY = y;
    m_LastUpdateMs = now;
    m_State = Changed;
}

void FlingRecognizer::OnTouchesEnded(const TrackedTouch* changed, size_t count)
{
    Centroid(m_ReleaseX, m_ReleaseY);
    RemoveEnded(changed, count);
    if (m_TrackedCount < m_MinimumTouches) {
        const int64_t now = NowMilliseconds();
        const float dx = m_ReleaseX - m_ReferenceX;
        const float dy = m_ReleaseY - m_ReferenceY;
        // Example: reference (0, 0) and release (40, 0) within 120 ms of the last move. 1600 /
        // 3968 is about 0.40 squared units, which is at least 0.25, so a fling fires if the
        // touches moved.
        if (now - m_LastUpdateMs <= m_MaximumPauseMs &&
            (dx * dx + dy * dy) / SquaredPixelsPerUnit >= m_MinimumSquaredDistance && m_State == Changed &&
            m_Listener) {
            // A zero stroke start, the reset value set below, reports a duration of 0.
            const int64_t duration = m_StrokeStartMs == 0 ? 0 : now - m_StrokeStartMs;
            m_Listener->OnFling(m_ReleaseX, m_ReleaseY, m_ReferenceX, m_ReferenceY, static_cast<float>(duration));
        }
        // The reference returns to lowest, its value before any stroke.
        m_ReferenceX = std::numeric_limits<float>::lowest();
        m_ReferenceY = std::numeric_limits<float>::lowest();
        m_StrokeStartMs = 0;
        Cancel();
        return;
    }
    // With a finger still down, the stroke continues from the centroid of the remaining touches.
    Centroid(m_CurrentX, m_CurrentY);
    m_State = Changed;
}

} // namespace gesture
