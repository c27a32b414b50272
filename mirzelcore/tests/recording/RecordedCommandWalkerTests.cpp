/*
 * These tests cover WalkRecordedCommands, which steps through a CommandStream, or through a raw
 * pointer and length, and hands each record to a generic callback as its own struct type. It
 * returns a RecordWalkResult giving why it stopped, how many records it visited and the byte
 * offset it reached. The fixture installs a counting allocator and a recording log handler, then
 * builds the stream inside an optional so that it can be freed before the allocator balance is
 * checked. The tests cover clean walks, in-place edits, empty streams, and three ways a walk
 * stops: retired ids, unknown ids and truncated input.
 */
#include "recording/RecordedCommandWalker.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// The walker is given this text and must log it verbatim, at Error severity, when it meets a type
// of 59 or more.
constexpr const char* UnknownMessage = "Encountered unknown recorded command - aborting command batching!";

// One visit records the struct type the callback received (through Record::Id) and where that
// record sits, measured from the start of the stream.
struct Visit {
    RecordedCommandType Type;
    uint64_t Offset;
};

class RecordedCommandWalkerTest : public ::testing::Test {
protected:
    // The allocator is installed before the logger and the stream are created, so their
    // allocations are counted too.
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        ASSERT_TRUE(LibraryLogger::Install(Logging::Trace, &m_Log, false));
        m_Storage.emplace();
        ASSERT_TRUE(Stream().Initialize(256));
    }

    void TearDown() override
    {
        // Teardown runs in reverse: the stream is freed, the logger is uninstalled, the allocator
        // is unhooked, and only then is the balance checked.
        m_Storage.reset();
        LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    CommandStream& Stream() { return *m_Storage; }

    // Records every visit by the type of the struct the walker handed over.
    RecordWalkResult WalkAll(std::vector<Visit>& visits)
    {
        // Offsets are measured from Data(). The expected offsets therefore hold only if the walker
        // passes references into the stream's own bytes, not copies of them.
        const uint8_t* base = Stream().Data();
        const CommandStream& stream = Stream();
        return WalkRecordedCommands(stream, UnknownMessage, [&](const auto& record) {
            using Record = std::remove_cvref_t<decltype(record)>;
            visits.push_back({Record::Id, static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(&record) - base)});
        });
    }

    // Appends a 16-byte block whose first byte is `type`, as a damaged or foreign stream would hold.
    void AppendRawType(uint8_t type)
    {
        // CountRecord keeps RecordCount in step with the block that was added by hand. Only the
        // first byte is set, because that type byte is all the walker should look at before it
        // stops.
        uint8_t* bytes = Stream().Reserve(16);
        ASSERT_NE(bytes, nullptr);
        bytes[0] = type;
        Stream().CountRecord();
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Log;
    std::optional<CommandStream> m_Storage; // freed before the allocator goes
};

// The expected offsets follow the record sizes: FillRect 48, SetTransform 80, DrawSublayer 208,
// PopMarker 16 and FillHairlineRect 48. That puts the last record at 400, and Offset must end at
// Length().
TEST_F(RecordedCommandWalkerTest, VisitsEveryRecordAsItsOwnStructInOrder)
{
    ASSERT_TRUE(Stream().Append(FillRectCommand{}));
    ASSERT_TRUE(Stream().Append(SetTransformCommand{}));
    ASSERT_TRUE(Stream().Append(DrawSublayerCommand{}));
    ASSERT_TRUE(Stream().Append(PopMarkerCommand{}));
    ASSERT_TRUE(Stream().Append(FillHairlineRectCommand{}));
    ASSERT_TRUE(Stream().Append(DrawImageEllipseExCommand{}));

    std::vector<Visit> visits;
    const RecordWalkResult result = WalkAll(visits);

    EXPECT_EQ(result.End, RecordWalkEnd::Complete);
    EXPECT_EQ(result.RecordsVisited, 6u);
    EXPECT_EQ(result.Offset, Stream().Length());
    using T = RecordedCommandType;
    const std::vector<std::pair<T, uint64_t>> expected = {
        {T::FillRectCommand, 0},    {T::SetTransformCommand, 48},      {T::DrawSublayerCommand, 128},
        {T::PopMarkerCommand, 336}, {T::FillHairlineRectCommand, 352}, {T::DrawImageEllipseExCommand, 400}};
    ASSERT_EQ(visits.size(), expected.size());
    for (size_t i = 0; i < visits.size(); ++i) {
        EXPECT_EQ(visits[i].Type, expected[i].first) << i;
        EXPECT_EQ(visits[i].Offset, expected[i].second) << i;
    }
    EXPECT_TRUE(m_Log.Messages().empty());
}

// A callback that takes auto& gets mutable records. The if constexpr restricts the edit to
// FillCircleCommand, so ResetClip passes through untouched.
TEST_F(RecordedCommandWalkerTest, MutableWalkAdjustsRecordsInPlace)
{
    FillCircleCommand circle;
    circle.Circle.Radius = 4;
    ASSERT_TRUE(Stream().Append(circle));
    ASSERT_TRUE(Stream().Append(ResetClipCommand{}));
    ASSERT_TRUE(Stream().Append(circle));

    const RecordWalkResult result = WalkRecordedCommands(Stream(), UnknownMessage, [](auto& record) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record)>, FillCircleCommand>)
            record.Circle.Radius = record.Circle.Radius * 2;
    });
    ASSERT_EQ(result.End, RecordWalkEnd::Complete);

    float radii[2];
    // The radius is read 12 bytes into Circle. The second circle starts at 64, which is the
    // combined size of the first circle record and ResetClip. Each radius of 4 should now read 8.
    std::memcpy(&radii[0], Stream().Data() + offsetof(FillCircleCommand, Circle) + 12, 4);
    std::memcpy(&radii[1], Stream().Data() + 64 + offsetof(FillCircleCommand, Circle) + 12, 4);
    EXPECT_EQ(radii[0], 8.0f);
    EXPECT_EQ(radii[1], 8.0f);
}

// Both an initialized empty stream and one that was never initialized must finish as Complete with
// no visits.
TEST_F(RecordedCommandWalkerTest, EmptyStreamsCompleteAtOnce)
{
    std::vector<Visit> visits;
    EXPECT_EQ(WalkAll(visits).End, RecordWalkEnd::Complete);

    CommandStream neverInitialized;
    const RecordWalkResult result = WalkRecordedCommands(neverInitialized, UnknownMessage, [](const auto&) {});
    EXPECT_EQ(result.End, RecordWalkEnd::Complete);
    EXPECT_EQ(result.RecordsVisited, 0u);
    EXPECT_TRUE(visits.empty());
}

// The stream holds a 48-byte FillRect, then the raw block at offset 48, then another FillRect. The
// walk must stop at the start of the bad block, after one visit, log exactly one assertion, and
// never reach the trailing FillRect.
TEST_F(RecordedCommandWalkerTest, StopsAtEveryRetiredIdWithTheAssertion)
{
    for (const uint8_t retired : {11, 14, 25, 27, 28, 29, 30, 31, 32, 38, 39, 42, 45, 46, 48}) {
        SCOPED_TRACE(static_cast<int>(retired));
        Stream().Clear();
        m_Log.Clear();
        ASSERT_TRUE(Stream().Append(FillRectCommand{}));
        AppendRawType(retired);
        ASSERT_TRUE(Stream().Append(FillRectCommand{}));

        std::vector<Visit> visits;
        const RecordWalkResult result = WalkAll(visits);
        EXPECT_EQ(result.End, RecordWalkEnd::RetiredType);
        EXPECT_EQ(result.RecordsVisited, 1u);
        EXPECT_EQ(result.Offset, 48u);
        EXPECT_EQ(visits.size(), 1u);
        const auto messages = m_Log.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Severity, Logging::AssertFailure);
        EXPECT_EQ(messages[0].Text, "Assert failure: This command no longer exists! ");
    }
}

// Clear and PushMarker together take 48 bytes, so the walk stops at offset 48 after two visits. It
// reports UnknownType and logs the caller's message, not the retired-id assertion.
TEST_F(RecordedCommandWalkerTest, StopsAtTypesOfFiftyNineOrMoreWithTheCallersMessage)
{
    for (const uint8_t unknown : {59, 60, 128, 255}) {
        SCOPED_TRACE(static_cast<int>(unknown));
        Stream().Clear();
        m_Log.Clear();
        ASSERT_TRUE(Stream().Append(ClearCommand{}));
        ASSERT_TRUE(Stream().Append(PushMarkerCommand{}));
        AppendRawType(unknown);
        ASSERT_TRUE(Stream().Append(PopMarkerCommand{}));

        std::vector<Visit> visits;
        const RecordWalkResult result = WalkAll(visits);
        EXPECT_EQ(result.End, RecordWalkEnd::UnknownType);
        EXPECT_EQ(result.RecordsVisited, 2u);
        EXPECT_EQ(result.Offset, 48u);
        EXPECT_EQ(visits.size(), 2u);
        const auto messages = m_Log.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Severity, Logging::Error);
        EXPECT_EQ(messages[0].Text, UnknownMessage);
    }
}

// With 216 bytes, PopMarker (16 bytes) fits, but DrawSublayer needs bytes up to 16 + 208 = 224.
// The walker must stop before it as Truncated at offset 16, log its own message, and not call the
// callback for the partial record.
TEST_F(RecordedCommandWalkerTest, NeverReadsARecordPastTheBytesGiven)
{
    ASSERT_TRUE(Stream().Append(PopMarkerCommand{}));
    ASSERT_TRUE(Stream().Append(DrawSublayerCommand{}));

    // A stored stream cut inside its second record.
    int visited = 0;
    const RecordWalkResult result =
        WalkRecordedCommands(Stream().Data(), 16 + 200, UnknownMessage, [&](const auto&) { ++visited; });
    EXPECT_EQ(result.End, RecordWalkEnd::Truncated);
    EXPECT_EQ(result.RecordsVisited, 1u);
    EXPECT_EQ(result.Offset, 16u);
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(m_Log.Texts(), std::vector<std::string>{"Recorded command runs past the end of the command stream!"});
}

} // namespace
} // namespace mirzel
