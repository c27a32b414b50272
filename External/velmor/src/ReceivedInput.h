/*
 * Declares the store of received input: one instance with a deque per event kind behind one mutex.
 * The Add methods write into it, and the count and index pairs read back copies.
 */
#pragma once

#include <velmor/StandIn.h>

#include <deque>
#include <mutex>
#include <vector>

namespace velmor::standin {

// Copies of every input record the views received, kept until Reset. Records
// keep their addresses while more arrive (deques).
class ReceivedInput {
public:
    // The one process-wide store.
    static ReceivedInput& Get();

    void Reset();
    void Add(uint32_t viewId, const KeyEventData& event);
    void Add(uint32_t viewId, const MouseEventData& event);
    void Add(uint32_t viewId, const GestureEventData& event);
    // Copies count events starting at events into one batch.
    void AddTouches(uint32_t viewId, const TouchEventData* events, uint32_t count);
    void Add(const GamepadState& state);

    size_t KeyCount();
    Received<KeyEventData> KeyAt(size_t index);
    size_t MouseCount();
    Received<MouseEventData> MouseAt(size_t index);
    size_t GestureCount();
    Received<GestureEventData> GestureAt(size_t index);
    size_t TouchBatchCount();
    ReceivedTouches TouchBatchAt(size_t index);
    size_t GamepadCount();
    ReceivedGamepadState GamepadAt(size_t index);

private:
    // A batch owns its events, so the caller's array may go once AddTouches returns.
    struct TouchBatch {
        uint32_t ViewId;
        std::vector<TouchEventData> Events;
    };

    // Guards every deque below, for writers and readers alike.
    std::mutex m_Mutex;
    std::deque<Received<KeyEventData>> m_Keys;
    std::deque<Received<MouseEventData>> m_Mice;
    std::deque<Received<GestureEventData>> m_Gestures;
    std::deque<TouchBatch> m_Touches;
    std::deque<ReceivedGamepadState> m_Gamepads;
};

} // namespace velmor::standin
