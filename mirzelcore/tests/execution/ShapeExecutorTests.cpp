/*
 * Tests for the batched shape executors: filled rounded rectangles, circles and ellipses, and
 * stroked circles and rounded rectangles. Each test starts a frame, builds a vector of recorded
 * commands and passes pointers to them, with the fixture's target, to an Execute function. It then
 * checks the instances and groups in m_Lists, the constant entries they index, and the draws in
 * the backend stream. Some groups wait in m_Pending until FlushPendingDraw issues them. The last
 * test builds its own buffers on each pass so that allocations fail at every point of a run in
 * turn.
 */
#include "ExecutorTestSupport.h"

#include "execution/ShapeExecutors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Pointers;

using ShapeExecutorTest = testing::ExecutorTest;

TEST_F(ShapeExecutorTest, RoundedRectsOfOneColourShareOneEntryAndOneDraw)
{
    StartFrame();
    std::vector<FillRoundedRectCommand> commands(3);
    for (uint32_t i = 0; i < 3; ++i) {
        // The three rectangles differ only in position, so they share one colour entry and form a
        // single group of three.
        commands[i].Rect = RecordedRect{float(i) * 10, 0, 0, 8, 8};
        commands[i].Color = RecordedColor{.Alpha = 1, .Blue = 0, .Green = 1, .Red = 0};
        commands[i].Radii = RecordedCornerRadii{1, 2, 3, 4};
    }
    ExecutorTarget target = Target();
    ExecuteFillRoundedRect(target, Pointers(commands).data(), 3, false, nullptr);
    ASSERT_EQ(m_Lists->RoundedRects.Size(), 3u);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_FilledRoundedRects);
    EXPECT_EQ(m_Lists->Ranges[0].ItemCount, 3u);
    for (const RoundedRectInstance& item : m_Lists->RoundedRects) {
        EXPECT_EQ(item.CBIndices, m_Lists->RoundedRects[0].CBIndices);
        EXPECT_EQ(CBPixelShader(item.CBIndices), uint32_t(PS_FilledCircle));
    }
    EXPECT_THAT(std::vector<float>(m_Lists->RoundedRects[2].Radii, m_Lists->RoundedRects[2].Radii + 4),
                ElementsAre(1, 2, 3, 4));
    // The flush issues the pending group; 198 indices are 66 for each of the three rounded
    // rectangles.
    FlushPendingDraw(Context(), m_Pending);
    EXPECT_THAT(Draws(), ElementsAre("Draw 198 0"));
}

TEST_F(ShapeExecutorTest, CirclesAlternatingColoursAndARadiusOfZero)
{
    StartFrame();
    std::vector<FillCircleCommand> commands(4);
    for (uint32_t i = 0; i < 4; ++i) {
        // Circle 3 has radius 0; the others have radius 5 around (10, 20) at depth 0.5.
        commands[i].Circle = RecordedCircle{10, 20, 0.5f, i == 3 ? 0.0f : 5.0f};
        commands[i].Color = i % 2 ? RecordedColor{.Alpha = 1, .Blue = 1, .Green = 0, .Red = 0} : RecordedColor{.Alpha = 1, .Blue = 0, .Green = 0, .Red = 1};
    }
    ExecutorTarget target = Target();
    ExecuteFillCircle(target, Pointers(commands).data(), 4, false, nullptr);
    ASSERT_EQ(m_Lists->Ellipses.Size(), 4u);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_FilledEllipses);
    std::vector<uint32_t> entries;
    // Alternating colours give alternating entries 1 and 3, so an equal colour reuses its entry
    // instead of adding a new one.
    for (const EllipseInstance& item : m_Lists->Ellipses)
        entries.push_back(CBEntry(item.CBIndices));
    EXPECT_THAT(entries, ElementsAre(1, 3, 1, 3)); // two 32-byte entries behind the scale row
    const EllipseInstance& first = m_Lists->Ellipses[0];
    EXPECT_THAT(std::vector<float>({first.X, first.Y, first.Width, first.CenterX, first.RadiusX, first.RadiusY}),
                ElementsAre(5, 15, 10, 10, 5, 0));
    const EllipseInstance& point = m_Lists->Ellipses[3];
    // A radius of zero still yields an instance, of zero width and placed at the centre's X.
    EXPECT_EQ(point.Width, 0.0f);
    EXPECT_EQ(point.X, 10.0f);
}

TEST_F(ShapeExecutorTest, StrokeCircleBand)
{
    StartFrame();
    std::vector<StrokeCircleCommand> commands(1);
    commands[0].Circle = RecordedCircle{0, 0, 0, 10};
    commands[0].StrokeWidth = 2;
    commands[0].Color = RecordedColor{.Alpha = 1, .Blue = 1, .Green = 1, .Red = 1};
    ExecutorTarget target = Target();
    ExecuteStrokeCircle(target, Pointers(commands).data(), 1);
    ASSERT_EQ(m_Lists->StrokedEllipses.Size(), 1u);
    const StrokedEllipseInstance& band = m_Lists->StrokedEllipses[0];
    // Radius 10 and stroke 2 give an outer radius of 11 and an inner radius of 9. With g = 9 /
    // sqrt 2, about 6.364, Width is about 17.364, ThicknessX about 4.636 and X about -11 + 2.318 =
    // -8.682.
    const float g = 9.0f / 1.4142135f;
    EXPECT_FLOAT_EQ(band.Width, 11.0f + g);
    EXPECT_FLOAT_EQ(band.ThicknessX, 11.0f - g);
    EXPECT_FLOAT_EQ(band.X, -11.0f + (11.0f - g) / 2);
    // RadiusX holds the outer radius 11 and RadiusY the stroke width 2.
    EXPECT_EQ(band.RadiusX, 11.0f);
    EXPECT_EQ(band.RadiusY, 2.0f);
    EXPECT_EQ(CBPixelShader(band.CBIndices), uint32_t(PS_Ring));
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_StrokedEllipses);
}

TEST_F(ShapeExecutorTest, StrokedRoundedRectsAreNeverDrawnAtOnce)
{
    StartFrame();
    std::vector<StrokeRoundedRectCommand> commands(2);
    for (StrokeRoundedRectCommand& command : commands) {
        command.Rect = RecordedRect{0, 0, 0, 20, 20};
        command.Radii = RecordedCornerRadii{4, 4, 4, 4};
        command.StrokeWidth = 1;
        command.Color = RecordedColor{.Alpha = 1, .Blue = 1, .Green = 1, .Red = 1};
    }
    ExecutorTarget target = Target();
    ExecuteStrokeRoundedRect(target, Pointers(commands).data(), 2);
    // Nothing reaches the stream yet: both commands form one recorded group that waits in
    // m_Pending, and only the flush issues it, as 2 x 96 = 192 indices.
    EXPECT_TRUE(Draws().empty());
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_StrokedRoundedRects);
    FlushPendingDraw(Context(), m_Pending);
    EXPECT_THAT(Draws(), ElementsAre("Draw 192 0"));
}

TEST_F(ShapeExecutorTest, AFailedReservationMidRunDropsTheRest)
{
    // Every ellipse gets its own alpha, so none of them share a constant entry and the run needs
    // 20 entries.
    std::vector<FillEllipseCommand> commands(20);
    for (uint32_t i = 0; i < 20; ++i) {
        commands[i].Bounds = RecordedRect{0, 0, 0, 4, 2};
        commands[i].Color = RecordedColor{.Alpha = 0.05f * float(i + 1), .Blue = 1, .Green = 1, .Red = 1};
    }
    // Every allocation of the run fails in turn; some failure point is the
    // second of three draws' reservation (eight entries a headerless page, a
    // ring with room for the first draw only), and none may leave later ellipses behind.
    bool midRun = false;
    // Raises the number of allocations allowed before failure, starting from 0, until a pass fails
    // in the middle of the run, with 40 passes as the limit.
    for (int64_t successes = 0; successes < 40 && !midRun; ++successes) {
        DynamicBufferSettings settings;
        settings.PixelPageUnits = 16;
        // Constants, ring and lists are fresh on each pass and destroyed at its end, so one pass's
        // failure leaves nothing behind for the next.
        DynamicBuffers constants(m_Ids, 4);
        ASSERT_TRUE(constants.AdvanceFrame(settings, m_Library));
        ScratchBufferManager ring;
        ASSERT_TRUE(ring.Init(m_Ids, 28, 8192, 1));
        FrameGeometry lists;
        ASSERT_TRUE(lists.Ellipses.Reserve(32) && lists.Draws.Reserve(4) && lists.DrawRecords.Reserve(4) &&
                    lists.Ranges.Reserve(8));
        PendingDraw pending;
        uint8_t changed = 1;
        ExecutorTarget target{Context(), constants, ring, lists, pending, changed, 0, 9};
        m_Handler.Clear();
        m_Allocator.FailAfter(successes);
        ExecuteFillEllipse(target, Pointers(commands).data(), 20);
        // Allocations succeed again before the checks and the cleanup below.
        m_Allocator.NeverFail();
        const std::vector<std::string> texts = Texts();
        const bool reservationFailed =
            std::find(texts.begin(), texts.end(), "Unable to allocate vb/ib for rects!") != texts.end();
        // A failed reservation with exactly one group recorded marks the pass where the second
        // draw's reservation failed.
        if (reservationFailed && lists.Draws.Size() == 1) {
            midRun = true;
            EXPECT_EQ(lists.Ellipses.Size(), 16u); // two headerless pages of eight; the 17th never arrives
            EXPECT_THAT(texts, Contains(HasSubstr("Couldn't prepare geometry for the drawcall!")));
        }
        // A pass that recorded all three groups must also hold all 20 ellipses.
        if (lists.Draws.Size() == 3) {
            EXPECT_EQ(lists.Ellipses.Size(), 20u);
        }
        ring.DestroyResources(m_Resources);
        constants.DestroyResources(m_Library);
        Context().Resources().Clear();
    }
    EXPECT_TRUE(midRun);
}

} // namespace
} // namespace mirzel
