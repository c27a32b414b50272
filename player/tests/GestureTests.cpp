// Timed touch sequences into the engine host, and the gesture events its
// recognizers hand the stand-in's view.
#include "engine/VelmorApplication.h"
#include "support/PlayerTesting.h"

#include <velmor/StandIn.h>

#include <initializer_list>
#include <vector>

using namespace app;

namespace {

using velmor::GestureEventData;
using velmor::TouchEventData;

TouchEventData Touch(int32_t id, int32_t x, int32_t y, int32_t phase)
{
    TouchEventData touch;
    touch.Id = id;
    touch.X = x;
    touch.Y = y;
    touch.Phase = phase;
    return touch;
}

// Short names for the touch phases the tests send.
constexpr int32_t Down = TouchEventData::Began;
constexpr int32_t Move = TouchEventData::Moved;
constexpr int32_t Up = TouchEventData::Ended;

class GestureTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        m_Application = Start({"--no-mtrender"});
        ASSERT_TRUE(m_Started);
        // ClockStep 0 keeps the test clock from moving on its own, so time advances only where
        // Send sets it.
        m_Desktop.ClockStep = 0;
        m_Start = m_Desktop.Now;
    }

    void TearDown() override
    {
        m_Application->Shutdown();
        m_Application.reset();
        PlayerTest::TearDown();
    }

    // One batch at `ms` after the start.
    void Send(uint64_t ms, std::initializer_list<TouchEventData> touches)
    {
        // Converts milliseconds to the clock's nanoseconds: 500 ms becomes m_Start plus
        // 500,000,000.
        m_Desktop.Now = m_Start + ms * 1'000'000;
        const std::vector<TouchEventData> batch(touches);
        m_Application->EngineHost()->SendTouchEvents(batch.data(), static_cast<uint32_t>(batch.size()));
    }

    // Returns every gesture event recorded so far, not just new ones, so tests note a count
    // beforehand and look only at the later events.
    static std::vector<GestureEventData> Received()
    {
        std::vector<GestureEventData> events;
        for (size_t i = 0; i < velmor::standin::GestureEventCount(); ++i)
            events.push_back(velmor::standin::GestureEventAt(i).Event);
        return events;
    }

    std::unique_ptr<WinDesktopApplication> m_Application;
    uint64_t m_Start = 0;
};

TEST_F(GestureTest, AQuickShortTouchTapsAtItsDownPosition)
{
    struct Case {
        uint64_t LiftMs;
        int32_t LiftX;
        bool Taps;
    };
    // The finger goes down at 100, 200 each time. Lifting after 100 ms and 10 px away taps, and so
    // does 249 ms and 39 px, while 300 ms or a 50 px move does not.
    const Case cases[] = {{100, 110, true}, {300, 110, false}, {100, 150, false}, {249, 139, true}};
    uint64_t base = 0;
    for (const Case& c : cases) {
        const size_t before = velmor::standin::GestureEventCount();
        Send(base, {Touch(1, 100, 200, Down)});
        Send(base + c.LiftMs, {Touch(1, c.LiftX, 200, Up)});
        base += 10'000; // pans and flings of one case never reach the next
        const std::vector<GestureEventData> events = Received();
        size_t taps = 0;
        for (size_t i = before; i < events.size(); ++i) {
            if (events[i].Type != GestureEventData::Tap)
                continue;
            ++taps;
            // The tap reports where the finger went down, not where it lifted.
            EXPECT_FLOAT_EQ(events[i].F[3], 100.0f);
            EXPECT_FLOAT_EQ(events[i].F[4], 200.0f);
        }
        EXPECT_EQ(taps, c.Taps ? 1u : 0u) << c.LiftMs << " ms, x " << c.LiftX;
    }
}

TEST_F(GestureTest, ASecondFingerCancelsTheTap)
{
    Send(0, {Touch(1, 100, 100, Down)});
    Send(20, {Touch(2, 300, 100, Down)});
    // Both fingers lift together 40 ms in, and no tap results.
    Send(40, {Touch(1, 100, 100, Up), Touch(2, 300, 100, Up)});
    for (const GestureEventData& event : Received())
        EXPECT_NE(event.Type, GestureEventData::Tap);
}

TEST_F(GestureTest, APanStartsAtHalfAUnitSendsEachDeltaAndEndsOnce)
{
    Send(0, {Touch(1, 0, 0, Down)});
    Send(10, {Touch(1, 20, 0, Move)}); // 0.32 units: nothing yet
    EXPECT_TRUE(Received().empty());
    // At x 40 the pan starts, with F[3] at the current x of 40. Its first delta is measured from
    // the previous move at 20, giving -20, not from the down point.
    Send(20, {Touch(1, 40, 0, Move)});
    Send(30, {Touch(1, 50, 0, Move)});
    Send(500, {Touch(1, 50, 0, Up)}); // too late for a fling, too far for a tap

    const std::vector<GestureEventData> events = Received();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Type, GestureEventData::Pan);
    EXPECT_FLOAT_EQ(events[0].F[0], -20.0f); // previous minus current
    EXPECT_FLOAT_EQ(events[0].F[1], 0.0f);
    EXPECT_FLOAT_EQ(events[0].F[3], 40.0f);
    EXPECT_FLOAT_EQ(events[0].F[5], 0.0f);
    EXPECT_FLOAT_EQ(events[0].F[6], 0.0f);
    EXPECT_EQ(events[1].Type, GestureEventData::Pan);
    EXPECT_FLOAT_EQ(events[1].F[0], -10.0f);
    EXPECT_FLOAT_EQ(events[1].F[3], 50.0f);
    // One PanEnd at the lift position, after the last Pan delta of -10.
    EXPECT_EQ(events[2].Type, GestureEventData::PanEnd);
    EXPECT_FLOAT_EQ(events[2].F[3], 50.0f);
    EXPECT_FLOAT_EQ(events[2].F[4], 0.0f);
}

TEST_F(GestureTest, LiftingOneOfTwoFingersRepeatsTheLastPanDelta)
{
    // Both fingers move by 40, 10, so the centroid moves from 50, 0 to 90, 10 and the first Pan
    // carries -40, -10.
    Send(0, {Touch(1, 0, 0, Down), Touch(2, 100, 0, Down)});
    Send(10, {Touch(1, 40, 10, Move), Touch(2, 140, 10, Move)});
    // Lifting finger 2 gives a second Pan with the same delta at finger 1's position, and no
    // PanEnd while a finger stays down.
    Send(500, {Touch(2, 140, 10, Up)});

    const std::vector<GestureEventData> events = Received();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Type, GestureEventData::Pan);
    EXPECT_FLOAT_EQ(events[1].F[0], -40.0f);
    EXPECT_FLOAT_EQ(events[1].F[1], -10.0f);
    EXPECT_FLOAT_EQ(events[1].F[3], 40.0f); // the centroid of the finger left
    EXPECT_FLOAT_EQ(events[1].F[4], 10.0f);
}

TEST_F(GestureTest, AQuickSwipeFlingsAndOneThatPausesDoesNot)
{
    // A 100 px move in 60 ms, lifted 20 ms after the last move, flings once, with F[2] at 60 and
    // F[3] at 100.
    Send(0, {Touch(1, 0, 0, Down)});
    Send(20, {Touch(1, 50, 0, Move)});
    Send(40, {Touch(1, 100, 0, Move)});
    Send(60, {Touch(1, 100, 0, Up)});
    std::vector<GestureEventData> flings;
    for (const GestureEventData& event : Received()) {
        if (event.Type == GestureEventData::Fling)
            flings.push_back(event);
    }
    ASSERT_EQ(flings.size(), 1u);
    EXPECT_FLOAT_EQ(flings[0].F[2], 60.0f);
    EXPECT_FLOAT_EQ(flings[0].F[3], 100.0f);
    EXPECT_FLOAT_EQ(flings[0].F[5], 0.0f);
    EXPECT_FLOAT_EQ(flings[0].F[6], 0.0f);

    const size_t before = velmor::standin::GestureEventCount();
    // The same path lifted 160 ms after the last move gives no fling.
    Send(1000, {Touch(1, 0, 0, Down)});
    Send(1020, {Touch(1, 50, 0, Move)});
    Send(1040, {Touch(1, 100, 0, Move)});
    Send(1200, {Touch(1, 100, 0, Up)});
    const std::vector<GestureEventData> later = Received();
    for (size_t i = before; i < later.size(); ++i)
        EXPECT_NE(later[i].Type, GestureEventData::Fling);
}

TEST_F(GestureTest, ElevenTouchesReachNeitherTheViewNorTheRecognizers)
{
    // Eleven touches go in one batch. Neither the view nor the recognizers see them, so the later
    // lift at 50 ms makes no tap, and the one batch counted is that lift.
    const std::vector<TouchEventData> batch(11, Touch(1, 5, 5, Down));
    m_Application->EngineHost()->SendTouchEvents(batch.data(), 11);
    Send(50, {Touch(1, 5, 5, Up)});
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(velmor::standin::TouchBatchCount(), 1u);
}

} // namespace
