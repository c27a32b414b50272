#include "logging/Log.h"

#include <atomic>

namespace {

std::atomic<velmor::Logging::ILogHandler*> s_LogHandler{nullptr};
std::atomic<velmor::Profile::IPerformanceHandler*> s_PerformanceHandler{nullptr};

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
    s_LogHandler.store(handler, std::memory_order_release);
}

void SetGlobalPerformanceHandler(velmor::Profile::IPerformanceHandler* handler)
{
    s_PerformanceHandler.store(handler, std::memory_order_release);
}

void LogProcessStartFailure(unsigned long errorCode, const std::string& commandLine)
{
    LogError("Failed to start process with error ", errorCode, " and the following command line: ", commandLine);
}

void LogOverridesLoadFailure(unsigned long errorCode)
{
    LogError("Unable to load the PlayerOverrides.dll error code: ", errorCode);
}

void LogOverridesEntryMissing(unsigned long errorCode)
{
    LogError("Unable to find load function 'CreateOverrides' in PlayerOverrides.dll. Error code: ", errorCode);
}
