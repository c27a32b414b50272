#pragma once

#include <velmor/Interfaces.h>

#include <fstream>
#include <string>

// The player's log sink: every message of the player, the engine and
// MirzelCore ends here. Writes "Level: text" lines to its log file
// (truncated when the logger is made) and to standard output in the level's
// colour, and the text to the debugger. Any thread may call WriteLog; lines
// never interleave.
class Logger final : public velmor::Logging::ILogHandler {
public:
    static constexpr const char* FileName = "TestApp.log";

    // With `abortOnCritical` a Critical message ends the process once it is written.
    explicit Logger(bool abortOnCritical, const std::string& path = FileName);
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void WriteLog(velmor::Logging::Severity severity, const char* text, size_t length) override;

private:
    bool m_AbortOnCritical;
    std::ofstream m_File;
};
