#include <velmor/Library.h>
#include <velmor/StandIn.h>
#include <velmor/ViewListener.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace velmor;
using standin::Operation;

class StandInInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset clears earlier journal entries, records and errors and leaves journaling off, so
        // SetCallJournal follows it.
        standin::Reset();
        standin::SetCallJournal(true);
        m_Library = Library::Initialize({});
        ASSERT_NE(m_Library, nullptr);
        m_System = m_Library->CreateSystem({});
        ASSERT_NE(m_System, nullptr);
        m_View = m_System->CreateView({});
        ASSERT_NE(m_View, nullptr);
    }
    void TearDown() override
    {
        if (m_View)
            m_View->Destroy();
        if (m_System)
            m_System->Destroy();
        if (m_Library)
            m_Library->Uninitialize(true);
        // Any protocol error a test raises fails it here, so a test that provokes one on purpose
        // must reset before returning.
        EXPECT_EQ(standin::ProtocolErrorCount(), 0u);
    }

    std::vector<Operation> InputCalls() const
    {
        std::vector<Operation> calls;
        for (size_t i = 0; i < standin::CallCount(); ++i) {
            const Operation op = standin::CallAt(i).Op;
            // Relies on the Operation order: ViewSendKeyEvent and every operation declared after
            // it count as input, which leaves out the creation calls from SetUp.
            if (op >= Operation::ViewSendKeyEvent)
                calls.push_back(op);
        }
        return calls;
    }

    Library* m_Library = nullptr;
    System* m_System = nullptr;
    View* m_View = nullptr;
};

TEST_F(StandInInputTest, KeepsCopiesOfEveryRecordInTheOrderOfTheCalls)
{
    KeyEventData key;
    key.KeyCode = 'Q';
    key.Type = KeyEventData::Char;
    key.AltGr = true;
    key.Location = KeyEventData::RightSide;
    m_View->SendKeyEvent(key);
    key.KeyCode = 0; // the engine copied it; the host's record is its own again

    MouseEventData mouse;
    mouse.Type = MouseEventData::Wheel;
    mouse.WheelY = -40.0f;
    mouse.Extra2Held = true;
    m_View->SendMouseEvent(mouse);

    GestureEventData gesture;
    gesture.Type = GestureEventData::Tap;
    gesture.F[3] = 12.5f;
    m_View->SendGestureEvent(gesture, 0, 0, 0);

    ASSERT_EQ(standin::KeyEventCount(), 1u);
    const auto keptKey = standin::KeyEventAt(0);
    EXPECT_EQ(keptKey.ViewId, m_View->GetId());
    EXPECT_EQ(keptKey.Event.KeyCode, 'Q');
    EXPECT_TRUE(keptKey.Event.AltGr);
    EXPECT_EQ(keptKey.Event.Location, KeyEventData::RightSide);
    ASSERT_EQ(standin::MouseEventCount(), 1u);
    EXPECT_EQ(standin::MouseEventAt(0).Event.WheelY, -40.0f);
    EXPECT_TRUE(standin::MouseEventAt(0).Event.Extra2Held);
    ASSERT_EQ(standin::GestureEventCount(), 1u);
    EXPECT_EQ(standin::GestureEventAt(0).Event.F[3], 12.5f);

    const std::vector<Operation> expected = {Operation::ViewSendKeyEvent, Operation::ViewSendMouseEvent,
                                             Operation::ViewSendGestureEvent};
    EXPECT_EQ(InputCalls(), expected);
    EXPECT_STREQ(standin::OperationName(Operation::ViewSendTouchEvents), "View::SendTouchEvents");
    // Out of range reads give blank records, not garbage.
    EXPECT_EQ(standin::KeyEventAt(5).Event.KeyCode, 0);
}

TEST_F(StandInInputTest, CopiesWholeTouchBatchesWhateverTheirLength)
{
    // Eleven records, record i having Id i and X 10*i, so the last has X 100.
    std::vector<TouchEventData> batch(11);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].Id = static_cast<int32_t>(i);
        batch[i].X = static_cast<int32_t>(10 * i);
        batch[i].Phase = TouchEventData::Moved;
    }
    m_View->SendTouchEvents(batch.data(), static_cast<uint32_t>(batch.size()));
    for (TouchEventData& touch : batch)
        touch.Id = -1; // the engine kept its own copy
    // A null array with count 0 is accepted and stored as a second, empty batch.
    m_View->SendTouchEvents(nullptr, 0);

    ASSERT_EQ(standin::TouchBatchCount(), 2u);
    const standin::ReceivedTouches first = standin::TouchBatchAt(0);
    ASSERT_EQ(first.Count, 11u);
    for (uint32_t i = 0; i < first.Count; ++i) {
        EXPECT_EQ(first.Events[i].Id, static_cast<int32_t>(i));
        EXPECT_EQ(first.Events[i].X, static_cast<int32_t>(10 * i));
    }
    EXPECT_EQ(standin::TouchBatchAt(1).Count, 0u);
    // Index 2 is past the two stored batches and reads as an empty batch with null Events.
    EXPECT_EQ(standin::TouchBatchAt(2).Events, nullptr);
    ASSERT_GE(standin::CallCount(), 1u);
    EXPECT_EQ(InputCalls().size(), 2u);
}

TEST_F(StandInInputTest, ABatchWithoutRecordsIsARuleBreak)
{
    // Promises three records but gives none: rejected before anything is stored.
    m_View->SendTouchEvents(nullptr, 3);
    EXPECT_EQ(standin::TouchBatchCount(), 0u);
    ASSERT_EQ(standin::ProtocolErrorCount(), 1u);
    standin::Reset(); // the break was meant; TearDown checks for others
    standin::SetCallJournal(true);
}

TEST_F(StandInInputTest, GamepadCallsAreJournaledAndTheirArraysCopied)
{
    float buttons[GamepadState::ButtonCount] = {};
    float axes[GamepadState::AxisCount] = {};
    buttons[15] = 1.0f;
    axes[3] = -0.5f;
    // The journal keeps the gamepad index in the ViewId field, which is checked against 2 below.
    m_System->OnGamepadConnected(2, "pad", 4, 16, nullptr);
    m_System->OnGamepadState({2, 33, buttons, axes});
    buttons[15] = 0.0f; // the engine kept its own copy
    axes[3] = 0.0f;
    m_System->OnGamepadDisconnected(2);

    std::vector<Operation> calls;
    for (size_t i = 0; i < standin::CallCount(); ++i) {
        const standin::Call call = standin::CallAt(i);
        // Same reliance on the Operation order as InputCalls, counting from
        // SystemGamepadConnected.
        if (call.Op >= Operation::SystemGamepadConnected) {
            calls.push_back(call.Op);
            EXPECT_EQ(call.ViewId, 2u);
        }
    }
    EXPECT_EQ(calls, (std::vector<Operation>{Operation::SystemGamepadConnected, Operation::SystemGamepadState,
                                             Operation::SystemGamepadDisconnected}));
    ASSERT_EQ(standin::GamepadStateCount(), 1u);
    const standin::ReceivedGamepadState kept = standin::GamepadStateAt(0);
    EXPECT_EQ(kept.State.Index, 2u);
    EXPECT_EQ(kept.State.TimestampMs, 33u);
    EXPECT_EQ(kept.Buttons[15], 1.0f);
    EXPECT_EQ(kept.Axes[3], -0.5f);
    EXPECT_STREQ(standin::OperationName(Operation::SystemGamepadState), "System::OnGamepadState");
}

TEST(ViewListenerBase, EverySlotHasABodyThatAsksForNothing)
{
    // Uses the base listener directly. ForwardViewCallback and OnReadyForBindings return true, the
    // queries return false, zero or null, and null out arguments for the safe area and clipboard
    // are accepted.
    IViewListener listener;
    EXPECT_TRUE(listener.ForwardViewCallback(0, nullptr));
    EXPECT_FALSE(listener.OnResourceRequestIntercepted("tolq://page.html"));
    EXPECT_TRUE(listener.OnReadyForBindings());
    ViewportInfo info;
    listener.GetViewportInfo(info);
    EXPECT_EQ(info.Width, 0);
    EXPECT_FALSE(listener.IsNativeTextInputAvailable());
    EXPECT_FALSE(listener.IsVirtualKeyboardShown());
    EXPECT_FALSE(listener.GetSafeArea(nullptr));
    listener.OnAudioStreamCreated(1, 16, 2, 48000);
    listener.OnAudioStreamClosed(7); // never created: nothing happens
    listener.OnCursorChanged(22, nullptr);
    listener.SetClipboardText("text", 4);
    listener.GetClipboardText(nullptr);
    EXPECT_EQ(listener.OnCreateWebSocket(nullptr, "ws://127.0.0.1", nullptr, 0), nullptr);
    EXPECT_EQ(listener.Clone(), nullptr);
}

} // namespace
