#pragma once

#include "logging/TextWriter.h"

#include <mirzel/Logging.h>

#include <cstdio>
#include <mutex>

namespace mirzel::Logging {

// The library's own log sink when the host gives none: writes
// "mirzel_default.log" in the current directory, one flushed line per
// message, and echoes every line to the standard error stream.
class DefaultFileLogHandler final : public ILogHandler {
public:
    static constexpr const char* FileName = "mirzel_default.log";
    static constexpr size_t LineBufferSize = 2048; // 2047 characters and a zero

    DefaultFileLogHandler();
    ~DefaultFileLogHandler() override;
    DefaultFileLogHandler(const DefaultFileLogHandler&) = delete;
    DefaultFileLogHandler& operator=(const DefaultFileLogHandler&) = delete;

    void WriteLog(int severity, const char* text, size_t length) override;

private:
    char m_Line[LineBufferSize];
    TextWriter m_Writer{m_Line, LineBufferSize};
    std::FILE* m_File = nullptr;
    bool m_EchoToStandardError = true;
    std::mutex m_Mutex;
};

} // namespace mirzel::Logging
