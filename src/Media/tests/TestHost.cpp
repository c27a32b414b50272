/*
 * Implements the test host the plug-in is initialized with: sized, tracked allocations with an
 * optional failure point, a captured log, and a worker pool that runs queued tasks. The static
 * hooks handed to InitializeAllocatorAndLogger reach the object through s_Host. Install must
 * therefore run before the plug-in allocates, logs or queues work, and only the last installed
 * host receives calls. Tasks with the same owner run one at a time in queue order, and Drain waits
 * until the queue is empty and no task is running.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace sondrel::testing {
namespace {

// Set by Install and used unchecked by every static hook; the destructor clears it only when it
// still names that host.
TestHost* s_Host = nullptr;

// Blocks carry their size in front so that frees and reallocations keep the
// live count right.
constexpr size_t kHeader = 16;

} // namespace

// Each thread runs Worker until the destructor stops it; with zero threads queued tasks never run,
// and Drain then waits forever once any are queued.
TestHost::TestHost(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i)
        m_Threads.emplace_back([this] { Worker(); });
}

TestHost::~TestHost()
{
    // Drain comes first because a stopping worker exits without taking more tasks, which would
    // drop whatever was still queued.
    Drain();
    {
        std::lock_guard lock(m_TaskMutex);
        m_Stop = true;
    }
    m_TaskReady.notify_all();
    for (std::thread& thread : m_Threads)
        thread.join();
    if (s_Host == this)
        s_Host = nullptr;
}

void TestHost::Install()
{
    s_Host = this;
    InitializeAllocatorAndLogger(&Malloc, &Realloc, &Free, &Log, &CreateTask);
}

void TestHost::FailAllocationsFrom(int64_t index)
{
    // The index counts from the allocations made so far: with 10 made, index 2 lets the next two
    // succeed and fails the third and every one after; any negative index turns failure off.
    m_FailFrom = index < 0 ? -1 : m_Allocations.load() + index;
}

void* TestHost::Malloc(size_t size)
{
    TestHost& host = *s_Host;
    // A refused call still uses up a number, so the failure point stays fixed in the call
    // sequence.
    const int64_t number = host.m_Allocations++;
    const int64_t failFrom = host.m_FailFrom.load();
    if (failFrom >= 0 && number >= failFrom)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    // The requested size goes in the 16-byte header so Realloc can restore the table entry if
    // growing fails.
    std::memcpy(block, &size, sizeof(size));
    ++host.m_Live;
    host.Track(block + kHeader, size);
    return block + kHeader;
}

void TestHost::Track(unsigned char* block, size_t size)
{
    std::lock_guard lock(m_BlockMutex);
    m_Blocks[uintptr_t(block)] = size;
}

void TestHost::Untrack(unsigned char* block)
{
    std::lock_guard lock(m_BlockMutex);
    m_Blocks.erase(uintptr_t(block));
}

// Finds the tracked block with the greatest start not above address and checks that address to
// address + size fits inside it. For a 64-byte block at 1000, address 1010 passes with size 54 and
// fails with 55.
bool TestHost::Lent(const void* address, size_t size)
{
    const uintptr_t start = uintptr_t(address);
    std::lock_guard lock(m_BlockMutex);
    auto next = m_Blocks.upper_bound(start);
    if (next == m_Blocks.begin())
        return false;
    const auto& [block, blockSize] = *std::prev(next);
    return start - block <= blockSize && size <= blockSize - (start - block);
}

void* TestHost::Realloc(void* block, size_t size)
{
    // A null block is a plain Malloc, counted as an allocation and subject to the failure point;
    // resizing an existing block changes neither the live count nor the allocation number.
    if (!block)
        return Malloc(size);
    TestHost& host = *s_Host;
    ++host.m_Reallocations;
    auto* header = static_cast<unsigned char*>(block) - kHeader;
    // Out of the table before realloc may free it.
    host.Untrack(header + kHeader);
    // Adding kHeader means a zero size still asks for a header-sized block, so this call never
    // frees the block.
    auto* grown = static_cast<unsigned char*>(std::realloc(header, size + kHeader));
    // On failure the old block is untouched; its size is read back from the header and the entry
    // is re-added.
    if (!grown) {
        size_t oldSize = 0;
        std::memcpy(&oldSize, header, sizeof(oldSize));
        host.Track(header + kHeader, oldSize);
        return nullptr;
    }
    std::memcpy(grown, &size, sizeof(size));
    host.Track(grown + kHeader, size);
    return grown + kHeader;
}

void TestHost::Free(void* block)
{
    if (!block)
        return;
    // A null block is ignored without touching the live count; otherwise the header in front is
    // what goes back to std::free.
    --s_Host->m_Live;
    s_Host->Untrack(static_cast<unsigned char*>(block));
    std::free(static_cast<unsigned char*>(block) - kHeader);
}

void TestHost::Log(const char* line)
{
    std::lock_guard lock(s_Host->m_LogMutex);
    s_Host->m_Lines.emplace_back(line);
}

std::vector<std::string> TestHost::Lines()
{
    std::lock_guard lock(m_LogMutex);
    return m_Lines;
}

bool TestHost::Logged(const std::string& line)
{
    std::lock_guard lock(m_LogMutex);
    return std::find(m_Lines.begin(), m_Lines.end(), line) != m_Lines.end();
}

void TestHost::ClearLines()
{
    std::lock_guard lock(m_LogMutex);
    m_Lines.clear();
}

// Only function, owner and data are queued. userData is just counted per value for
// TasksWithUserData, and a null owner is counted separately.
void TestHost::CreateTask(SondrelTaskFunc function, void* owner, void* data, void* userData)
{
    TestHost& host = *s_Host;
    if (!owner)
        ++host.m_NullOwnerTasks;
    {
        std::lock_guard lock(host.m_TaskMutex);
        host.m_Queue.push_back({ function, owner, data });
        auto counted = std::find_if(host.m_UserDataCounts.begin(), host.m_UserDataCounts.end(),
                                    [&](const auto& entry) { return entry.first == uintptr_t(userData); });
        if (counted == host.m_UserDataCounts.end())
            host.m_UserDataCounts.emplace_back(uintptr_t(userData), 1);
        else
            ++counted->second;
    }
    host.m_TaskReady.notify_all();
}

int64_t TestHost::TasksWithUserData(uintptr_t userData) const
{
    std::lock_guard lock(m_TaskMutex);
    for (const auto& entry : m_UserDataCounts) {
        if (entry.first == userData)
            return entry.second;
    }
    return 0;
}

void TestHost::ResetTaskCounts()
{
    std::lock_guard lock(m_TaskMutex);
    m_UserDataCounts.clear();
    m_NullOwnerTasks = 0;
}

// The first queued task that is not behind a running or earlier task of its owner.
bool TestHost::TakeRunnable(Task& task)
{
    // While held, nothing is taken, so tests can queue several tasks before any runs.
    if (m_Hold)
        return false;
    std::vector<void*> blocked = m_RunningOwners;
    for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
        if (it->Owner && std::find(blocked.begin(), blocked.end(), it->Owner) != blocked.end())
            continue;
        if (it->Owner)
            blocked.push_back(it->Owner);
        task = *it;
        m_Queue.erase(it);
        return true;
    }
    return false;
}

void TestHost::Worker()
{
    std::unique_lock lock(m_TaskMutex);
    for (;;) {
        Task task{};
        // The predicate short-circuits on m_Stop, so a stopping worker takes no task and its empty
        // Function ends the loop.
        m_TaskReady.wait(lock, [&] { return m_Stop || TakeRunnable(task); });
        if (!task.Function)
            return;
        if (task.Owner)
            m_RunningOwners.push_back(task.Owner);
        ++m_Running;
        // The lock is released while the task runs so other workers and CreateTask are not held
        // up.
        lock.unlock();
        task.Function(task.Data);
        lock.lock();
        --m_Running;
        if (task.Owner)
            m_RunningOwners.erase(std::find(m_RunningOwners.begin(), m_RunningOwners.end(), task.Owner));
        // Wakes workers because this owner may now be unblocked, and Drain because the queue or
        // running count changed.
        m_TaskReady.notify_all();
        m_TaskDone.notify_all();
    }
}

void TestHost::HoldTasks(bool hold)
{
    {
        std::lock_guard lock(m_TaskMutex);
        m_Hold = hold;
    }
    m_TaskReady.notify_all();
}

void TestHost::Drain()
{
    // Releases any hold first, since held tasks would never leave the queue and the wait would not
    // end.
    HoldTasks(false);
    std::unique_lock lock(m_TaskMutex);
    // Tasks queued by running tasks are waited for too.
    m_TaskDone.wait(lock, [&] { return m_Queue.empty() && m_Running == 0; });
}

} // namespace sondrel::testing
