/*
 * Tests how per-processing storage is reused without new library allocations: ProcessingSlots
 * entries handed from one processing to the next, FrameRecordList records placed in a thread
 * scratch arena, and an execution's scratch use undone on the caller's arena. The fixtures count
 * allocations through m_Allocator.
 */
#include "BackendStreamTestSupport.h"
#include "SceneTestSupport.h"

#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "resources/ProcessingSlots.h"
#include "scene/FrameRecordList.h"

#include <gtest/gtest.h>

#include <algorithm>

// Storage that a steady frame loop keeps or takes from scratch memory instead
// of the library allocator.

namespace mirzel {
namespace {

using ProcessingSlotsTest = testing::StreamTest;

TEST_F(ProcessingSlotsTest, AnEndedProcessingLeavesItsEntryAndItsSetStorageToTheNext)
{
    ProcessingSlots<IdHashMap<uint8_t>> slots;
    bool inserted = false;
    // FindOrAdd reports through `inserted` whether the key was new; a second lookup of key 7
    // returns the same entry without inserting.
    IdHashMap<uint8_t>* first = slots.FindOrAdd(7, &inserted);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(slots.FindOrAdd(7, &inserted), first);
    EXPECT_FALSE(inserted);
    ASSERT_TRUE(first->TryEmplace(42, uint8_t(1)).first);
    const size_t buckets = first->BucketCount();

    // Remove hands the entry back to the caller, who empties it. Afterwards key 7 is gone, and Any
    // sees no live entry.
    IdHashMap<uint8_t>* ended = slots.Remove(7);
    ASSERT_EQ(ended, first);
    ended->Clear();
    EXPECT_EQ(slots.Find(7), nullptr);
    EXPECT_EQ(slots.Remove(7), nullptr);
    EXPECT_FALSE(slots.Any([](const IdHashMap<uint8_t>&) { return true; }));

    const uint64_t before = m_Allocator.TotalAllocations();
    // A new processing number reuses the removed entry: same address, empty, same bucket count,
    // still one entry in total, and no allocation.
    IdHashMap<uint8_t>* next = slots.FindOrAdd(8, &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(next, first);
    EXPECT_TRUE(next->Empty());
    EXPECT_EQ(next->BucketCount(), buckets);
    EXPECT_EQ(slots.EntryCount(), 1u);
    EXPECT_EQ(m_Allocator.TotalAllocations(), before);
}

TEST_F(ProcessingSlotsTest, ProcessingsUnderWayAtOnceEachHaveTheirOwnEntry)
{
    ProcessingSlots<IdHashMap<uint8_t>> slots;
    // Three processings are live at once, each writing its own id (10, 20, 30) into its own map.
    for (uint64_t processing = 1; processing <= 3; ++processing)
        ASSERT_TRUE(slots.FindOrAdd(processing)->TryEmplace(uint32_t(processing * 10), uint8_t(1)).first);
    EXPECT_EQ(slots.LiveCount(), 3u);
    const auto holds = [](uint32_t id) { return [id](const IdHashMap<uint8_t>& used) { return used.Find(id); }; };
    EXPECT_TRUE(slots.Any(holds(20)));
    // Removing processing 2 takes only id 20 out of Any's view.
    slots.Remove(2)->Clear();
    EXPECT_FALSE(slots.Any(holds(20)));
    EXPECT_TRUE(slots.Any(holds(30)));
    EXPECT_NE(slots.Find(1), nullptr);

    uint32_t emptied = 0;
    // RemoveAll visits only the two remaining live entries. LiveCount drops to 0 while EntryCount
    // stays 3, because the entries are kept for reuse.
    slots.RemoveAll([&](IdHashMap<uint8_t>& used) {
        used.Clear();
        ++emptied;
    });
    EXPECT_EQ(emptied, 2u);
    EXPECT_EQ(slots.LiveCount(), 0u);
    EXPECT_EQ(slots.EntryCount(), 3u);
}

using FrameRecordListTest = testing::StreamTest;

// Without frame memory the list is the library allocator's; with it, the
// records go with the arena and the list frees nothing.
TEST_F(FrameRecordListTest, RecordsLiveInTheFrameMemoryWhenTheListHasOne)
{
    for (const bool arena : {false, true}) {
        SCOPED_TRACE(arena);
        ThreadScratchArena* memory = arena ? ThreadScratchArena::Create() : nullptr;
        {
            FrameRecordList<uint64_t> list;
            ASSERT_TRUE(list.UseArena(memory));
            // After Reserve(2), nine pushes make the list grow three times. Without an arena those
            // growths are three library allocations; with an arena there are none.
            ASSERT_TRUE(list.Reserve(2));
            const uint64_t before = m_Allocator.TotalAllocations();
            for (uint64_t i = 0; i < 9; ++i)
                ASSERT_TRUE(list.PushBack(i * 3));
            ASSERT_EQ(list.Size(), 9u);
            for (uint32_t i = 0; i < 9; ++i)
                EXPECT_EQ(list[i], uint64_t(i) * 3);
            EXPECT_EQ(m_Allocator.TotalAllocations() - before, arena ? 0u : 3u);
            // Storage taken: the source stays.
            EXPECT_FALSE(list.UseArena(nullptr));
            if (memory) {
                // The nine records (72 bytes) were placed in the arena, so its position is past
                // them.
                EXPECT_GT(memory->GetPosition(), 9 * sizeof(uint64_t));
            }
        }
        ThreadScratchArena::Destroy(memory);
    }
}

using ExecutionScratchTest = testing::SceneTest;

// The execution's view and update lists come from the caller's scope arena
// and are given back when the execution ends.
TEST_F(ExecutionScratchTest, ExecutionLeavesTheScopeArenaWhereItFoundIt)
{
    m_Scene->SetUserRenderTarget(&m_Allocator, testing::TargetTextureDesc(64, 64), nullptr, DepthStencilDesc{});
    CommandBufferImpl* buffer = Make();
    Paint paint;
    paint.PaintColor = Color{1.0f, 0.0f, 0.0f, 1.0f};
    buffer->FillRect(Rect{1, 1, 0, 8, 8}, paint);
    // The outer scope and a 24-byte allocation put the arena at a position other than its start.
    // After execution the arena must be back at exactly that position, so every list the execution
    // took from it was given back.
    ThreadScratchScope outer;
    ThreadScratchArena* arena = ThreadScratchArena::Get();
    ASSERT_NE(arena, nullptr);
    ASSERT_NE(ThreadScratchArena::Allocate(24, 8), nullptr);
    const uint64_t position = arena->GetPosition();
    SceneBackendBuffers* frame = Process({buffer});
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(frame->FrameLists.Empty());
    m_Scene->ExecuteBackendBuffers(frame, nullptr);
    EXPECT_EQ(arena->GetPosition(), position);
    // The frame's single list is rendered exactly once.
    EXPECT_EQ(std::count(m_Backend.Calls.begin(), m_Backend.Calls.end(), "ExecuteRenderingCommands"), 1);
    frame->Release();
}

} // namespace
} // namespace mirzel
