#pragma once

#include <velmor/Interfaces.h>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace velmor::standin {

// The engine's messages to the host's log handler, below the host's level
// dropped; without a handler nothing is written. Any thread.
class EngineLog {
public:
    EngineLog(Logging::ILogHandler* handler, int32_t level)
        : m_Handler(handler)
        , m_Level(level)
    {
    }

    Logging::ILogHandler* Handler() const { return m_Handler; }
    int32_t Level() const { return m_Level; }

    void Write(Logging::Severity severity, std::string_view text) const;
    // Writes only the first time `said` is seen false.
    void WriteOnce(std::atomic<bool>& said, Logging::Severity severity, std::string_view text) const;

private:
    Logging::ILogHandler* m_Handler;
    int32_t m_Level;
};

} // namespace velmor::standin
