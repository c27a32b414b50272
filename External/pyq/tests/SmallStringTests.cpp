/*
 * Tests a 24-byte string that keeps up to 23 characters inline and otherwise points to a block
 * from a memory source, along with the ContainerNextCapacity growth rule it uses. Some tests copy
 * out the raw bytes to check the layout. The short form marks itself with an odd first byte. The
 * long form holds the doubled length, the capacity and the data pointer. SetUp zeroes the
 * CountingMemory counters and TearDown expects no live block.
 */
#include "TestMemory.h"

#include <pyq/SmallString.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pyq {
namespace {

using testing::BumpMemory;
using testing::CountingMemory;
using String = SmallString<CountingMemory>;

// Three 8-byte words in the long form. In the short form, a flag byte and 23 characters.
static_assert(sizeof(String) == 24);

struct RawBytes {
    unsigned char Bytes[24];
    // memcpy reads the word from the byte array without relying on its alignment.
    uint64_t U64(size_t offset) const
    {
        uint64_t value;
        std::memcpy(&value, Bytes + offset, sizeof(value));
        return value;
    }
};

RawBytes BytesOf(const String& string)
{
    RawBytes raw;
    // Copies the object's bytes so the layout can be checked without the string's accessors.
    std::memcpy(raw.Bytes, static_cast<const void*>(&string), sizeof(raw.Bytes));
    return raw;
}

class SmallStringTest : public ::testing::Test {
protected:
    void SetUp() override { CountingMemory::Reset(); }
    void TearDown() override
    {
        EXPECT_EQ(CountingMemory::s_Live, 0) << "blocks leaked";
        BumpMemory::ReleaseAll();
    }
};

TEST(ContainerNextCapacityTest, DoublesWithinTheMaximumOrTakesWhatIsNeeded)
{
    struct Case {
        uint64_t Capacity, Additional, Maximum, Expected;
    };
    constexpr uint64_t Max = (uint64_t(1) << 63) - 2;
    // Each case is capacity, additional, maximum, expected. 23 + 1 doubles to 46. 23 + 40 needs
    // 63, which is more than 46. 600 doubles to 1200, capped at 1000. At 1000 the 1005 needed is
    // returned above the maximum. From 0 only the needed 3 is taken. Doubling 2^62 is capped at
    // Max.
    const Case cases[] = {
        {23, 1, 1000, 46},     {23, 40, 1000, 63}, {600, 1, 1000, 1000},
        {1000, 5, 1000, 1005}, {0, 3, 1000, 3},    {uint64_t(1) << 62, 1, Max, Max},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainerNextCapacity(c.Capacity, c.Additional, c.Maximum), c.Expected) << c.Capacity;
}

TEST_F(SmallStringTest, TwentyThreeCharactersStayInlineAndTwentyFourAllocate)
{
    const std::string text23(23, 'x');
    String inlineText(text23.c_str());
    EXPECT_TRUE(inlineText.IsShort());
    EXPECT_EQ(inlineText.View(), text23);
    EXPECT_EQ(CountingMemory::s_Allocations, 0);
    const RawBytes shortBytes = BytesOf(inlineText);
    // 23 * 2 + 1 = 47: the length doubled with the low bit set for the short form. The characters
    // follow from byte 1.
    EXPECT_EQ(shortBytes.Bytes[0], 23 * 2 + 1);
    EXPECT_EQ(std::memcmp(shortBytes.Bytes + 1, text23.data(), 23), 0);

    const std::string text24(24, 'y');
    String longText(text24.data(), text24.size());
    EXPECT_FALSE(longText.IsShort());
    EXPECT_EQ(CountingMemory::s_Allocations, 1);
    EXPECT_EQ(longText.View(), text24);
    const RawBytes longBytes = BytesOf(longText);
    // Long form: the doubled length (48) with the low bit clear, then the capacity, then the data
    // pointer.
    EXPECT_EQ(longBytes.U64(0), 24u * 2);
    EXPECT_EQ(longBytes.U64(8), longText.Capacity());
    EXPECT_EQ(longBytes.U64(16), reinterpret_cast<uintptr_t>(longText.Data()));
    // The block keeps a terminator after the 24 characters.
    EXPECT_EQ(longText.Data()[24], '\0');
}

TEST_F(SmallStringTest, ShortTextsBelowTheInlineLimitAreZeroTerminated)
{
    String text("abc");
    // 3 * 2 + 1 = 7, and the spare inline bytes leave room for a terminator.
    EXPECT_EQ(BytesOf(text).Bytes[0], 3 * 2 + 1);
    EXPECT_STREQ(text.CStr(), "abc");
    ASSERT_TRUE(text.Assign("a"));
    EXPECT_STREQ(text.CStr(), "a");
    String empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_EQ(CountingMemory::s_Allocations, 0);
}

// 23 characters fill the short form, which leaves no byte for a terminator:
// CStr() moves such a text to the long form; shorter and long texts are
// terminated where they are.
TEST_F(SmallStringTest, CStrIsAlwaysTerminated)
{
    struct Case {
        size_t Length;
        bool ShortAfter;
        int64_t Allocations;
    };
    // Each case is length, short after CStr, and allocations. Only 23 changes form: it has no
    // spare byte, so CStr allocates. 24 and 60 allocate at construction.
    const Case cases[] = {{0, true, 0}, {22, true, 0}, {23, false, 1}, {24, false, 1}, {60, false, 1}};
    for (const Case& c : cases) {
        // Reset per case so each case counts only its own allocations. The inner scope lets s_Live
        // be checked after each string is gone.
        CountingMemory::Reset();
        const std::string expected(c.Length, 'q');
        {
            String text(expected);
            const char* terminated = text.CStr();
            ASSERT_NE(terminated, nullptr) << c.Length;
            EXPECT_EQ(std::strlen(terminated), c.Length);
            EXPECT_EQ(std::string(terminated), expected);
            // CStr returns the storage that Data() reads, not a separate copy.
            EXPECT_EQ(terminated, text.Data()) << c.Length;
            EXPECT_EQ(text.IsShort(), c.ShortAfter) << c.Length;
            EXPECT_EQ(text.View(), expected);
            EXPECT_EQ(CountingMemory::s_Allocations, c.Allocations) << c.Length;
        }
        EXPECT_EQ(CountingMemory::s_Live, 0) << c.Length;
    }
}

TEST_F(SmallStringTest, CStrOfAFullShortTextReportsAFailedAllocation)
{
    const std::string text23(23, 'f');
    String text(text23);
    CountingMemory::FailAfter(0);
    // A failed move to the long form returns null and leaves the text short and unchanged.
    EXPECT_EQ(text.CStr(), nullptr);
    EXPECT_TRUE(text.IsShort());
    EXPECT_EQ(text.View(), text23);
    CountingMemory::FailAfter(-1);
    ASSERT_NE(text.CStr(), nullptr);
    // The block made by CStr holds exactly 23 characters.
    EXPECT_EQ(text.Capacity(), 23u);
    ASSERT_TRUE(text.Append("g")); // the long form grows as usual
    EXPECT_EQ(text.View(), text23 + "g");
}

TEST_F(SmallStringTest, AppendingGrowsByTheContainerRule)
{
    String text(std::string(23, 'a'));
    ASSERT_TRUE(text.Append("b"));
    // Leaving the short form follows the container rule: capacity 23 doubles to 46 for the 24
    // needed.
    EXPECT_EQ(text.Capacity(), 46u);
    ASSERT_TRUE(text.Append(std::string(100, 'c')));
    // 24 + 100 needs 124, more than the doubled 92, so exactly 124 is taken. The 46 block is
    // freed, leaving one live block.
    EXPECT_EQ(text.Capacity(), 124u);
    EXPECT_EQ(text.Size(), 124u);
    EXPECT_EQ(CountingMemory::s_Allocations, 2);
    EXPECT_EQ(CountingMemory::s_Live, 1);
}

TEST_F(SmallStringTest, AppendingAndAssigningItsOwnTextIsSafe)
{
    String text("0123456789");
    // Each argument views the string's own characters, which the call replaces. The expected text
    // shows they were read in full.
    ASSERT_TRUE(text.Append(text.View())); // 20: still inline
    ASSERT_TRUE(text.Append(text.View())); // 40: moves to a block
    ASSERT_TRUE(text.Append(text.View())); // 80: moves again
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "0123456789";
    EXPECT_EQ(text.View(), expected);
    // Offset 75 of the 80 characters is the last '5', leaving "56789". The view overlaps the
    // storage being assigned.
    ASSERT_TRUE(text.Assign(text.View().substr(75)));
    EXPECT_EQ(text.View(), "56789");
}

TEST_F(SmallStringTest, ConcatenationExtendsAndMovesTheLeftOperand)
{
    String left("Mirzel VBO");
    // The rvalue left operand is extended in place and handed on, so left ends empty.
    String result = std::move(left) + " " + String("17");
    EXPECT_EQ(result.View(), "Mirzel VBO 17");
    EXPECT_TRUE(left.Empty());
}

TEST_F(SmallStringTest, ReserveGivesExactRoomAndRefusesImpossibleLengths)
{
    String text("keep");
    // 10 is within the 23 inline characters, so no block is made.
    ASSERT_TRUE(text.Reserve(10)); // fits inline
    EXPECT_TRUE(text.IsShort());
    // Above 23, Reserve allocates exactly the requested capacity, with no doubling.
    ASSERT_TRUE(text.Reserve(30));
    EXPECT_EQ(text.Capacity(), 30u);
    EXPECT_EQ(text.View(), "keep");

    // Lengths beyond MaxLength are refused, and the text and its capacity stay as they were.
    EXPECT_FALSE(text.Reserve(String::MaxLength + 1));
    EXPECT_FALSE(text.Reserve(UINT64_MAX));
    EXPECT_EQ(text.Capacity(), 30u);
    EXPECT_EQ(text.View(), "keep");
}

TEST_F(SmallStringTest, AFailedAllocationLeavesTheTextAsItWas)
{
    String text("short");
    CountingMemory::FailAfter(0);
    // 40 characters need a block, so with allocation failing both calls return false and keep the
    // short text.
    EXPECT_FALSE(text.Append(std::string(40, 'z')));
    EXPECT_FALSE(text.Assign(std::string(40, 'z')));
    EXPECT_EQ(text.View(), "short");
    CountingMemory::FailAfter(-1);
}

TEST_F(SmallStringTest, MovingTakesTheBlockAndLeavesAnEmptyShortString)
{
    String source(std::string(30, 'm'));
    const char* block = source.Data();
    // The block pointer is handed over, so the address is kept. The source becomes an empty short
    // string.
    String target(std::move(source));
    EXPECT_EQ(target.Data(), block);
    EXPECT_TRUE(source.IsShort());
    EXPECT_TRUE(source.Empty());

    String assigned(std::string(40, 'n'));
    // assigned's own 40-character block is freed, so only the moved block stays live.
    assigned = std::move(target);
    EXPECT_EQ(assigned.Data(), block);
    EXPECT_EQ(CountingMemory::s_Live, 1);
}

TEST_F(SmallStringTest, OtherSourcesKeepTheSameLayout)
{
    // Another memory source with the same layout. The 64 characters are followed by a terminator.
    SmallString<ProcessHeapMemory> heapText(std::string(64, 'h'));
    EXPECT_EQ(heapText.Size(), 64u);
    EXPECT_EQ(heapText.Data()[64], '\0');

    {
        SmallString<BumpMemory> scratch(std::string(30, 's'));
        // 30 characters take one bump block. 130 needed is more than the doubled 60, so a second
        // block is made. The first is never freed, so two stay listed until TearDown.
        ASSERT_TRUE(scratch.Append(std::string(100, 't')));
        EXPECT_EQ(scratch.Size(), 130u);
    }
    EXPECT_EQ(BumpMemory::s_Blocks.size(), 2u);
}

} // namespace
} // namespace pyq
