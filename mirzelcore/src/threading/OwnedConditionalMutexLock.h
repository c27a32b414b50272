#pragma once

#include "threading/LockingSwitch.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace mirzel {

// A mutex that remembers which thread holds it, for operations that require
// their caller to hold it. Only OwnedConditionalMutexLock records the owner:
// locking it any other way (lock(), std::lock_guard) leaves Owner at 0.
struct OwnedMutex {
    std::mutex Mutex;
    std::atomic<int32_t> Owner{0}; // 0 = not held through OwnedConditionalMutexLock

    void lock() { Mutex.lock(); }
    bool try_lock() { return Mutex.try_lock(); }
    void unlock() { Mutex.unlock(); }
};

// The calling thread's id as OwnedMutex::Owner stores it (never 0).
int32_t CurrentOwnerId();

// Like ConditionalMutexLock, and while it holds the mutex the record's owner
// is the constructing thread. Must be destroyed on the thread that built it.
class OwnedConditionalMutexLock {
public:
    OwnedConditionalMutexLock(OwnedMutex& record, const LockingSwitch& lockingSwitch);
    ~OwnedConditionalMutexLock();

    OwnedConditionalMutexLock(const OwnedConditionalMutexLock&) = delete;
    OwnedConditionalMutexLock& operator=(const OwnedConditionalMutexLock&) = delete;

    bool Locked() const { return m_Locked; }

private:
    OwnedMutex& m_Record;
    const bool m_Locked;
};

// True when the calling thread holds `record` through OwnedConditionalMutexLock.
bool IsMutexOwnedByThisThread(const OwnedMutex& record);

// For operations that require their caller to hold `record`: while the switch
// is on and the calling thread does not hold it, logs the assertion "The mutex
// should be locked!". The caller goes on either way. Returns whether the
// requirement held (always true while the switch is off).
bool CheckMutexOwnedByThisThread(const OwnedMutex& record, const LockingSwitch& lockingSwitch);

} // namespace mirzel
