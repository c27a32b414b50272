#pragma once

#include <atomic>
#include <cstdint>

namespace mirzel {

// Decides whether the conditional locks take their mutexes. Off at start;
// once switched on it stays on. Any thread may read or switch it.
class LockingSwitch {
public:
    bool IsOn() const { return m_On.load(std::memory_order_acquire) != 0; }

    // Idempotent; there is no way back, because a lock that was skipped while
    // the switch was off must never be released.
    void SwitchOn() { m_On.store(1, std::memory_order_release); }

private:
    std::atomic<uint8_t> m_On{0};
};

// The library-wide switch that every conditional lock of the library samples.
// Scene processing switches it on when work arrives from a thread other than
// the render thread or when the host asked for thread-safe buffer pools.
LockingSwitch& LibraryLockingSwitch();

} // namespace mirzel
