/*
 * Writes each engine performance warning as one line under the shared output lock, in a file of
 * its own.
 */
#include "logging/PerformanceHandler.h"

#include "logging/LogLevels.h"
#include "logging/LogOutput.h"

PerformanceHandler::PerformanceHandler(const std::string& path)
    : m_File(path, std::ios::out | std::ios::trunc)
{
}

PerformanceHandler::~PerformanceHandler()
{
    // Closes under the lock, as Logger does, so no warning is partway through a line.
    std::lock_guard lock(LogOutputMutex());
    m_File.flush();
    m_File.close();
}

void PerformanceHandler::OnPerformanceWarning(const char* text)
{
    std::lock_guard lock(LogOutputMutex());
    // A null text is written as an empty line.
    WriteLogLine(m_File, PerformanceWarningConsoleAttribute, "Performance Warning", text ? text : "");
}
