/*
 * Implements the platform functions with Win32 calls and the C time function.
 */
#include "platform/Platform.h"

#include "platform/WindowsLean.h"

#include <ctime>

namespace mirzel::platform {

uint64_t CurrentThreadId()
{
    // The 32-bit Win32 thread id, widened to 64 bits.
    return ::GetCurrentThreadId();
}

int64_t SecondsSinceEpoch()
{
    return static_cast<int64_t>(std::time(nullptr));
}

void YieldThread()
{
    ::SwitchToThread();
}

} // namespace mirzel::platform
