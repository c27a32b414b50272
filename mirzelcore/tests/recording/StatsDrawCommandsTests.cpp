/*
 * These tests cover BuildStatsDrawCommands, which turns an array of StatPrintData entries into
 * text-drawing records in a command buffer. The Lines helper decodes the buffer, keeps only
 * DrawTextRunCommand records, and rebuilds each line's position and text from the buffer's
 * separate text bytes. The tests check line placement and number formatting, which entries are
 * skipped, how null inputs are handled, and that a long label comes back whole.
 */
#include "CommandBufferTestSupport.h"

#include <gmock/gmock.h>

#include <string>

namespace mirzel::testing {
namespace {

using ::testing::ElementsAre;

struct Line {
    float X;
    float Y;
    std::string Text;
};

// A text record stores only an offset and a length into buffer.TextBytes(). The string is built
// with an explicit length, so it does not depend on a terminating zero.
std::vector<Line> Lines(const CommandBufferImpl& buffer)
{
    std::vector<Line> lines;
    for (const DecodedRecord& record : Decode(buffer)) {
        if (record.Type != T::DrawTextRunCommand)
            continue;
        const auto text = record.As<DrawTextRunCommand>();
        const char* bytes = reinterpret_cast<const char*>(buffer.TextBytes().Data()) + text.TextOffset;
        lines.push_back(Line{ text.X, text.Y, std::string(bytes, text.TextLength) });
    }
    return lines;
}

class StatsOverlay : public CommandBufferTest { };

TEST_F(StatsOverlay, LabelledLinesGoDownFromTwentyInStepsOfTwelve)
{
    const float frame = 16.666f;
    const float big = 1234.5f;
    // The unlabelled entry produces no line, and the entries with a zero third field or a null
    // value print only their label, which leaves four lines. The fourth field sets the significant
    // digits: 3 turns 16.666 into 16.7, and 2 turns 1234.5 into 1.2e+03.
    StatPrintData items[] = {
        { "Frame: ", &frame, 1, 3 }, { nullptr, &frame, 1, 3 },      { "Flag 0 ", &big, 0, 2 },
        { "Big ", &big, 1, 2 },      { "No value ", nullptr, 1, 2 },
    };
    CommandBufferImpl* buffer = Make();
    BuildStatsDrawCommands(items, 5, buffer, 0);
    const std::vector<Line> lines = Lines(*buffer);
    ASSERT_EQ(lines.size(), 4u);
    // Lines start at y = 20 and step down by 12, so the i-th line sits at 20 + 12 × i.
    const float ys[] = { 20.0f, 32.0f, 44.0f, 56.0f };
    const char* texts[] = { "Frame: 16.7", "Flag 0 ", "Big 1.2e+03", "No value " };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].X, 10.0f);
        EXPECT_EQ(lines[i].Y, ys[i]);
        EXPECT_EQ(lines[i].Text, texts[i]);
    }
    // Index 1 is the first text run, so the decoded buffer holds one other record ahead of it.
    const auto first = Decode(*buffer)[1].As<DrawTextRunCommand>();
    EXPECT_FLOAT_EQ(first.Color.Red, 0.901f);
    EXPECT_EQ(first.Size, 12.0f);
}

// Neither a null array nor an array with only an unlabelled entry records anything, and neither
// logs. Only the call with a null buffer produces the single expected message.
TEST_F(StatsOverlay, NothingToPrintRecordsNothing)
{
    CommandBufferImpl* buffer = Make();
    BuildStatsDrawCommands(nullptr, 0, buffer, 0);
    StatPrintData unnamed{ nullptr, nullptr, 1, 3 };
    BuildStatsDrawCommands(&unnamed, 1, buffer, 0);
    EXPECT_EQ(buffer->GetCommandCount(), 0u);
    BuildStatsDrawCommands(&unnamed, 1, nullptr, 0);
    EXPECT_THAT(Logged(), ElementsAre("BuildStatsDrawCommands needs a command buffer and its statistics!"));
}

// A 100-character label must come back intact through the text bytes.
TEST_F(StatsOverlay, LongLinesGrowTheirTextAndFreeIt)
{
    const std::string label(100, 'x');
    StatPrintData item{ label.c_str(), nullptr, 0, 0 };
    CommandBufferImpl* buffer = Make();
    BuildStatsDrawCommands(&item, 1, buffer, 0);
    EXPECT_EQ(Lines(*buffer).at(0).Text, label);
}

} // namespace
} // namespace mirzel::testing
