/*
 * Tests CheckNullUserTargetLayer, which fails a layer and logs a warning when batches would draw
 * into a missing user target, and ClearedLevelTargets, the per-level record of cleared targets.
 * Add wraps one zeroed DrawSublayerCommand, holding only a type and a composition name, in a
 * BatchItem. Check passes the user-target flag, an image index and a depth, with defaults of no
 * target, -1 and 0.
 */
#include "ScratchTestSupport.h"

#include "dispatch/LayerExecutionChecks.h"
#include "recording/RecordedCommands.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirzel {
namespace {

using testing::ScratchMemoryTest;

constexpr const char* NullTargetWarning =
    "The user render target is set to NULL but there are rendering commands targeting it. Expect errors during "
    "rendering.";

class LayerExecutionChecksTest : public ScratchMemoryTest {
protected:
    void TearDown() override
    {
        // Each batch is released explicitly before the base fixture's teardown.
        for (BatchItem& item : m_Batches)
            item.Release();
        ScratchMemoryTest::TearDown();
    }
    void Add(uint8_t type, uint64_t composition = 0)
    {
        DrawSublayerCommand& command = m_Commands.emplace_back();
        // Zeroes every field so the command differs only in its type and composition name.
        std::memset(static_cast<void*>(&command), 0, sizeof(command));
        // The type goes in the first byte, where Init and the check read it.
        reinterpret_cast<uint8_t*>(&command)[0] = type;
        command.CompositionName = composition;
        BatchItem& item = m_Batches.emplace_back();
        item.Init(type, reinterpret_cast<const uint8_t*>(&command));
    }
    bool Check(bool userTarget = false, int32_t image = -1, int32_t depth = 0)
    {
        return CheckNullUserTargetLayer(userTarget, image, depth, m_Batches.data(), uint32_t(m_Batches.size()));
    }
    // Reserved up front: items point into it.
    std::vector<DrawSublayerCommand> m_Commands = [] {
        std::vector<DrawSublayerCommand> commands;
        commands.reserve(16);
        return commands;
    }();
    std::vector<BatchItem> m_Batches;
};

TEST_F(LayerExecutionChecksTest, NullTargetCases)
{
    // Types 16, 23 and 37, and 24 with a nonzero composition name, all pass with no warning.
    Add(16);
    Add(23);
    Add(37);
    Add(24, 0x1234);
    EXPECT_TRUE(Check());
    EXPECT_FALSE(Logged(NullTargetWarning));

    // Type 24 with a zero composition name makes the check fail and log the warning.
    Add(24); // a sublayer without composition draws into the missing target
    EXPECT_FALSE(Check());
    EXPECT_TRUE(Logged(NullTargetWarning));
    // Cleared so that the next checks can show they log nothing.
    m_Log.Clear();

    // A user target, an image index of 3 or a depth of 1 each lets the same batches pass.
    EXPECT_TRUE(Check(true));
    EXPECT_TRUE(Check(false, 3));
    EXPECT_TRUE(Check(false, -1, 1));
    EXPECT_FALSE(Logged(NullTargetWarning));

    // A plain draw of type 0 also fails.
    Add(0);
    EXPECT_FALSE(Check());
}

// A transform carried into a run of draws names the batch; the draws behind
// it still need the target.
TEST_F(LayerExecutionChecksTest, ACompositeBatchCountsEveryCommand)
{
    Add(23);
    Add(0);
    BatchItem& transform = m_Batches[0];
    transform.CompositeBatch = 1;
    // The transform batch takes over the fill's command and becomes composite, so the only draw
    // now sits behind a transform.
    transform.Commands.PushBack(m_Batches[1].Commands[0]);
    // Released here because, once popped, the item no longer reaches TearDown's release loop.
    m_Batches.back().Release();
    m_Batches.pop_back();
    EXPECT_FALSE(Check());
    EXPECT_TRUE(Logged(NullTargetWarning));
}

TEST_F(LayerExecutionChecksTest, SharedTargetClearedOncePerLevel)
{
    ClearedLevelTargets cleared;
    // A (target, level) pair is claimed only once; the same target at another level, or another
    // target, is a new claim.
    EXPECT_TRUE(cleared.Claim(7, 1));
    EXPECT_FALSE(cleared.Claim(7, 1));
    EXPECT_TRUE(cleared.Claim(7, 2));
    EXPECT_TRUE(cleared.Claim(8, 1));
    // After 20 more distinct targets, both the early pair (7, 2) and the last one (119, 1) are
    // still remembered.
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_TRUE(cleared.Claim(100 + i, 1));
    EXPECT_FALSE(cleared.Claim(7, 2));
    EXPECT_FALSE(cleared.Claim(119, 1));
    // Clear forgets every claim.
    cleared.Clear();
    EXPECT_TRUE(cleared.Claim(7, 1));
}

} // namespace
} // namespace mirzel
