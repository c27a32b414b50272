/*
 * Collects failure texts, keeping each text once while it is pending, and writes them through the
 * output callback at most once a second.
 */
#include "ErrorLog.h"

namespace harbex {

ErrorLog::ErrorLog(Output output)
    : m_Output(std::move(output))
{
}

void ErrorLog::Record(const std::string& text, int error)
{
    // The insert reports false for a text already pending, so the first error number recorded for
    // it is kept.
    if (m_PendingTexts.insert(text).second)
        m_Pending.push_back({ text, error });
}

void ErrorLog::FlushIfDue(Clock::time_point now)
{
    if (m_Pending.empty() || now - m_LastFlush < std::chrono::seconds(1))
        return;
    FlushAll();
    m_LastFlush = now;
}

void ErrorLog::FlushAll()
{
    for (const Pending& pending : m_Pending) {
        const std::string line = pending.text + " failed (error=" + std::to_string(pending.error) + ")\n";
        m_Output(line.c_str());
    }
    m_Pending.clear();
    // Clearing the set allows the same text to be recorded again after the write.
    m_PendingTexts.clear();
}

} // namespace harbex
