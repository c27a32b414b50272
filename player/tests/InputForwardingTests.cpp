// Keys, mouse and touch from the window to the stand-in engine's view.
#include "engine/VelmorApplication.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace app;

namespace {

using velmor::KeyEventData;
using velmor::MouseEventData;
using velmor::TouchEventData;
using velmor::standin::Operation;
namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;
namespace MouseKey = desktop::MouseKey;

// Packs x into the low 16 bits and y into the next 16, as window messages carry a point.
// Position(4, 5) is 4 | 5 << 16 = 327684, and a negative coordinate keeps only its low 16 bits.
int64_t Position(int x, int y)
{
    return static_cast<int64_t>(static_cast<uint16_t>(x)) | static_cast<int64_t>(static_cast<uint16_t>(y)) << 16;
}

class InputForwardingTest : public PlayerTest {
protected:
    // Adds --no-mtrender to every start and checks for the engine host's view 0, which the input
    // checks below use.
    std::unique_ptr<WinDesktopApplication> StartHere(std::vector<std::string> arguments)
    {
        arguments.push_back("--no-mtrender");
        auto application = Start(arguments);
        // What these tests need of the start: the engine host and its view.
        EXPECT_NE(application->EngineHost() ? application->EngineHost()->ViewAt(0) : nullptr, nullptr);
        return application;
    }

    desktop::Message ToWindow(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) const
    {
        return {m_Desktop.MainWindow(), id, wParam, lParam};
    }
};

TEST_F(InputForwardingTest, KeysAndMouseReachTheCurrentViewAndTheLanguageChangeRefreshesTheLayout)
{
    auto application = StartHere({});
    // Control and RightControl are held when the extended Control KeyDown arrives, so it is
    // reported as the right-side key. The KeyUp after clearing is still reported on the right
    // side.
    m_Desktop.KeysHeld = {Key::Control, Key::RightControl};
    application->WindowProc(ToWindow(Id::KeyDown, Key::Control, desktop::KeyBits::Extended));
    m_Desktop.KeysHeld.clear();
    application->WindowProc(ToWindow(Id::KeyUp, Key::Control, desktop::KeyBits::Extended));
    application->WindowProc(ToWindow(Id::Char, 'a'));
    application->WindowProc(ToWindow(Id::SysKeyDown, Key::Menu));
    // The wheel delta sits in the high 16 bits of wParam. 0xFF88 read as a signed 16-bit value is
    // -120, and the view is expected to get WheelY 40.
    application->WindowProc(ToWindow(Id::MouseWheel, uint64_t{0xFF88} << 16, Position(10, 10)));
    application->WindowProc(ToWindow(Id::LeftButtonDown, MouseKey::LeftButton, Position(4, 5)));

    // Four key messages give four key events, the SysKeyDown for Menu arriving as a KeyDown; the
    // wheel and the button press give the two mouse events.
    ASSERT_EQ(velmor::standin::KeyEventCount(), 4u);
    EXPECT_EQ(velmor::standin::KeyEventAt(0).Event.Location, KeyEventData::RightSide);
    EXPECT_EQ(velmor::standin::KeyEventAt(1).Event.Location, KeyEventData::RightSide);
    EXPECT_EQ(velmor::standin::KeyEventAt(1).Event.Type, KeyEventData::KeyUp);
    EXPECT_EQ(velmor::standin::KeyEventAt(2).Event.Type, KeyEventData::Char);
    EXPECT_EQ(velmor::standin::KeyEventAt(3).Event.Type, KeyEventData::KeyDown);
    ASSERT_EQ(velmor::standin::MouseEventCount(), 2u);
    EXPECT_FLOAT_EQ(velmor::standin::MouseEventAt(0).Event.WheelY, 40.0f);
    EXPECT_EQ(velmor::standin::MouseEventAt(1).Event.X, 4);
    EXPECT_EQ(velmor::standin::MouseEventAt(1).ViewId, application->EngineHost()->ViewAt(0)->GetId());
    EXPECT_EQ(velmor::standin::TouchBatchCount(), 0u);
    // The button press captures the mouse once, recorded as +1.
    EXPECT_EQ(m_Desktop.CaptureCalls, std::vector<int>{+1});

    // The layout is probed once at start and again when the language changes.
    static int german;
    // A new layout handle whose {'Q', 6} entry yields "@" gives the layout an AltGr character. It
    // is seen only after InputLanguageChange makes the layout be probed again.
    m_Desktop.KeyboardLayoutHandle = &german;
    m_Desktop.LayoutCharacters[{'Q', 6}] = u"@";
    EXPECT_FALSE(application->KeyboardLayout().HasAltGr());
    application->WindowProc(ToWindow(Id::InputLanguageChange));
    EXPECT_TRUE(application->KeyboardLayout().HasAltGr());
    application->Shutdown();
    // None of the messages sent here may be logged as unsupported.
    for (const std::string& line : ReadLines("TestApp.log"))
        EXPECT_EQ(line.find("messages are not supported yet"), std::string::npos) << line;
}

TEST_F(InputForwardingTest, WithTouchInputALeftDragIsOneBeganMovesAndOneEnded)
{
    // With --input=touch a left-button drag becomes touches on the view.
    auto application = StartHere({"--input=touch"});
    application->WindowProc(ToWindow(Id::MouseMove, 0, Position(1, 1))); // no button: nothing
    application->WindowProc(ToWindow(Id::LeftButtonDown, MouseKey::LeftButton, Position(10, 20)));
    application->WindowProc(ToWindow(Id::MouseMove, MouseKey::LeftButton, Position(15, 25)));
    application->WindowProc(ToWindow(Id::MouseMove, MouseKey::LeftButton, Position(20, 30)));
    application->WindowProc(ToWindow(Id::LeftButtonUp, 0, Position(20, 30)));
    application->WindowProc(ToWindow(Id::MouseWheel, uint64_t{120} << 16, Position(1, 1))); // nothing

    // In touch mode no mouse events reach the view, the wheel included.
    EXPECT_EQ(velmor::standin::MouseEventCount(), 0u);
    ASSERT_EQ(velmor::standin::TouchBatchCount(), 4u);
    const int32_t phases[] = {TouchEventData::Began, TouchEventData::Moved, TouchEventData::Moved,
                              TouchEventData::Ended};
    for (size_t i = 0; i < 4; ++i) {
        const velmor::standin::ReceivedTouches batch = velmor::standin::TouchBatchAt(i);
        ASSERT_EQ(batch.Count, 1u);
        EXPECT_EQ(batch.Events[0].Phase, phases[i]);
        // A single pointer, so every batch carries id 0.
        EXPECT_EQ(batch.Events[0].Id, 0);
    }
    EXPECT_EQ(velmor::standin::TouchBatchAt(3).Events[0].X, 20);
    application->Shutdown();
}

TEST_F(InputForwardingTest, TenTouchesPassElevenAreRefusedWithTheLine)
{
    auto application = StartHere({});
    // Eleven touches, all Down, at x = 0, 100, ... 1000.
    for (uint32_t i = 0; i < 11; ++i)
        m_Desktop.TouchInputs.push_back({100 * static_cast<int32_t>(i), 0, i, desktop::TouchInput::Down});
    // wParam is the touch count. 10 is passed on as one batch, and 11 is refused with no batch.
    application->WindowProc(ToWindow(Id::Touch, 10));
    application->WindowProc(ToWindow(Id::Touch, 11));
    ASSERT_EQ(velmor::standin::TouchBatchCount(), 1u);
    EXPECT_EQ(velmor::standin::TouchBatchAt(0).Count, 10u);
    // The tenth touch entered at x 900 and arrives as 9, so positions reach the view divided by
    // 100.
    EXPECT_EQ(velmor::standin::TouchBatchAt(0).Events[9].X, 9);
    application->Shutdown();
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    // Only the refused batch logs the line, and just once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Too much touch events are trying to be sent") != std::string::npos;
                            }),
              1);
}

} // namespace
