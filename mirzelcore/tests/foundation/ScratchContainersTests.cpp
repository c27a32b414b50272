/*
 * Tests container types over the thread scratch arenas and the library allocator, counting calls
 * on the fixture's tracking allocator m_Allocator. Scratch-backed vectors and strings may grow but
 * must never free, library-backed ones must return every block when destroyed, and the counted
 * scratch arrays carry their entry count eight bytes before the data.
 */
#include "ScratchTestSupport.h"

#include "containers/Strings.h"
#include "memory/ScratchArrays.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"

#include <pyq/DynArrayVector.h>
#include <pyq/InlineVector.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace mirzel {
namespace {

class ScratchContainersTest : public testing::ScratchMemoryTest {};

TEST_F(ScratchContainersTest, ScratchInstancesNeverCallFree)
{
    ThreadScratchScope scope;
    ThreadScratchArena* secondary = ThreadScratchArena::Create();
    ASSERT_NE(secondary, nullptr);
    ThreadScratchArena::SetSecondary(secondary);
    // Counted after the secondary arena is created, so only frees made by the containers show.
    const size_t frees = m_Allocator.FreeCount();
    {
        pyq::dyn_array_vector<uint64_t, ScopeArenaMemory> list;
        pyq::dyn_array_vector<float, SecondaryArenaMemory> floats;
        pyq::InlineVector4<uint32_t, ScopeArenaMemory> small;
        ScratchString text;
        for (uint32_t i = 0; i < 200000; ++i) {
            ASSERT_TRUE(list.PushBack(i));
            ASSERT_TRUE(floats.PushBack(float(i)));
            ASSERT_TRUE(small.PushBack(i));
        }
        // Shrinking to 10 entries and Reserve(0) must not free either.
        ASSERT_TRUE(list.Resize(10));
        ASSERT_TRUE(small.Reserve(0));
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(text.Append("0123456789"));
        EXPECT_EQ(text.Size(), 10000u);
        EXPECT_EQ(list[9], 9u);
        EXPECT_EQ(floats[199999], 199999.0f);
    }
    EXPECT_EQ(m_Allocator.FreeCount(), frees) << "grown and destroyed without a single Free";
    // The secondary arena is uninstalled before it is destroyed, so none stays installed once
    // freed.
    ThreadScratchArena::SetSecondary(nullptr);
    ThreadScratchArena::Destroy(secondary);
}

TEST_F(ScratchContainersTest, LibraryInstancesGiveTheirBlocksBack)
{
    const size_t outstanding = m_Allocator.Outstanding();
    {
        pyq::dyn_array_vector<uint32_t, LibraryMemory> ids;
        for (uint32_t i = 0; i < 100; ++i)
            ASSERT_TRUE(ids.PushBack(i));
        LibraryString name(std::string(40, 'n'));
        pyq::InlineVector8<const void*, LibraryMemory> pointers;
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(pointers.PushBack(&name));
        // Three blocks are out: one each for ids, the 40-character name and pointers after 20
        // pushes.
        EXPECT_EQ(m_Allocator.Outstanding(), outstanding + 3);
    }
    EXPECT_EQ(m_Allocator.Outstanding(), outstanding);
}

TEST_F(ScratchContainersTest, OptionTokensMoveWhenTheirArrayGrows)
{
    pyq::dyn_array_vector<HeapString, LibraryMemory> tokens;
    ASSERT_TRUE(tokens.PushBack(HeapString("--path-buffers-cache-ring-buffer-size=64")));
    const char* longText = tokens[0].Data();
    for (const char* token : {"--trace", "--sdfSpread", "8", "--enableAAClipping"})
        ASSERT_TRUE(tokens.PushBack(HeapString(token)));
    // Equal data pointers show that the long token's text moved with its string when the array
    // grew, instead of being copied.
    EXPECT_EQ(tokens[0].Data(), longText) << "the token was moved, not copied";
    EXPECT_EQ(tokens[3].View(), "8");
}

TEST_F(ScratchContainersTest, ScratchStringFromUIntWritesDecimalDigits)
{
    struct Case {
        uint32_t Value;
        const char* Text;
    };
    const Case cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1234567890, "1234567890"}, {4294967295u, "4294967295"}};
    for (const Case& c : cases) {
        const ScratchString text = ScratchStringFromUInt(c.Value);
        EXPECT_EQ(text.View(), c.Text);
        // Even the ten digits of 4294967295 must fit the short form.
        EXPECT_TRUE(text.IsShort());
    }
}

TEST_F(ScratchContainersTest, ScratchArraysCarryTheirCountAndZeroedEntries)
{
    ThreadScratchArena* secondary = ThreadScratchArena::Create();
    ASSERT_NE(secondary, nullptr);
    ThreadScratchArena::SetSecondary(secondary);
    // Leave a misaligned position behind to see the alignment applied.
    ASSERT_NE(ThreadScratchArena::AllocateSecondary(3, 1), nullptr);

    // Five zeroed entries of 16 bytes start on a 4-byte boundary despite the 3-byte allocation
    // before, with the count in the 4 bytes found 8 bytes before the data.
    auto* counted = static_cast<uint8_t*>(AllocateScratchCountedArray(5));
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(counted) % 4, 0u);
    uint32_t count = 0;
    std::memcpy(&count, counted - 8, sizeof(count));
    EXPECT_EQ(count, 5u);
    for (int i = 0; i < 5 * 16; ++i)
        ASSERT_EQ(counted[i], 0) << i;

    // Pointer arrays are aligned to 8 and start with null entries.
    auto* pointers = static_cast<void**>(AllocateScratchPointerArray(3));
    ASSERT_NE(pointers, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointers) % 8, 0u);
    std::memcpy(&count, reinterpret_cast<uint8_t*>(pointers) - 8, sizeof(count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(pointers[0], nullptr);
    EXPECT_EQ(pointers[2], nullptr);

    ThreadScratchArena::SetSecondary(nullptr);
    ThreadScratchArena::Destroy(secondary);
    // With no secondary arena installed the allocation returns null and logs an assert failure.
    EXPECT_EQ(AllocateScratchCountedArray(1), nullptr);
    EXPECT_TRUE(Logged("Assert failure: Secondary scratch memory requested without a secondary arena!"));
}

} // namespace
} // namespace mirzel
