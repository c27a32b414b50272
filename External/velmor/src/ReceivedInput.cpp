/*
 * Keeps a process-wide copy of the input events handed to the views, for the control interface to
 * read back by index. Each Add appends a copy to one deque per event kind, under one mutex that
 * every reader also takes. Reads return copies, and an index past the end returns a zeroed record
 * instead of failing. Gamepad states also copy their button and axis values into the record's own
 * arrays. The free functions at the end only forward to the single instance.
 */
#include "ReceivedInput.h"

namespace velmor::standin {

namespace {
// An index past the end gives view id 0 and a value-initialised record: with 3 keys, index 3 gives
// {0, {}}.
template <typename Record>
Received<Record> At(const std::deque<Received<Record>>& records, size_t index)
{
    return index < records.size() ? records[index] : Received<Record>{0, Record{}};
}
} // namespace

ReceivedInput& ReceivedInput::Get()
{
    // A function-local static, created on first use; C++ makes that creation thread-safe.
    static ReceivedInput input;
    return input;
}

// All five kinds are cleared under one lock, so no reader sees a half-reset store.
void ReceivedInput::Reset()
{
    std::lock_guard lock(m_Mutex);
    m_Keys.clear();
    m_Mice.clear();
    m_Gestures.clear();
    m_Touches.clear();
    m_Gamepads.clear();
}

void ReceivedInput::Add(uint32_t viewId, const KeyEventData& event)
{
    std::lock_guard lock(m_Mutex);
    m_Keys.push_back({viewId, event});
}

void ReceivedInput::Add(uint32_t viewId, const MouseEventData& event)
{
    std::lock_guard lock(m_Mutex);
    m_Mice.push_back({viewId, event});
}

void ReceivedInput::Add(uint32_t viewId, const GestureEventData& event)
{
    std::lock_guard lock(m_Mutex);
    m_Gestures.push_back({viewId, event});
}

void ReceivedInput::AddTouches(uint32_t viewId, const TouchEventData* events, uint32_t count)
{
    std::lock_guard lock(m_Mutex);
    // A batch is added even for null events or a count of 0, so there is one batch per call, and
    // such a batch is empty.
    TouchBatch& batch = m_Touches.emplace_back();
    batch.ViewId = viewId;
    if (events && count > 0)
        batch.Events.assign(events, events + count);
}

void ReceivedInput::Add(const GamepadState& state)
{
    std::lock_guard lock(m_Mutex);
    ReceivedGamepadState& copy = m_Gamepads.emplace_back();
    copy.State = state;
    for (uint32_t i = 0; i < GamepadState::ButtonCount; ++i)
        copy.Buttons[i] = state.Buttons ? state.Buttons[i] : 0.0f;
    for (uint32_t i = 0; i < GamepadState::AxisCount; ++i)
        copy.Axes[i] = state.Axes ? state.Axes[i] : 0.0f;
}

size_t ReceivedInput::KeyCount()
{
    std::lock_guard lock(m_Mutex);
    return m_Keys.size();
}

Received<KeyEventData> ReceivedInput::KeyAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    return At(m_Keys, index);
}

size_t ReceivedInput::MouseCount()
{
    std::lock_guard lock(m_Mutex);
    return m_Mice.size();
}

Received<MouseEventData> ReceivedInput::MouseAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    return At(m_Mice, index);
}

size_t ReceivedInput::GestureCount()
{
    std::lock_guard lock(m_Mutex);
    return m_Gestures.size();
}

Received<GestureEventData> ReceivedInput::GestureAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    return At(m_Gestures, index);
}

size_t ReceivedInput::TouchBatchCount()
{
    std::lock_guard lock(m_Mutex);
    return m_Touches.size();
}

// The returned pointer leads into the stored batch's vector, which keeps its place while more
// batches arrive, until Reset clears it. An index past the end gives view 0, null and 0.
ReceivedTouches ReceivedInput::TouchBatchAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    if (index >= m_Touches.size())
        return {0, nullptr, 0};
    const TouchBatch& batch = m_Touches[index];
    return {batch.ViewId, batch.Events.data(), static_cast<uint32_t>(batch.Events.size())};
}

size_t ReceivedInput::GamepadCount()
{
    std::lock_guard lock(m_Mutex);
    return m_Gamepads.size();
}

ReceivedGamepadState ReceivedInput::GamepadAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    // An index past the end gives a default-constructed state.
    return index < m_Gamepads.size() ? m_Gamepads[index] : ReceivedGamepadState{};
}

// The control interface's entry points.
size_t KeyEventCount()
{
    return ReceivedInput::Get().KeyCount();
}

Received<KeyEventData> KeyEventAt(size_t index)
{
    return ReceivedInput::Get().KeyAt(index);
}

size_t MouseEventCount()
{
    return ReceivedInput::Get().MouseCount();
}

Received<MouseEventData> MouseEventAt(size_t index)
{
    return ReceivedInput::Get().MouseAt(index);
}

size_t GestureEventCount()
{
    return ReceivedInput::Get().GestureCount();
}

Received<GestureEventData> GestureEventAt(size_t index)
{
    return ReceivedInput::Get().GestureAt(index);
}

size_t TouchBatchCount()
{
    return ReceivedInput::Get().TouchBatchCount();
}

ReceivedTouches TouchBatchAt(size_t index)
{
    return ReceivedInput::Get().TouchBatchAt(index);
}

size_t GamepadStateCount()
{
    return ReceivedInput::Get().GamepadCount();
}

ReceivedGamepadState GamepadStateAt(size_t index)
{
    // The copy's pointers lead to its own arrays, wherever it lands.
    ReceivedGamepadState copy = ReceivedInput::Get().GamepadAt(index);
    // Until cleared here, State's pointers are the caller's from Add. The recorded values are read
    // from the copy's Buttons and Axes arrays.
    copy.State.Buttons = nullptr;
    copy.State.Axes = nullptr;
    return copy;
}

} // namespace velmor::standin
