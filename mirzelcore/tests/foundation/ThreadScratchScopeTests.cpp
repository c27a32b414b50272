/*
 * Tests ThreadScratchScope: Enter and Leave nest on one arena per thread, and only the outermost
 * Leave returns it to a free list shared across threads. A later scope on any thread takes an
 * arena from that list with no new allocation. The fixture's counting allocator shows that
 * repeated scoped work keeps memory flat and that oversized or surplus blocks are freed after
 * DrainKeptScratchBlocks. Further tests cover concurrent threads never sharing an arena, a failed
 * creation that is reported, and DestroyFreeArenas freeing only idle arenas.
 */
#include "ScratchTestSupport.h"

#include "containers/Strings.h"
#include "memory/KeptScratchBlocks.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"

#include <pyq/DynArrayVector.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace mirzel {
namespace {

class ThreadScratchScopeTest : public testing::ScratchMemoryTest {};

TEST_F(ThreadScratchScopeTest, NestedScopesReturnTheArenaOnlyAtTheOutermostLeave)
{
    ThreadScratchArena* outer = ThreadScratchScope::Enter();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(ThreadScratchArena::Get(), outer);
    // A nested Enter gives the same arena and only raises its depth.
    EXPECT_EQ(ThreadScratchScope::Enter(), outer);
    EXPECT_EQ(outer->ScopeDepth(), 2u);

    ThreadScratchScope::Leave();
    EXPECT_EQ(ThreadScratchArena::Get(), outer);
    // The inner Leave keeps the arena with this thread; nothing goes to the free list.
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 0u);

    ThreadScratchScope::Leave();
    EXPECT_EQ(ThreadScratchArena::Get(), nullptr);
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 1u);

    // A further Leave has nothing to end.
    ThreadScratchScope::Leave();
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 1u);
}

TEST_F(ThreadScratchScopeTest, TheNextScopeReusesAnArenaFromTheFreeList)
{
    ThreadScratchArena* first = nullptr;
    {
        // The first scope creates the arena; its end puts the arena on the free list for the next
        // scope.
        ThreadScratchScope scope;
        first = ThreadScratchArena::Get();
    }
    const uint64_t allocations = m_Allocator.TotalAllocations();
    {
        ThreadScratchScope scope;
        EXPECT_EQ(ThreadScratchArena::Get(), first);
        EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 0u);
    }
    // The second scope allocated nothing: it took the listed arena, leaving the list empty.
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations);
}

TEST_F(ThreadScratchScopeTest, MemoryStaysFlatOverALongLoopOfScopedOperations)
{
    auto operation = [](int round) {
        ThreadScratchScope scope;
        pyq::dyn_array_vector<uint64_t, ScopeArenaMemory> list;
        // The size grows with the round, so rounds differ slightly in how much they take.
        for (int i = 0; i < 5000 + round; ++i)
            ASSERT_TRUE(list.PushBack(uint64_t(i)));
        const ScratchString id = ScratchStringFromUInt(uint32_t(round));
        ScratchString name = ScratchString("MirzelScratchLayerTexture ") + id.View();
        // The name is long enough not to be short, so it takes memory from the arena.
        ASSERT_FALSE(name.IsShort());
        // A nested operation with a block of its own.
        ThreadScratchScope inner;
        // Twice the default block size plus 8 forces an oversized block in the nested scope.
        ASSERT_NE(ThreadScratchArena::Allocate(2 * ThreadScratchArena::DefaultBlockSize + 8, 16), nullptr);
    };

    // The first round creates the arena and its blocks; later rounds must add nothing to the
    // outstanding count.
    operation(0);
    const size_t outstanding = m_Allocator.Outstanding();
    for (int round = 1; round < 300; ++round) {
        operation(round);
        ASSERT_EQ(m_Allocator.Outstanding(), outstanding) << "round " << round;
    }
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 1u);

    ThreadScratchArena* arena = ThreadScratchScope::Enter();
    // The arena a scope takes back from the list starts again at position 0.
    EXPECT_EQ(arena->GetPosition(), 0u) << "a recycled arena starts over";
    ThreadScratchScope::Leave();
}

TEST_F(ThreadScratchScopeTest, BusyScopesReuseTheirBlocksAndHugeOnesGiveThemBack)
{
    size_t outstandingInside = 0;
    auto operation = [&](uint64_t blocks) {
        ThreadScratchScope scope;
        // 4096 divides the block size and the alignment 16 adds no padding, so blocks times 256
        // requests fill exactly that many blocks.
        for (uint64_t done = 0; done < blocks * ThreadScratchArena::DefaultBlockSize; done += 4096)
            ASSERT_NE(ThreadScratchArena::Allocate(4096, 16), nullptr);
        // Taken while the scope is still open, so it includes every block the operation opened.
        outstandingInside = m_Allocator.Outstanding();
    };
    operation(3);
    const uint64_t allocations = m_Allocator.TotalAllocations();
    for (int round = 0; round < 20; ++round)
        operation(3);
    // Twenty further rounds of three blocks allocate nothing new; the blocks kept from the first
    // round serve them.
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations) << "kept blocks serve the next scopes";

    // What the arena gives up, not what the allocator layer keeps of it.
    operation(24);
    DrainKeptScratchBlocks();
    const size_t kept = m_Allocator.Outstanding();
    // Ending a 24-block scope must give back at least 16 blocks; up to 8 may stay.
    EXPECT_GE(outstandingInside - kept, 24u - 8u) << "blocks beyond the kept ones go back";
    operation(24);
    DrainKeptScratchBlocks();
    // A second 24-block scope ends with the same count, so what stays kept does not grow.
    EXPECT_EQ(m_Allocator.Outstanding(), kept);
}

TEST_F(ThreadScratchScopeTest, AnOversizedBlockIsFreedWhenTheScopeEnds)
{
    {
        // An empty scope first, so the idle count includes the arena and its kept blocks.
        ThreadScratchScope scope;
    }
    const size_t idle = m_Allocator.Outstanding();
    {
        ThreadScratchScope scope;
        ASSERT_NE(ThreadScratchArena::Allocate(8 * ThreadScratchArena::DefaultBlockSize, 16), nullptr);
        // The 8 MiB request adds exactly one allocation, its own block.
        ASSERT_EQ(m_Allocator.Outstanding(), idle + 1);
    }
    DrainKeptScratchBlocks();
    EXPECT_EQ(m_Allocator.Outstanding(), idle) << "the idle arena keeps no 8 MiB block";
}

// Many threads entering and leaving (nested) scopes at once: each holds an
// arena no other thread holds, its memory is its own, and the free list ends
// with no more arenas than threads.
TEST_F(ThreadScratchScopeTest, ThreadsEnteringAndLeavingTogetherNeverShareAnArena)
{
    constexpr int Threads = 8;
    constexpr int Rounds = 150;
    std::mutex heldMutex;
    std::set<ThreadScratchArena*> held;
    std::atomic<int> shared{0}, failed{0}, corrupted{0};
    std::latch start(Threads);

    // The latch releases every worker at once, so Enter and Leave race across threads.
    auto worker = [&](int index) {
        start.arrive_and_wait();
        for (int round = 0; round < Rounds; ++round) {
            ThreadScratchScope scope;
            ThreadScratchArena* arena = ThreadScratchArena::Get();
            if (!arena) {
                ++failed;
                continue;
            }
            {
                std::lock_guard lock(heldMutex);
                // Another thread still having this arena in the set means two threads hold it at
                // once.
                if (!held.insert(arena).second)
                    ++shared;
            }
            const auto pattern = static_cast<unsigned char>(index * 31 + round);
            std::vector<std::pair<unsigned char*, size_t>> pieces;
            const int count = 4 + round % 5;
            for (int i = 0; i < count; ++i) {
                // Now and then a request larger than a block.
                const size_t size = (round + i) % 37 == 0 ? ThreadScratchArena::DefaultBlockSize + 100
                                                          : size_t(64 + 97 * i + round);
                // Each nested scope ends after its single request; the check that the arena is
                // unchanged confirms the nesting stayed on this thread's arena.
                ThreadScratchScope nested; // same arena, one level deeper
                auto* memory = static_cast<unsigned char*>(ThreadScratchArena::Allocate(size, 16));
                if (!memory || ThreadScratchArena::Get() != arena) {
                    ++failed;
                    continue;
                }
                std::memset(memory, pattern, size);
                pieces.emplace_back(memory, size);
            }
            std::this_thread::yield();
            for (const auto& [memory, size] : pieces) {
                // A byte holding anything but this thread's pattern has been overwritten by
                // another writer.
                if (memory[0] != pattern || memory[size / 2] != pattern || memory[size - 1] != pattern)
                    ++corrupted;
            }
            // Declared after the scope, so the lock is released, and the arena is erased from the
            // set, before the scope's Leave can hand the arena to another thread.
            std::lock_guard lock(heldMutex);
            held.erase(arena);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back(worker, i);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(corrupted.load(), 0);
    // At least one arena is idle at the end, and at most one per thread.
    EXPECT_GE(ThreadScratchScope::FreeArenaCount(), 1u);
    EXPECT_LE(ThreadScratchScope::FreeArenaCount(), uint32_t(Threads));
}

TEST_F(ThreadScratchScopeTest, ThreadsInScopesAtTheSameTimeHoldDifferentArenas)
{
    ThreadScratchScope scope;
    ThreadScratchArena* mine = ThreadScratchArena::Get();
    ThreadScratchArena* theirs = nullptr;
    std::thread other([&] {
        ThreadScratchScope otherScope;
        theirs = ThreadScratchArena::Get();
        ASSERT_NE(ThreadScratchArena::Allocate(64, 8), nullptr);
    });
    other.join();
    EXPECT_NE(theirs, nullptr);
    // This thread holds its arena throughout, so the other thread must take a different one.
    EXPECT_NE(theirs, mine);
    // The other thread's outermost Leave puts its arena on the shared free list.
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 1u) << "the other thread's arena went back";
}

TEST_F(ThreadScratchScopeTest, AnArenaThatCannotBeCreatedIsReported)
{
    m_Allocator.FailAfter(0);
    // FailAfter(0) makes arena creation fail, so Enter gives null and logs the failure.
    EXPECT_EQ(ThreadScratchScope::Enter(), nullptr);
    m_Allocator.NeverFail();
    EXPECT_TRUE(Logged("Assert failure: Unable to create a thread scratch arena!"));
    EXPECT_EQ(ThreadScratchArena::Get(), nullptr);
    // The failed Enter set up no scope, so this Leave puts nothing on the free list.
    ThreadScratchScope::Leave();
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 0u);
}

TEST_F(ThreadScratchScopeTest, DestroyFreeArenasLeavesArenasInUseAlone)
{
    // This thread leaves one idle arena on the free list, which the next scope takes.
    std::thread([] { ThreadScratchScope scope; }).join();
    ThreadScratchScope scope;
    ThreadScratchArena* held = ThreadScratchArena::Get();
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 0u) << "this thread took the idle arena";
    // With this thread's arena in use, the other thread creates a new arena and returns it, making
    // one idle arena again.
    std::thread([] { ThreadScratchScope other; }).join();
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 1u);
    ThreadScratchScope::DestroyFreeArenas();
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 0u);
    // The arena this thread still holds survives DestroyFreeArenas and keeps serving requests.
    EXPECT_NE(ThreadScratchArena::Allocate(16, 8), nullptr);
    EXPECT_EQ(ThreadScratchArena::Get(), held);
}

} // namespace
} // namespace mirzel
