#pragma once

#include <sondrel/Sondrel.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sondrel::testing {

// Plays the engine's part for the plug-in: a counting allocator that can fail
// a chosen allocation, a log sink, and a task runner whose tasks of one owner
// run one at a time in order while null-owner tasks run side by side.
// Install() hands its functions to the plug-in; one host per process at a time.
class TestHost {
public:
    explicit TestHost(unsigned threads = 6);
    ~TestHost();

    void Install();

    // Allocation number `index` (counted from now, 0-based) and every later
    // one fail while failing is on; -1 turns failing off.
    void FailAllocationsFrom(int64_t index);
    int64_t AllocationsMade() const { return m_Allocations.load(); }
    int64_t LiveAllocations() const { return m_Live.load(); }
    int64_t Reallocations() const { return m_Reallocations.load(); }
    // True when [address, address + size) lies inside one live block.
    bool Lent(const void* address, size_t size = 1);

    std::vector<std::string> Lines();
    bool Logged(const std::string& line);
    void ClearLines();

    // Waits until every queued task has run.
    void Drain();
    // While held, queued tasks wait (the engine being busy elsewhere).
    void HoldTasks(bool hold);
    int64_t TasksWithUserData(uintptr_t userData) const;
    int64_t NullOwnerTasks() const { return m_NullOwnerTasks.load(); }
    // Both task counts back to 0, so that each test (and each repeat) counts its own.
    void ResetTaskCounts();

private:
    struct Task {
        SondrelTaskFunc Function;
        void* Owner;
        void* Data;
    };

    void Track(unsigned char* block, size_t size);
    void Untrack(unsigned char* block);

    static void* Malloc(size_t size);
    static void* Realloc(void* block, size_t size);
    static void Free(void* block);
    static void Log(const char* line);
    static void CreateTask(SondrelTaskFunc task, void* owner, void* data, void* userData);
    void Worker();
    bool TakeRunnable(Task& task);

    std::atomic<int64_t> m_Allocations{ 0 };
    std::atomic<int64_t> m_Live{ 0 };
    std::atomic<int64_t> m_FailFrom{ -1 };
    std::atomic<int64_t> m_Reallocations{ 0 };

    std::mutex m_BlockMutex;
    std::map<uintptr_t, size_t> m_Blocks; // live blocks by address
    std::atomic<int64_t> m_NullOwnerTasks{ 0 };

    std::mutex m_LogMutex;
    std::vector<std::string> m_Lines;

    mutable std::mutex m_TaskMutex;
    std::condition_variable m_TaskReady;
    std::condition_variable m_TaskDone;
    std::deque<Task> m_Queue;
    std::vector<void*> m_RunningOwners;
    std::vector<std::pair<uintptr_t, int64_t>> m_UserDataCounts;
    size_t m_Running = 0;
    bool m_Stop = false;
    bool m_Hold = false;
    std::vector<std::thread> m_Threads;
};

} // namespace sondrel::testing
