/*
 * Implements the owner-recording conditional lock. The constructor samples the switch once; only
 * if it was on does it lock the mutex and then store the calling thread's id in Owner. The
 * destructor clears Owner before unlocking, because clearing it afterwards could erase the id that
 * the next thread to take the mutex has just stored.
 */
#include "threading/OwnedConditionalMutexLock.h"

#include "logging/LibraryLogger.h"
#include "platform/Platform.h"

namespace mirzel {

int32_t CurrentOwnerId()
{
    // Thread ids fit 32 bits on every supported system (Windows ids are
    // 32-bit, Linux ids stay below 2^22) and are never 0.
    return static_cast<int32_t>(static_cast<uint32_t>(platform::CurrentThreadId()));
}

OwnedConditionalMutexLock::OwnedConditionalMutexLock(OwnedMutex& record, const LockingSwitch& lockingSwitch)
    : m_Record(record)
    , m_Locked(lockingSwitch.IsOn())
{
    if (!m_Locked)
        return;
    m_Record.Mutex.lock();
    m_Record.Owner.exchange(CurrentOwnerId(), std::memory_order_acq_rel);
}

OwnedConditionalMutexLock::~OwnedConditionalMutexLock()
{
    if (!m_Locked)
        return;
    m_Record.Owner.exchange(0, std::memory_order_acq_rel);
    m_Record.Mutex.unlock();
}

bool IsMutexOwnedByThisThread(const OwnedMutex& record)
{
    return record.Owner.load(std::memory_order_acquire) == CurrentOwnerId();
}

bool CheckMutexOwnedByThisThread(const OwnedMutex& record, const LockingSwitch& lockingSwitch)
{
    // With the switch off nothing is ever locked through these guards, so the requirement counts
    // as met without looking at Owner.
    if (!lockingSwitch.IsOn() || IsMutexOwnedByThisThread(record))
        return true;
    Logging::LibraryLogger::LogAssert("The mutex should be locked!");
    return false;
}

} // namespace mirzel
