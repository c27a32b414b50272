#pragma once

#include "threading/LockingSwitch.h"

namespace mirzel {

// Scoped lock that takes `mutex` only when the switch is on at construction.
// The switch is sampled once: switching it on while a guard that did not lock
// is alive leaves that guard unlocked, and it will not unlock at the end.
template <class Mutex>
class ConditionalMutexLock {
public:
    ConditionalMutexLock(Mutex& mutex, const LockingSwitch& lockingSwitch)
        : m_Mutex(mutex)
        , m_Locked(lockingSwitch.IsOn())
    {
        if (m_Locked)
            m_Mutex.lock();
    }

    ~ConditionalMutexLock()
    {
        if (m_Locked)
            m_Mutex.unlock();
    }

    ConditionalMutexLock(const ConditionalMutexLock&) = delete;
    ConditionalMutexLock& operator=(const ConditionalMutexLock&) = delete;

    bool Locked() const { return m_Locked; }

private:
    Mutex& m_Mutex;
    const bool m_Locked;
};

} // namespace mirzel
