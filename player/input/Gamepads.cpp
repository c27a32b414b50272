/*
 * Turns desktop pad readings into engine gamepad records. While any pad is connected or a device
 * change is pending, Poll reads all four slots, reports pads that appear or vanish, and sends a
 * state record for every connected slot. ConvertGamepadState refills the slot's float arrays only
 * when the packet number moved, and the record it returns points into those arrays. Timestamps
 * count milliseconds from the first reading converted.
 */
#include "input/Gamepads.h"

#include <velmor/Library.h>

namespace input {
namespace {

constexpr const char* PadName = "Xbox 360 Controller (XInput STANDARD GAMEPAD)";

// Button bits in the standard-gamepad order; the triggers (6 and 7) are analog.
constexpr std::array<uint16_t, velmor::GamepadState::ButtonCount> ButtonBits = {
    desktop::GamepadReading::A,         desktop::GamepadReading::B,
    desktop::GamepadReading::X,         desktop::GamepadReading::Y,
    desktop::GamepadReading::LeftShoulder, desktop::GamepadReading::RightShoulder,
    0,                                  0,
    desktop::GamepadReading::Back,      desktop::GamepadReading::Start,
    desktop::GamepadReading::LeftThumb, desktop::GamepadReading::RightThumb,
    desktop::GamepadReading::DpadUp,    desktop::GamepadReading::DpadDown,
    desktop::GamepadReading::DpadLeft,  desktop::GamepadReading::DpadRight,
};

// Scales a thumb value to about -1..1; -32768 lands slightly past -1, at about -1.00003.
constexpr float StickScale = 1.0f / 32767.0f;

// A zero or negative range gives 0 instead of being divided by; for example, a value of 255 with a
// range of 255 gives 1.0.
float Trigger(int32_t value, int32_t range)
{
    return range > 0 ? static_cast<float>(value) / static_cast<float>(range) : 0.0f;
}

} // namespace

velmor::GamepadState ConvertGamepadState(GamepadSlot& slot, uint32_t index, uint32_t timestampMs)
{
    const desktop::GamepadReading& reading = slot.Reading;
    if (slot.ConvertedPacket != reading.PacketNumber) {
        for (size_t i = 0; i < ButtonBits.size(); ++i)
            slot.Buttons[i] = (reading.Buttons & ButtonBits[i]) != 0 ? 1.0f : 0.0f;
        slot.Buttons[6] = Trigger(reading.LeftTrigger, reading.TriggerRange);
        slot.Buttons[7] = Trigger(reading.RightTrigger, reading.TriggerRange);
        // The engine's y points down, XInput's up.
        slot.Axes[0] = static_cast<float>(reading.LeftThumbX) * StickScale;
        // For example, a stick pushed fully up reads 32767 and becomes -1.
        slot.Axes[1] = -static_cast<float>(reading.LeftThumbY) * StickScale;
        slot.Axes[2] = static_cast<float>(reading.RightThumbX) * StickScale;
        slot.Axes[3] = -static_cast<float>(reading.RightThumbY) * StickScale;
        slot.ConvertedPacket = reading.PacketNumber;
    }
    velmor::GamepadState state;
    state.Index = index;
    state.TimestampMs = timestampMs;
    state.Buttons = slot.Buttons.data();
    state.Axes = slot.Axes.data();
    return state;
}

void GamepadPoller::Poll(desktop::Desktop& desktop, velmor::System& system)
{
    // Skips all reads while nothing is connected and no device change is pending. m_DeviceChanged
    // starts true, so the first Poll always looks.
    if (m_Connected == 0 && !m_DeviceChanged)
        return;
    for (uint32_t index = 0; index < SlotCount; ++index) {
        GamepadSlot& slot = m_Slots[index];
        desktop::GamepadReading reading;
        if (!desktop.ReadGamepad(index, reading)) {
            if (slot.Connected) {
                system.OnGamepadDisconnected(index);
                --m_Connected;
                slot.Connected = false;
                // The next pad in this slot starts its own packet count.
                slot.ConvertedPacket.reset();
            }
            continue;
        }
        if (!slot.Connected) {
            slot.Connected = true;
            // The pad is announced with a fixed name and the standard axis and button counts
            // before its first state is sent.
            system.OnGamepadConnected(index, PadName, velmor::GamepadState::AxisCount,
                                      velmor::GamepadState::ButtonCount, nullptr);
            ++m_Connected;
        }
        slot.Reading = reading;
        const uint64_t now = desktop.MonotonicNanoseconds();
        if (!m_FirstConversionNs)
            m_FirstConversionNs = now;
        // Milliseconds since the first conversion, truncated to 32 bits, so the value wraps after
        // about 49.7 days.
        const auto timestampMs = static_cast<uint32_t>((now - *m_FirstConversionNs) / 1'000'000);
        system.OnGamepadState(ConvertGamepadState(slot, index, timestampMs));
    }
    // Cleared only after every slot has been read, so each device change gets one full pass over
    // the slots.
    m_DeviceChanged = false;
}

} // namespace input
