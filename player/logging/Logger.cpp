/*
 * Writes each log message as one line under the shared output lock. It ends the process after a
 * Critical message when the logger was made to abort.
 */
#include "logging/Logger.h"

#include "logging/LogLevels.h"
#include "logging/LogOutput.h"

#include <cstdlib>

Logger::Logger(bool abortOnCritical, const std::string& path)
    : m_AbortOnCritical(abortOnCritical)
    , m_File(path, std::ios::out | std::ios::trunc)
{
}

Logger::~Logger()
{
    // Taken so that no other thread is partway through a line while the file closes.
    std::lock_guard lock(LogOutputMutex());
    m_File.flush();
    m_File.close();
}

// The length is unused: text is written up to its terminating zero, and a null text gives an empty
// line.
void Logger::WriteLog(velmor::Logging::Severity severity, const char* text, size_t)
{
    const int level = static_cast<int>(severity);
    {
        std::lock_guard lock(LogOutputMutex());
        WriteLogLine(m_File, LogLevelConsoleAttribute(level), LogLevelName(level), text ? text : "");
    }
    // Runs after the lock is released, so the Critical line has already been written and flushed.
    if (level == velmor::Logging::Critical && m_AbortOnCritical)
        std::abort();
}
