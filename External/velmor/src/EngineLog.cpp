/*
 * Passes the engine's messages to the host's log handler, dropping those below the host's level.
 * Each message is first copied into a std::string, so the handler gets zero-terminated text along
 * with its length.
 */
#include "EngineLog.h"

#include <string>

namespace velmor::standin {

void EngineLog::Write(Logging::Severity severity, std::string_view text) const
{
    if (!m_Handler || severity < m_Level)
        return;
    const std::string terminated(text);
    m_Handler->WriteLog(severity, terminated.c_str(), terminated.size());
}

void EngineLog::WriteOnce(std::atomic<bool>& said, Logging::Severity severity, std::string_view text) const
{
    // The exchange sets the flag and returns its old value in one step, so only one caller writes,
    // even when several threads race.
    if (!said.exchange(true, std::memory_order_relaxed))
        Write(severity, text);
}

} // namespace velmor::standin
