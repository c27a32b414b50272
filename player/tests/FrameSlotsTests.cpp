/*
 * Drives FrameSlots through scripted steps and counts the frames it lets through. RunSteps maps
 * each Step to one FrameSlots call and, after every paint or advance mark, does what the render
 * thread does: if the oldest slot is complete, it erases it and counts a present. The table test
 * compares that count and Count() with each SlotCase. A separate test covers entries added before
 * any slot exists, repeated paints and erasing from an empty list. The cases show that a slot
 * completes only once it is advanced and every entry in it is painted, in either order.
 */
#include "engine/FrameSlots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace app;

namespace {

// One step of the protocol: 'a' appends slot n, 'e' adds an entry for view
// n, 'd' marks slot n advanced, 'p' marks view n painted (then the render
// thread's check: a complete oldest slot is erased and counts as presented).
struct Step {
    char Kind;
    uint32_t Value;
};

struct SlotCase {
    const char* Name;
    std::vector<Step> Steps;
    // Presents is how many times RunSteps erased a complete oldest slot; SlotsLeft is Count()
    // after the last step.
    int Presents;
    size_t SlotsLeft;
};

int RunSteps(FrameSlots& slots, const std::vector<Step>& steps)
{
    int presents = 0;
    for (const Step& step : steps) {
        switch (step.Kind) {
        case 'a':
            slots.Append(step.Value);
            break;
        case 'e':
            slots.AddEntry(step.Value);
            break;
        case 'd':
            slots.MarkAdvanced(step.Value);
            break;
        case 'p':
            slots.MarkPainted(step.Value);
            break;
        default:
            break;
        }
        // PaintViewFrame and PresentWhenFrameComplete both look after each step.
        if ((step.Kind == 'p' || step.Kind == 'd') && slots.IsOldestComplete()) {
            slots.EraseOldest();
            ++presents;
        }
    }
    return presents;
}

class FrameSlotsTable : public ::testing::TestWithParam<SlotCase> { };

TEST_P(FrameSlotsTable, PresentsEachCompleteFrameOnce)
{
    FrameSlots slots;
    EXPECT_EQ(RunSteps(slots, GetParam().Steps), GetParam().Presents);
    EXPECT_EQ(slots.Count(), GetParam().SlotsLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, FrameSlotsTable,
    ::testing::Values(
        SlotCase{"TwoViewsInOrder", {{'a', 0}, {'e', 0}, {'e', 1}, {'d', 0}, {'p', 0}, {'p', 1}}, 1, 0},
        SlotCase{"TwoViewsInReverse", {{'a', 0}, {'e', 0}, {'e', 1}, {'d', 0}, {'p', 1}, {'p', 0}}, 1, 0},
        SlotCase{"PaintsBeforeTheAdvancedMark", {{'a', 0}, {'e', 0}, {'e', 1}, {'p', 0}, {'p', 1}, {'d', 0}}, 1, 0},
        SlotCase{"AThirdPaintPresentsNothingMore",
                 {{'a', 0}, {'e', 0}, {'e', 1}, {'d', 0}, {'p', 0}, {'p', 1}, {'p', 1}},
                 1,
                 0},
        SlotCase{"AnEntrylessSlotCountsOnceAdvanced", {{'a', 0}, {'d', 0}}, 1, 0},
        SlotCase{"NotAdvancedNotPresented", {{'a', 0}, {'e', 0}, {'p', 0}}, 0, 1},
        SlotCase{"AnUnknownViewIdMarksNothing", {{'a', 0}, {'e', 0}, {'d', 0}, {'p', 7}}, 0, 1},
        SlotCase{"TheOldestOpenEntryIsPaintedFirst",
                 {{'a', 0}, {'e', 0}, {'d', 0}, {'a', 1}, {'e', 0}, {'d', 1}, {'p', 0}, {'p', 0}},
                 2,
                 0},
        SlotCase{"ANewerSlotWaitsForTheOldest",
                 {{'a', 0},
                  {'e', 0},
                  {'e', 1},
                  {'d', 0},
                  {'a', 1},
                  {'e', 0},
                  {'e', 1},
                  {'d', 1},
                  {'p', 0},
                  {'p', 0},
                  {'p', 1}},
                 1,
                 1}),
    [](const ::testing::TestParamInfo<SlotCase>& testInfo) { return testInfo.param.Name; });

TEST(FrameSlots, EntriesGoToTheNewestSlotAndNowhereWithoutOne)
{
    FrameSlots slots;
    slots.AddEntry(3); // no slot yet: dropped
    slots.Append(0);
    // False: the entry for view 3 was dropped, so the new slot has no entry to paint.
    EXPECT_FALSE(slots.MarkPainted(3));
    slots.AddEntry(3);
    EXPECT_TRUE(slots.MarkPainted(3));
    // A second paint of the same view finds no unpainted entry.
    EXPECT_FALSE(slots.MarkPainted(3));
    // Erases slot 0 even though it was never marked advanced.
    slots.EraseOldest();
    slots.EraseOldest(); // on an empty list: nothing
    EXPECT_TRUE(slots.Empty());
    EXPECT_FALSE(slots.IsOldestComplete());
}

} // namespace
