/*
 * Keeps the render thread's id and a skip flag in two process-wide atomics. RecordRenderThread
 * stores the caller's id, ForgetRenderThread resets it to NoThread, and CheckRenderThread compares
 * the caller against it unless skipping was set.
 */
#include "threading/RenderThread.h"

#include "logging/LibraryLogger.h"
#include "platform/Platform.h"

#include <atomic>
#include <cstdint>

namespace mirzel {
namespace {

// No operating system hands out thread id 0 to a running thread here.
constexpr uint64_t NoThread = 0;

std::atomic<bool> g_SkipChecks{false};
std::atomic<uint64_t> g_RenderThread{NoThread};

} // namespace

void SetSkipRenderThreadChecks(bool skip)
{
    g_SkipChecks.store(skip, std::memory_order_relaxed);
}

void RecordRenderThread()
{
    g_RenderThread.store(platform::CurrentThreadId(), std::memory_order_relaxed);
}

void ForgetRenderThread()
{
    g_RenderThread.store(NoThread, std::memory_order_relaxed);
}

bool IsRenderThread()
{
    // Before RecordRenderThread, or after ForgetRenderThread, no caller matches, so every
    // unskipped check logs.
    return g_RenderThread.load(std::memory_order_relaxed) == platform::CurrentThreadId();
}

void CheckRenderThread(const char* qualifiedMethodName)
{
    // Skipping is tested first, so a skipped check never reads the thread id.
    if (!g_SkipChecks.load(std::memory_order_relaxed) && !IsRenderThread())
        Logging::LibraryLogger::LogAssertIn("This method has to be called on the render thread!", qualifiedMethodName);
}

} // namespace mirzel
