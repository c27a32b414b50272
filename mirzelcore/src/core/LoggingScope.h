#pragma once

#include "logging/MessageBufferPool.h"

#include <mirzel/Logging.h>
#include <mirzel/Tracing.h>

namespace mirzel {

// Owns the library-wide logger for the library's lifetime. Opening installs
// the logger over the host's handler or, without one, over a default file
// handler that the logger owns; closing destroys both.
class LoggingScope {
public:
    ~LoggingScope() { Close(); }

    void Open(int minimumSeverity, Logging::ILogHandler* hostHandler);
    void Close();

private:
    Logging::ILogHandler* m_HostHandler = nullptr;
    Logging::ILogHandler* m_HandlerInUse = nullptr;
    bool m_Active = false;
};

// Keeps the host's profile-markers tracer for the library's lifetime, with a
// message-buffer pool of the logger's kind for marker texts.
class ProfilerScope {
public:
    ~ProfilerScope() { Close(); }

    void Open(IProfileMarkersTracer* tracer);
    void Close();

    static IProfileMarkersTracer* ActiveTracer();

private:
    IProfileMarkersTracer* m_Tracer = nullptr;
    Logging::MessageBufferPool* m_Pool = nullptr;
    bool m_Active = false;
};

} // namespace mirzel
