#pragma once

#include <velmor/Interfaces.h>

#include <sstream>
#include <string>

// The process-wide log and performance handlers, and the functions the
// player logs with. Logging functions may be called from any thread; with no
// handler installed they do nothing. The player's own messages are never
// filtered by level.

velmor::Logging::ILogHandler* GlobalLogHandler();
velmor::Profile::IPerformanceHandler* GlobalPerformanceHandler();

// Main thread only, while no other thread logs: makes `handler` the global one
// (null: none).
void SetGlobalLogHandler(velmor::Logging::ILogHandler* handler);
void SetGlobalPerformanceHandler(velmor::Profile::IPerformanceHandler* handler);

// Sends one message, formed from `parts` as a stream would print them.
template <typename... Parts>
void Log(int level, const Parts&... parts)
{
    velmor::Logging::ILogHandler* handler = GlobalLogHandler();
    if (!handler)
        return;
    std::ostringstream stream;
    (stream << ... << parts);
    const std::string text = stream.str();
    handler->WriteLog(static_cast<velmor::Logging::Severity>(level), text.c_str(), text.size());
}

template <typename... Parts>
void LogError(const Parts&... parts)
{
    Log(velmor::Logging::Error, parts...);
}

template <typename... Parts>
void LogWarning(const Parts&... parts)
{
    Log(velmor::Logging::Warning, parts...);
}

// A process (the browser for the inspector) that could not be started, with
// the system's error code and the command line it was given.
void LogProcessStartFailure(unsigned long errorCode, const std::string& commandLine);

// The two messages of a failed overrides plug-in load, with the system's error code.
void LogOverridesLoadFailure(unsigned long errorCode);
void LogOverridesEntryMissing(unsigned long errorCode);
