/*
 * Runs the command prepass on a recorded CommandBufferImpl and reduces the resulting batches to
 * comparable summaries. Process sets up a PrepassEnvironment with identity pipeline key tables of
 * 84 entries and linear colours. It builds the source from the buffer at the given scale and calls
 * PrepassCommands with 500×500 bounds. It then records each item's key, command count and bounds,
 * and can also capture the source bytes and which items carry the "group" marker. The tests check
 * two things: processing a buffer a second time changes neither the batches nor the bytes, and
 * re-initialising the buffer clears the length the prepass had adjusted.
 */
#include "CommandBufferTestSupport.h"

#include "memory/ThreadScratchScope.h"
#include "prepass/CommandPrepass.h"
#include "recording/CommandBufferImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mirzel {
namespace {

using testing::CommandBufferTest;
using testing::PaintOfKind;

struct ItemSummary {
    uint32_t Key;
    uint32_t Commands;
    Rect Bounds;
    bool operator==(const ItemSummary& o) const
    {
        // The bounds are compared as raw bytes, so equal floats with different bit patterns, such
        // as 0.0 and -0.0, count as different.
        return Key == o.Key && Commands == o.Commands && std::memcmp(&Bounds, &o.Bounds, sizeof(Rect)) == 0;
    }
};

class PrepassRecordedBufferTest : public CommandBufferTest {
protected:
    std::vector<ItemSummary> Process(CommandBufferImpl& buffer, float scale, std::vector<uint8_t>* bytes,
                                     std::vector<bool>* markers = nullptr)
    {
        ThreadScratchScope scope;
        uint32_t ids[84];
        for (uint32_t i = 0; i < 84; ++i)
            ids[i] = i;
        PrepassEnvironment environment;
        environment.Keys = PipelineKeyTables{ids, ids};
        environment.LinearColors = true;
        uint64_t reported = 0;
        environment.ReportedTypes = &reported;
        const PrepassSource source = MakePrepassSource(buffer, scale);
        BatchCollection batches;
        uint64_t counts[FrameDrawCountKinds] = {};
        PrepassCommands(environment, source, batches, counts, Rect{0, 0, 0, 500, 500});
        std::vector<ItemSummary> out;
        for (uint32_t i = 0; i < batches.Count; ++i) {
            // The key, count and bounds are copied out before batches.Clear, because the summary
            // must outlive the collection.
            out.push_back({batches.Items[i].PipelineKey, batches.Items[i].Commands.Count, batches.Items[i].Bounds});
            if (markers)
                markers->push_back(batches.Markers[i] && batches.Markers[i]->Find("group"));
        }
        batches.Clear();
        // The bytes are taken after PrepassCommands has run, so they show the stream as the
        // prepass left it.
        if (bytes)
            bytes->assign(source.Data, source.Data + source.Length);
        return out;
    }
};

TEST_F(PrepassRecordedBufferTest, OneBufferProcessedInTwoFramesGivesEqualResults)
{
    CommandBufferImpl* buffer = Make();
    buffer->PushMarker("group");
    buffer->FillRect(Rect{10, 10, 0, 20, 20}, PaintOfKind(3));
    buffer->FillCircle(Circle{50, 50, 0, 5}, PaintOfKind(3));
    buffer->PopMarker();
    buffer->FillRect(Rect{100, 10, 0, 20, 20}, PaintOfKind(3));

    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    std::vector<bool> markers;
    // Only the first run collects markers, so their count is compared with that run's summaries.
    const std::vector<ItemSummary> a = Process(*buffer, 2.0f, &first, &markers);
    const std::vector<ItemSummary> b = Process(*buffer, 2.0f, &second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second); // scaled and linearised once
    ASSERT_FALSE(a.empty());
    // Rectangles and the circle: the rectangles join across the circle.
    EXPECT_EQ(markers.size(), a.size());
    bool anyMarked = false;
    for (bool marked : markers)
        anyMarked = anyMarked || marked;
    EXPECT_TRUE(anyMarked);
}

TEST_F(PrepassRecordedBufferTest, RerecordingStartsTheStampOver)
{
    CommandBufferImpl* buffer = Make();
    buffer->FillRect(Rect{10, 10, 0, 20, 20}, PaintOfKind(3));
    Process(*buffer, 2.0f, nullptr);
    // After one prepass the buffer holds a nonzero adjusted length. Reinitialize must return it to
    // 0, so that newly recorded commands get adjusted again.
    EXPECT_NE(*buffer->PrepassAdjustedLength(), 0u);
    ASSERT_TRUE(buffer->Reinitialize(256, nullptr, nullptr, CommandBufferSettings{}, 0, -1));
    EXPECT_EQ(*buffer->PrepassAdjustedLength(), 0u);
}

} // namespace
} // namespace mirzel
