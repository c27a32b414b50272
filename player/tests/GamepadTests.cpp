// Gamepads: the standard-gamepad values made from a pad's reading, and what
// the engine host tells the engine of pads each frame.
#include "input/Gamepads.h"
#include "engine/VelmorApplication.h"
#include "support/PlayerTesting.h"

#include <string>
#include <vector>

namespace {

using desktop::GamepadReading;
using velmor::standin::Operation;

// Axes are expected in the order left X, left Y, right X, right Y; any button index missing from
// Buttons is expected to be 0.
struct ConversionCase {
    const char* Name;
    GamepadReading Reading;
    std::vector<std::pair<size_t, float>> Buttons; // the buttons not 0
    std::array<float, 4> Axes;
};

GamepadReading Pressed(uint16_t buttons)
{
    GamepadReading reading;
    reading.Buttons = buttons;
    return reading;
}

// TriggerRange is the full-press value; the cases show a trigger converts to value over range, so
// 51 of 255 gives 0.2 and 32767 of 32767 gives 1.
GamepadReading Triggers(int32_t left, int32_t right, int32_t range)
{
    GamepadReading reading;
    reading.LeftTrigger = left;
    reading.RightTrigger = right;
    reading.TriggerRange = range;
    return reading;
}

GamepadReading Sticks(int32_t lx, int32_t ly, int32_t rx, int32_t ry)
{
    GamepadReading reading;
    reading.LeftThumbX = lx;
    reading.LeftThumbY = ly;
    reading.RightThumbX = rx;
    reading.RightThumbY = ry;
    return reading;
}

// The cases fix the button layout: A, B, X, Y at 0 to 3, shoulders at 4 and 5, triggers at 6 and
// 7, back and start at 8 and 9, thumb presses at 10 and 11, and the d-pad's up, down, left and
// right at 12 to 15. Sticks divide by 32767 with Y negated and no clamp, so -32768 gives slightly
// below -1, and no dead zone swallows a value of 1.
TEST(GamepadConversionTest, ReadingsBecomeStandardGamepadValues)
{
    const std::vector<ConversionCase> cases = {
        {"nothing held", GamepadReading{}, {}, {0, 0, 0, 0}},
        {"face buttons", Pressed(GamepadReading::A | GamepadReading::B | GamepadReading::X | GamepadReading::Y),
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {0, 0, 0, 0}},
        {"shoulders, back, start, thumbs",
         Pressed(GamepadReading::LeftShoulder | GamepadReading::RightShoulder | GamepadReading::Back |
                 GamepadReading::Start | GamepadReading::LeftThumb | GamepadReading::RightThumb),
         {{4, 1}, {5, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}, {0, 0, 0, 0}},
        {"d-pad", Pressed(GamepadReading::DpadUp | GamepadReading::DpadDown | GamepadReading::DpadLeft |
                          GamepadReading::DpadRight),
         {{12, 1}, {13, 1}, {14, 1}, {15, 1}}, {0, 0, 0, 0}},
        {"XInput triggers", Triggers(255, 51, 255), {{6, 1.0f}, {7, 0.2f}}, {0, 0, 0, 0}},
        {"triggers of 0..32767", Triggers(32767, 16384, 32767), {{6, 1.0f}, {7, 16384.0f / 32767.0f}}, {0, 0, 0, 0}},
        {"sticks: y points down", Sticks(32767, 32767, -32768, -16384), {},
         {1.0f, -1.0f, -32768.0f / 32767.0f, 16384.0f / 32767.0f}},
        {"no dead zone", Sticks(1, -1, 0, 0), {}, {1.0f / 32767.0f, 1.0f / 32767.0f, 0, 0}},
    };
    for (const ConversionCase& c : cases) {
        input::GamepadSlot slot;
        slot.Reading = c.Reading;
        // Each case uses a fresh slot, so this reading is converted whatever its packet number.
        slot.Reading.PacketNumber = 7;
        // The index and timestamp passed here come back unchanged in the state.
        const velmor::GamepadState state = input::ConvertGamepadState(slot, 2, 15);
        EXPECT_EQ(state.Index, 2u) << c.Name;
        EXPECT_EQ(state.TimestampMs, 15u) << c.Name;
        // The state's arrays point into the slot's own storage, so the slot must outlive any use
        // of the state.
        ASSERT_EQ(state.Buttons, slot.Buttons.data()) << c.Name;
        ASSERT_EQ(state.Axes, slot.Axes.data()) << c.Name;
        std::array<float, 16> buttons{};
        for (const auto& [index, value] : c.Buttons)
            buttons[index] = value;
        for (size_t i = 0; i < buttons.size(); ++i)
            EXPECT_FLOAT_EQ(state.Buttons[i], buttons[i]) << c.Name << ", button " << i;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(state.Axes[i], c.Axes[i]) << c.Name << ", axis " << i;
    }
}

TEST(GamepadConversionTest, TheSamePacketResendsThePreviousValues)
{
    input::GamepadSlot slot;
    slot.Reading = Pressed(GamepadReading::A);
    slot.Reading.PacketNumber = 0; // the first packet converts whatever its number
    EXPECT_EQ(input::ConvertGamepadState(slot, 0, 0).Buttons[0], 1.0f);
    // The packet number stays 0 while the buttons change: the conversion resends A, not B.
    slot.Reading.Buttons = GamepadReading::B;
    velmor::GamepadState state = input::ConvertGamepadState(slot, 0, 1);
    EXPECT_EQ(state.Buttons[0], 1.0f);
    EXPECT_EQ(state.Buttons[1], 0.0f);
    // A new packet number makes it convert the current reading.
    slot.Reading.PacketNumber = 1;
    state = input::ConvertGamepadState(slot, 0, 2);
    EXPECT_EQ(state.Buttons[0], 0.0f);
    EXPECT_EQ(state.Buttons[1], 1.0f);
}

class GamepadPollTest : public PlayerTest {
protected:
    std::unique_ptr<app::WinDesktopApplication> StartHere()
    {
        auto application = Start({"--no-mtrender"});
        EXPECT_TRUE(m_Started);
        return application;
    }

    // The gamepad and advance calls of the system since the last look.
    std::vector<std::string> PadCalls()
    {
        std::vector<std::string> calls;
        // m_Seen persists between calls, so each call returns only what was recorded since the
        // previous call; calling it once after start discards the start-up calls.
        for (; m_Seen < velmor::standin::CallCount(); ++m_Seen) {
            const velmor::standin::Call call = velmor::standin::CallAt(m_Seen);
            switch (call.Op) {
            case Operation::SystemGamepadConnected:
                calls.push_back("connected " + std::to_string(call.ViewId) + " " + call.Text + " " +
                                std::to_string(call.Value));
                break;
            case Operation::SystemGamepadDisconnected:
                calls.push_back("disconnected " + std::to_string(call.ViewId));
                break;
            case Operation::SystemGamepadState:
                calls.push_back("state " + std::to_string(call.ViewId));
                break;
            case Operation::SystemAdvance:
                calls.push_back("advance");
                break;
            default:
                break;
            }
        }
        return calls;
    }

    size_t m_Seen = 0;
};

TEST_F(GamepadPollTest, PadsAreToldBeforeTheSystemAdvancesAndOnlyWhenTheyChange)
{
    // A full-up left stick, which converts to -1 on axis 1.
    GamepadReading pad = Sticks(0, 32767, 0, 0);
    pad.PacketNumber = 4;
    m_Desktop.Gamepads[1] = pad;
    auto application = StartHere();
    PadCalls();
    // Cleared so that the next check sees only the reads of the first Update.
    m_Desktop.GamepadReads.clear();

    // Pads are looked for at the first frame: all four slots are read.
    application->Update();
    // The connect call carries the slot index, a text and a value, and within the frame the state
    // comes before the advance.
    const std::string connected = "connected 1 Xbox 360 Controller (XInput STANDARD GAMEPAD) " + std::to_string(4 * 256 + 16);
    EXPECT_EQ(PadCalls(), (std::vector<std::string>{connected, "state 1", "advance"}));
    EXPECT_EQ(m_Desktop.GamepadReads, (std::vector<uint32_t>{0, 1, 2, 3}));
    ASSERT_EQ(velmor::standin::GamepadStateCount(), 1u);
    EXPECT_EQ(velmor::standin::GamepadStateAt(0).State.TimestampMs, 0u);
    EXPECT_EQ(velmor::standin::GamepadStateAt(0).Axes[1], -1.0f);

    // The same packet, changed values: the previous values again.
    m_Desktop.Gamepads[1].LeftThumbY = 0;
    application->Update();
    EXPECT_EQ(PadCalls(), (std::vector<std::string>{"state 1", "advance"}));
    ASSERT_EQ(velmor::standin::GamepadStateCount(), 2u);
    EXPECT_EQ(velmor::standin::GamepadStateAt(1).Axes[1], -1.0f);
    EXPECT_GT(velmor::standin::GamepadStateAt(1).State.TimestampMs, 0u);

    // Unplugged: one disconnect, then no pad is read until a device change.
    m_Desktop.Gamepads.clear();
    application->Update();
    application->Update();
    EXPECT_EQ(PadCalls(), (std::vector<std::string>{"disconnected 1", "advance", "advance"}));
    m_Desktop.GamepadReads.clear();
    m_Desktop.Gamepads[0] = pad;
    application->Update();
    // Nothing is read even though a pad sits in slot 0: without a device change, no slot is
    // polled.
    EXPECT_TRUE(m_Desktop.GamepadReads.empty());
    EXPECT_EQ(PadCalls(), (std::vector<std::string>{"advance"}));

    // Plugged in again after a device change: one connect, in the new slot.
    m_Desktop.Gamepads[0].LeftThumbY = -32767;
    // A device-change message to the main window makes the next Update read the slots again.
    application->WindowProc({m_Desktop.MainWindow(), desktop::MessageId::DeviceChange, 0, 0});
    application->Update();
    application->Update();
    const std::string connected0 = "connected 0 Xbox 360 Controller (XInput STANDARD GAMEPAD) " + std::to_string(4 * 256 + 16);
    EXPECT_EQ(PadCalls(), (std::vector<std::string>{connected0, "state 0", "advance", "state 0", "advance"}));
    // Four states in all: two before the unplug and one for each of the last two Updates.
    ASSERT_EQ(velmor::standin::GamepadStateCount(), 4u);
    EXPECT_EQ(velmor::standin::GamepadStateAt(2).Axes[1], 1.0f);
    application->Shutdown();
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(GamepadPollTest, APadBackInItsSlotStartsItsOwnPacketCount)
{
    // The pad leaves slot 2 and a different one comes back with the same packet number. Its first
    // reading is converted, with A released and Start at 9, rather than being taken as a repeat of
    // the old packet.
    GamepadReading pad = Pressed(GamepadReading::A);
    m_Desktop.Gamepads[2] = pad;
    auto application = StartHere();
    application->Update();
    m_Desktop.Gamepads.clear();
    application->Update();
    pad.Buttons = GamepadReading::Start; // another pad, same packet number
    m_Desktop.Gamepads[2] = pad;
    // Flags the device change on the engine host directly rather than through a window message.
    application->EngineHost()->SetDeviceChanged();
    application->Update();
    // Two states: one from the first Update and one after reconnecting; the unplugged Update sends
    // none.
    ASSERT_EQ(velmor::standin::GamepadStateCount(), 2u);
    EXPECT_EQ(velmor::standin::GamepadStateAt(1).Buttons[0], 0.0f);
    EXPECT_EQ(velmor::standin::GamepadStateAt(1).Buttons[9], 1.0f);
    application->Shutdown();
}

} // namespace
