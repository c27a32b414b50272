#pragma once

#include "desktop/Desktop.h"

#include <velmor/InputEvents.h>

#include <array>
#include <cstdint>
#include <optional>

namespace velmor {
class System;
}

namespace input {

// One of the four pad slots: the last reading, whether a pad is there, the
// packet last converted and the values made from it.
struct GamepadSlot {
    desktop::GamepadReading Reading;
    bool Connected = false;
    std::optional<uint32_t> ConvertedPacket;
    std::array<float, velmor::GamepadState::ButtonCount> Buttons{};
    std::array<float, velmor::GamepadState::AxisCount> Axes{};
};

// The pads the engine host polls once a frame. Pads are looked for at start
// and after each device change; once one is connected every slot is read
// each frame.
class GamepadPoller {
public:
    static constexpr uint32_t SlotCount = 4;

    void SetDeviceChanged() { m_DeviceChanged = true; }
    bool DeviceChanged() const { return m_DeviceChanged; }
    int32_t ConnectedCount() const { return m_Connected; }

    void Poll(desktop::Desktop& desktop, velmor::System& system);

private:
    std::array<GamepadSlot, SlotCount> m_Slots{};
    int32_t m_Connected = 0;
    bool m_DeviceChanged = true;
    std::optional<uint64_t> m_FirstConversionNs;
};

// Reads the pads, tells the system of pads plugged in and unplugged, and
// passes each connected pad's state.
inline void PollGamepads(GamepadPoller& poller, desktop::Desktop& desktop, velmor::System& system)
{
    poller.Poll(desktop, system);
}

// The slot's values from its reading in the standard-gamepad order, made
// again only when the packet number changed. The record borrows the slot's arrays.
velmor::GamepadState ConvertGamepadState(GamepadSlot& slot, uint32_t index, uint32_t timestampMs);

} // namespace input
