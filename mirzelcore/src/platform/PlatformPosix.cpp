/*
 * Implements the platform functions with POSIX calls and the Linux gettid system call.
 */
#include "platform/Platform.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace mirzel::platform {

uint64_t CurrentThreadId()
{
    // thread_local makes the system call once per thread and returns the cached id after that.
    thread_local const uint64_t id = static_cast<uint64_t>(::syscall(SYS_gettid));
    return id;
}

int64_t SecondsSinceEpoch()
{
    return static_cast<int64_t>(::time(nullptr));
}

void YieldThread()
{
    ::sched_yield();
}

} // namespace mirzel::platform
