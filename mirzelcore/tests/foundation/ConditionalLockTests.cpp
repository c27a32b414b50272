/*
 * Tests a mutex guard that locks only when its LockingSwitch was on at construction, and a variant
 * that also records the holder's CurrentOwnerId in an OwnedMutex. Entry into a section is observed
 * through atomic flags and through a mutex that reports contention, so no test depends on a sleep.
 * TryLockElsewhere probes from a fresh thread whether a mutex is free, because try_lock on a
 * std::mutex the current thread already holds is undefined. The ownership fixture routes the
 * library allocator and logger into counting and recording doubles so assertion messages can be
 * read and leftover allocations caught.
 */
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/OwnedConditionalMutexLock.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace mirzel {
namespace {

using namespace std::chrono_literals;

// Waits for `flag` with a generous bound, so that a fault fails instead of hanging.
bool WaitFor(const std::atomic<bool>& flag)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The probe unlocks at once if it got the mutex, so the mutex is left as it was found; the join
// makes `locked` safe to read afterwards.
bool TryLockElsewhere(std::mutex& mutex)
{
    bool locked = false;
    std::thread([&] {
        locked = mutex.try_lock();
        if (locked)
            mutex.unlock();
    }).join();
    return locked;
}

TEST(LockingSwitch, StartsOffAndStaysOnOnceSwitched)
{
    LockingSwitch lockingSwitch;
    EXPECT_FALSE(lockingSwitch.IsOn());
    lockingSwitch.SwitchOn();
    EXPECT_TRUE(lockingSwitch.IsOn());
    // A second SwitchOn is harmless: the switch simply stays on.
    lockingSwitch.SwitchOn();
    EXPECT_TRUE(lockingSwitch.IsOn());
}

TEST(ConditionalMutexLock, SwitchedOffTwoThreadsAreInsideTogether)
{
    LockingSwitch off;
    std::mutex mutex;
    std::atomic<bool> otherInside{false};
    bool overlapped = false;
    {
        ConditionalMutexLock lock(mutex, off);
        EXPECT_FALSE(lock.Locked());
        std::thread other([&] {
            // With the switch off this guard must not touch the mutex; if it locked, this thread
            // would block behind the outer guard and WaitFor would time out.
            ConditionalMutexLock otherLock(mutex, off);
            otherInside = true;
        });
        // This thread is still inside its section while the other one enters.
        overlapped = WaitFor(otherInside);
        other.join();
    }
    EXPECT_TRUE(overlapped);
}

// A mutex that tells whether a lock() found it taken, so that a test knows
// the second thread reached the mutex without guessing with a sleep.
class ContendedMutex {
public:
    void lock()
    {
        // try_lock first, so contention is recorded only when another thread really holds the
        // mutex, then fall back to the blocking lock.
        if (!m_Mutex.try_lock()) {
            m_Contended = true;
            m_Mutex.lock();
        }
    }
    void unlock() { m_Mutex.unlock(); }
    bool Contended() const { return m_Contended.load(); }
    // Inner exposes the plain std::mutex, which is what TryLockElsewhere needs.
    std::mutex& Inner() { return m_Mutex; }

private:
    std::mutex m_Mutex;
    std::atomic<bool> m_Contended{false};
};

TEST(ConditionalMutexLock, SwitchedOnTheSecondThreadWaitsForTheFirst)
{
    LockingSwitch on;
    on.SwitchOn();
    // The guard accepts this class with only lock and unlock, which lets the test see the second
    // thread reach the mutex.
    ContendedMutex mutex;
    std::atomic<bool> otherInside{false};
    std::thread other;
    {
        ConditionalMutexLock lock(mutex, on);
        EXPECT_TRUE(lock.Locked());
        other = std::thread([&] {
            ConditionalMutexLock otherLock(mutex, on);
            otherInside = true;
        });
        // Either the other thread found the mutex taken (and now waits in it),
        // or, were the section not locked, it got inside.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The loop stops at whichever comes first, so a guard that failed to lock shows up as
        // otherInside rather than as a timeout.
        while (!mutex.Contended() && !otherInside.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(mutex.Contended());
        EXPECT_FALSE(otherInside.load());
    }
    // Leaving the scope destroys the first guard, whose unlock lets the other thread in.
    EXPECT_TRUE(WaitFor(otherInside));
    other.join();
    // With both guards destroyed the mutex must be free again.
    EXPECT_TRUE(TryLockElsewhere(mutex.Inner()));
}

TEST(ConditionalMutexLock, SwitchIsSampledOnceAtConstruction)
{
    LockingSwitch lockingSwitch;
    std::mutex mutex;
    {
        ConditionalMutexLock unlockedGuard(mutex, lockingSwitch);
        // Switching on after construction must not change a guard that has already been built.
        lockingSwitch.SwitchOn();
        EXPECT_FALSE(unlockedGuard.Locked());
        EXPECT_TRUE(TryLockElsewhere(mutex));
        {
            // This new guard samples the switch again, now on, so it does hold the mutex.
            ConditionalMutexLock lockedGuard(mutex, lockingSwitch);
            EXPECT_TRUE(lockedGuard.Locked());
            EXPECT_FALSE(TryLockElsewhere(mutex));
        }
        // The inner guard's destructor released the mutex, and the outer guard had nothing to
        // release.
        EXPECT_TRUE(TryLockElsewhere(mutex));
    }
    // The guard that never locked must not have unlocked either.
    EXPECT_TRUE(TryLockElsewhere(mutex));
}

TEST(ConditionalMutexLock, WorksWithRecursiveMutexes)
{
    LockingSwitch on;
    on.SwitchOn();
    std::recursive_mutex mutex;
    ConditionalMutexLock outer(mutex, on);
    // Both guards are on the same thread: with a recursive_mutex the second lock succeeds instead
    // of deadlocking.
    ConditionalMutexLock inner(mutex, on);
    EXPECT_TRUE(inner.Locked());
}

TEST(OwnedConditionalMutexLock, RecordsTheOwnerOnlyWhileHeld)
{
    LockingSwitch on;
    on.SwitchOn();
    OwnedMutex record;
    EXPECT_FALSE(IsMutexOwnedByThisThread(record));
    {
        OwnedConditionalMutexLock lock(record, on);
        EXPECT_TRUE(lock.Locked());
        // Owner holds this thread's CurrentOwnerId while the guard lives and goes back to 0 once
        // it is destroyed.
        EXPECT_EQ(record.Owner.load(), CurrentOwnerId());
        EXPECT_TRUE(IsMutexOwnedByThisThread(record));
        EXPECT_FALSE(TryLockElsewhere(record.Mutex));

        bool ownedElsewhere = true;
        // IsMutexOwnedByThisThread answers for the calling thread, so another thread must see
        // false even though the mutex is held.
        std::thread([&] { ownedElsewhere = IsMutexOwnedByThisThread(record); }).join();
        EXPECT_FALSE(ownedElsewhere);
    }
    EXPECT_EQ(record.Owner.load(), 0);
    EXPECT_FALSE(IsMutexOwnedByThisThread(record));
    EXPECT_TRUE(TryLockElsewhere(record.Mutex));
}

TEST(OwnedConditionalMutexLock, SwitchedOffNeitherLocksNorRecords)
{
    LockingSwitch off;
    OwnedMutex record;
    OwnedConditionalMutexLock lock(record, off);
    EXPECT_FALSE(lock.Locked());
    EXPECT_EQ(record.Owner.load(), 0);
    EXPECT_FALSE(IsMutexOwnedByThisThread(record));
    EXPECT_TRUE(TryLockElsewhere(record.Mutex));
}

TEST(OwnedConditionalMutexLock, OwnerIdsDifferBetweenThreadsAndAreNeverZero)
{
    // 0 is the no-owner value of Owner, so no real thread may get 0 as its id.
    int32_t other = 0;
    std::thread([&] { other = CurrentOwnerId(); }).join();
    EXPECT_NE(CurrentOwnerId(), 0);
    EXPECT_NE(other, 0);
    EXPECT_NE(other, CurrentOwnerId());
}

class MutexOwnershipCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The allocator is set before Install so the logger's allocations are counted; TearDown
        // undoes both in reverse order and then checks that nothing is left allocated.
        SetLibraryAllocator(&m_Allocator);
        ASSERT_TRUE(Logging::LibraryLogger::Install(Logging::Trace, &m_Handler, false));
    }

    void TearDown() override
    {
        Logging::LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Handler;
};

TEST_F(MutexOwnershipCheck, AssertsOnlyWhenLockingIsOnAndTheCallerDoesNotHoldIt)
{
    enum class Holder { Nobody, ThisThread, OtherThread };
    struct Case {
        bool SwitchOn;
        Holder HeldBy;
        bool Passes;
    };
    // Only a switched-on check without the caller holding the mutex fails; with the switch off it
    // passes even though nobody holds it.
    const Case cases[] = {
        {true, Holder::Nobody, false},
        {true, Holder::OtherThread, false},
        {true, Holder::ThisThread, true},
        {false, Holder::Nobody, true},
    };
    for (const Case& c : cases) {
        m_Handler.Clear();
        LockingSwitch lockingSwitch;
        if (c.SwitchOn)
            lockingSwitch.SwitchOn();
        OwnedMutex record;
        std::atomic<bool> held{false};
        std::atomic<bool> done{false};
        std::thread holder;
        if (c.HeldBy == Holder::OtherThread) {
            holder = std::thread([&] {
                OwnedConditionalMutexLock lock(record, lockingSwitch);
                held = true;
                // The holder keeps its guard until `done` is set, so the mutex stays held by
                // another thread during the check.
                WaitFor(done);
            });
            // No ASSERT while the thread is joinable: leaving now would end
            // the process instead of failing the test.
            if (!WaitFor(held)) {
                ADD_FAILURE() << "the holder thread never took the mutex";
                done = true;
                holder.join();
                continue;
            }
        }
        {
            // The optional lets only the ThisThread case hold a guard, and the inner scope
            // destroys it before the holder thread is released.
            std::optional<OwnedConditionalMutexLock> lock;
            if (c.HeldBy == Holder::ThisThread)
                lock.emplace(record, lockingSwitch);
            EXPECT_EQ(CheckMutexOwnedByThisThread(record, lockingSwitch), c.Passes);
        }
        // `done` is set in every case before the join, so a holder thread can always finish.
        done = true;
        if (holder.joinable())
            holder.join();

        const auto messages = m_Handler.Messages();
        if (c.Passes) {
            EXPECT_TRUE(messages.empty());
        } else {
            // A failed check logs exactly one AssertFailure message with this text and its
            // trailing space.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].Severity, Logging::AssertFailure);
            EXPECT_EQ(messages[0].Text, "Assert failure: The mutex should be locked! ");
        }
    }
}

} // namespace
} // namespace mirzel
