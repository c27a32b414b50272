#pragma once

#include <cstdint>

// The few operating-system facts the library needs, one implementation per
// platform (PlatformPosix.cpp, PlatformWin32.cpp).
namespace mirzel::platform {

// The operating system's id of the calling thread, as debuggers show it.
uint64_t CurrentThreadId();

// Whole seconds since 1970-01-01 UTC.
int64_t SecondsSinceEpoch();

// Gives up the rest of the calling thread's time slice.
void YieldThread();

} // namespace mirzel::platform
