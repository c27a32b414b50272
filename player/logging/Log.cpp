/*
 * Keeps the process-wide log and performance handler pointers and writes through the log handler
 * under a shared lock. The setters take the same lock exclusively, so a swap waits for any
 * WriteGlobalLog already inside the old handler. The getters read the pointers without the lock,
 * so the handler they return may be replaced at any moment. Log in the header uses the getter only
 * to skip formatting.
 */
#include "logging/Log.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace {

std::atomic<velmor::Logging::ILogHandler*> s_LogHandler{nullptr};
std::atomic<velmor::Profile::IPerformanceHandler*> s_PerformanceHandler{nullptr};

// Held shared from loading the handler until its WriteLog returns, and
// exclusively while a handler is swapped: a handler is never destroyed under
// a writer's feet.
std::shared_mutex& HandlerMutex()
{
    // A function-local static, built on first use with the language's thread-safe initialisation.
    static std::shared_mutex mutex;
    return mutex;
}

} // namespace

velmor::Logging::ILogHandler* GlobalLogHandler()
{
    return s_LogHandler.load(std::memory_order_acquire);
}

velmor::Profile::IPerformanceHandler* GlobalPerformanceHandler()
{
    return s_PerformanceHandler.load(std::memory_order_acquire);
}

void SetGlobalLogHandler(velmor::Logging::ILogHandler* handler)
{
    std::unique_lock lock(HandlerMutex());
    // Storing null makes WriteGlobalLog do nothing.
    s_LogHandler.store(handler, std::memory_order_release);
}

void SetGlobalPerformanceHandler(velmor::Profile::IPerformanceHandler* handler)
{
    std::unique_lock lock(HandlerMutex());
    s_PerformanceHandler.store(handler, std::memory_order_release);
}

void WriteGlobalLog(int level, const std::string& text)
{
    std::shared_lock lock(HandlerMutex());
    // The pointer is loaded again under the lock, so a handler replaced after the caller's check
    // is never called.
    if (velmor::Logging::ILogHandler* handler = s_LogHandler.load(std::memory_order_acquire))
        handler->WriteLog(static_cast<velmor::Logging::Severity>(level), text.c_str(), text.size());
}

void LogProcessStartFailure(unsigned long errorCode, const std::string& commandLine)
{
    // The error code is printed as a decimal number.
    LogError("Failed to start process with error ", errorCode, " and the following command line: ", commandLine);
}

void LogOverridesLoadFailure(const std::string& error)
{
    LogError("Unable to load the PlayerOverrides.dll error code: ", error);
}

void LogOverridesEntryMissing(const std::string& error)
{
    LogError("Unable to find load function 'CreateOverrides' in PlayerOverrides.dll. Error code: ", error);
}
