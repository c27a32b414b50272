/*
 * Answers whether a debugger is attached. It asks the check installed by tests when one is set,
 * and the platform's own query otherwise.
 */
#include "memory/PlatformMemory.h"

#include <atomic>

namespace allocator::Platform {

bool SystemIsDebuggerAttached();

namespace {

std::atomic<DebuggerCheck> g_DebuggerCheck{nullptr};

} // namespace

bool IsDebuggerAttached()
{
    const DebuggerCheck check = g_DebuggerCheck.load(std::memory_order_acquire);
    return check ? check() : SystemIsDebuggerAttached();
}

void SetDebuggerCheckForTesting(DebuggerCheck check)
{
    g_DebuggerCheck.store(check, std::memory_order_release);
}

} // namespace allocator::Platform
