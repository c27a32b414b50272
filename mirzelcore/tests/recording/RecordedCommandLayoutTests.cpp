// Record sizes and field offsets are checked at compile time where the
// records are declared; these tests check the bytes that reach the stream.

#include "RecordedCommandGolden.h"

#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mirzel {
namespace {

using golden::GoldenCase;

// Draw cases come first, then image cases, then state cases, each in the order its generator
// returned them; later tests use this order to predict where records land in a stream.
std::vector<GoldenCase> AllCases()
{
    std::vector<GoldenCase> cases = golden::DrawCases();
    for (auto* more : {&golden::ImageCases, &golden::StateCases})
        for (GoldenCase& c : more())
            cases.push_back(std::move(c));
    return cases;
}

// The fixture routes every library allocation through a counting allocator for the length of one
// test and fails the test if anything allocated during it is still outstanding at TearDown.
class RecordedCommandLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { SetLibraryAllocator(&m_Allocator); }
    void TearDown() override
    {
        // Unhooking comes before the check so that m_Allocator is no longer in use when the
        // fixture destroys it after TearDown returns.
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    testing::CountingAllocator m_Allocator;
};

// Every one of the 256 possible type bytes is checked. An id is live only when it is below 59 and
// not retired, so 44 of the 59 ids are live. Retired ids and ids of 59 or more report a size of
// zero.
TEST_F(RecordedCommandLayoutTest, RetiredAndUnknownIdsHaveNoSize)
{
    // These 15 ids have to match the retired list that the walker tests feed to the walker.
    const std::set<int> retired = {11, 14, 25, 27, 28, 29, 30, 31, 32, 38, 39, 42, 45, 46, 48};
    for (int id = 0; id < 256; ++id) {
        const auto type = static_cast<uint8_t>(id);
        SCOPED_TRACE(id);
        EXPECT_EQ(IsRetiredRecordedCommand(type), retired.count(id) == 1);
        EXPECT_EQ(IsLiveRecordedCommand(type), id < 59 && retired.count(id) == 0);
        if (!IsLiveRecordedCommand(type)) {
            EXPECT_EQ(RecordedCommandSize(type), 0u);
        }
    }
    // A retired id such as 11 still has its own name, while any id from 59 up reports "Unknown".
    EXPECT_STREQ(RecordedCommandName(0), "FillRectCommand");
    EXPECT_STREQ(RecordedCommandName(11), "DeprecatedDrawImageCommand");
    EXPECT_STREQ(RecordedCommandName(47), "FillHairlineRectCommand");
    EXPECT_STREQ(RecordedCommandName(58), "DrawImageEllipseExCommand");
    EXPECT_STREQ(RecordedCommandName(59), "Unknown");
}

// Each golden record must begin with its own type byte and be exactly as long as the size table
// says. The covered set finds an id supplied by two cases, even across families, and the second
// loop finds live ids that no case supplies.
TEST_F(RecordedCommandLayoutTest, EveryLiveTypeHasOneGoldenRecordOfItsTableSize)
{
    std::set<int> covered;
    for (const GoldenCase& c : AllCases()) {
        const auto id = static_cast<uint8_t>(c.Type);
        SCOPED_TRACE(RecordedCommandName(id));
        EXPECT_TRUE(covered.insert(id).second) << "covered twice";
        // ASSERT rather than EXPECT, so an empty case ends the test before Bytes[0] is read.
        ASSERT_FALSE(c.Bytes.empty());
        EXPECT_EQ(c.Bytes[0], id);
        EXPECT_EQ(c.Bytes.size(), RecordedCommandSize(id));
    }
    for (int id = 0; id < 59; ++id) {
        const auto type = static_cast<uint8_t>(id);
        if (IsLiveRecordedCommand(type)) {
            EXPECT_EQ(covered.count(id), 1u) << "no golden record for " << RecordedCommandName(type);
        }
    }
}

// Each family is written into one stream, so the records also have to land
// back to back at the right offsets.
TEST_F(RecordedCommandLayoutTest, EachFamilyWritesItsGoldenBytes)
{
    const std::vector<GoldenCase> cases = AllCases();
    std::set<std::string> families;
    for (const GoldenCase& c : cases)
        families.insert(c.Family);

    for (const std::string& family : families) {
        SCOPED_TRACE(family);
        // Each family gets a fresh stream, so its first record starts at offset zero.
        CommandStream stream;
        ASSERT_TRUE(stream.Initialize(16));
        std::vector<const GoldenCase*> written;
        for (const GoldenCase& c : cases) {
            if (family != c.Family)
                continue;
            ASSERT_TRUE(c.Write(stream));
            written.push_back(&c);
        }
        EXPECT_EQ(stream.RecordCount(), written.size());

        // Each expected record must start where the previous one ended. For example, records of 32
        // and 80 bytes must sit at offsets 0 and 32 in a stream 112 bytes long.
        uint64_t offset = 0;
        for (const GoldenCase* c : written) {
            SCOPED_TRACE(RecordedCommandName(static_cast<uint8_t>(c->Type)));
            // This guard keeps the copy on the next line inside the stream's bytes when the stream
            // is shorter than the golden records.
            ASSERT_LE(offset + c->Bytes.size(), stream.Length());
            const std::vector<uint8_t> actual(stream.Data() + offset, stream.Data() + offset + c->Bytes.size());
            EXPECT_EQ(actual, c->Bytes);
            offset += c->Bytes.size();
        }
        // The stream must end exactly after the last golden record, with no trailing bytes.
        EXPECT_EQ(offset, stream.Length());
    }
}

// A record that a writer leaves at its defaults is its type byte and zeros,
// apart from the ids that mean "none" and the fields fixed by the format.
TEST_F(RecordedCommandLayoutTest, DefaultRecordsHoldOnlyTheirFixedValues)
{
    CommandStream stream;
    ASSERT_TRUE(stream.Initialize(16));
    ASSERT_TRUE(stream.Append(ClipPathCommand{}));
    ASSERT_TRUE(stream.Append(StrokePathCommand{}));
    ASSERT_TRUE(stream.Append(DrawTextCommand{}));
    ASSERT_TRUE(stream.Append(FillRectWithShaderCommand{}));
    ASSERT_TRUE(stream.Append(DrawImageRectCommand{}));
    ASSERT_TRUE(stream.Append(DrawImageAtCommand{}));

    // The expected parts follow the append order above, and their sizes add up as
    // 32+80+112+64+80+48 = 416. So the stream must be 416 bytes long, and only the listed offsets
    // may hold anything other than zero after each type byte.
    const std::vector<uint8_t> expected = [] {
        using golden::Golden;
        using T = RecordedCommandType;
        std::vector<uint8_t> bytes;
        for (const auto& part : {Golden(T::ClipPathCommand, 32).U8(1, 1).Bytes(),
                                 Golden(T::StrokePathCommand, 80).U32(52, 1).I32(72, -1).Bytes(),
                                 Golden(T::DrawTextCommand, 112).I32(76, 2).Bytes(),
                                 Golden(T::FillRectWithShaderCommand, 64).I32(40, -1).Bytes(),
                                 // The colour value defaults to alpha 1.
                                 Golden(T::DrawImageRectCommand, 80).I32(4, -1).F32(48, 1.0f).Bytes(),
                                 Golden(T::DrawImageAtCommand, 48).I32(4, -1).F32(20, 1.0f).Bytes()})
            bytes.insert(bytes.end(), part.begin(), part.end());
        return bytes;
    }();
    // The whole stream is compared as one buffer, so a wrong size in any record shifts and breaks
    // every record after it.
    EXPECT_EQ(std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Length()), expected);
}

} // namespace
} // namespace mirzel
