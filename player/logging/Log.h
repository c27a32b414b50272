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

// Main thread only: makes `handler` the global one (null: none). Waits while
// a logging function is inside the previous handler, so the previous handler
// may be destroyed once this returns. Not from inside a handler.
void SetGlobalLogHandler(velmor::Logging::ILogHandler* handler);
void SetGlobalPerformanceHandler(velmor::Profile::IPerformanceHandler* handler);

// Hands one message to the global log handler, if one is installed; the
// handler stays installed until the call returns.
void WriteGlobalLog(int level, const std::string& text);

// Sends one message, formed from `parts` as a stream would print them.
template <typename... Parts>
void Log(int level, const Parts&... parts)
{
    if (!GlobalLogHandler())
        return; // nobody listens: spare the formatting
    std::ostringstream stream;
    (stream << ... << parts);
    WriteGlobalLog(level, stream.str());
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

// The two messages of a failed overrides plug-in load, with the system's error
// code (Windows) or text (elsewhere).
void LogOverridesLoadFailure(const std::string& error);
void LogOverridesEntryMissing(const std::string& error);
