#pragma once

#include <mirzel/Export.h>

#include <cstddef>

namespace mirzel::Logging {

// Severities of library messages.
enum Severity : int {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    AssertFailure = 5, // assertion or critical
};

// Host log sink. Called from whichever thread logs, by at most two threads at
// once. `text` is zero-terminated; `length` counts the characters plus the
// terminating zero.
class MIRZEL_API ILogHandler {
public:
    ILogHandler();
    ILogHandler(const ILogHandler&);
    ILogHandler& operator=(const ILogHandler&);

    virtual ~ILogHandler();
    virtual void WriteLog(int severity, const char* text, size_t length) = 0;
};

} // namespace mirzel::Logging
