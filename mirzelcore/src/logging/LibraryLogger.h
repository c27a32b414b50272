#pragma once

#include "logging/MessageBufferPool.h"

#include <mirzel/Logging.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <string_view>

namespace mirzel::Logging {

// The library-wide logger. Every method may be called from any thread and
// returns true, which callers take as the signal to abandon the operation.
// Outside the library's lifetime (no logger installed) messages are dropped.
class LibraryLogger {
public:
    // Replaces any installed logger (destroying the handler it owned). With
    // `owned`, the logger destroys `handler` through the library allocator.
    // Returns false when the logger cannot be allocated.
    static bool Install(int minimumSeverity, ILogHandler* handler, bool owned);
    static void Uninstall();
    static bool IsInstalled();

    static bool Log(int severity, const char* text);
    static bool LogUInt(int severity, const char* text, uint64_t value);
    static bool LogWarning(const char* text);
    static bool LogError(const char* text);
    // "Unable to allocate memory!", then a line naming the call site: the
    // function, its source file below the source root and the line.
    static bool LogAllocationFailure(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                                     unsigned line = __builtin_LINE());
    // "Assert failure: " text " "
    static bool LogAssert(const char* text);
    // "Assert failure: " text " " second
    static bool LogAssertIn(const char* text, const char* second);
    // "Assert failure: " text " " value
    static bool LogAssertValue(const char* text, uint64_t value);

    // Joins texts and unsigned numbers (in decimal) into one message.
    template <class... Parts>
    static bool LogParts(int severity, const Parts&... parts);

    LibraryLogger(int minimumSeverity, ILogHandler* handler, bool owned);
    ~LibraryLogger();
    LibraryLogger(const LibraryLogger&) = delete;
    LibraryLogger& operator=(const LibraryLogger&) = delete;

private:
    static LibraryLogger* Active(int severity)
    {
        LibraryLogger* logger = s_Installed.load(std::memory_order_acquire);
        return logger && severity >= logger->m_MinimumSeverity ? logger : nullptr;
    }

    static void Put(TextWriter& writer, const char* text) { writer.Append(text ? std::string_view(text) : ""); }
    static void Put(TextWriter& writer, std::string_view text) { writer.Append(text); }
    static void Put(TextWriter& writer, std::unsigned_integral auto value) { writer.AppendUnsigned(value); }

    void Deliver(int severity, MessageBuffer& buffer);

    static std::atomic<LibraryLogger*> s_Installed;

    int m_MinimumSeverity;
    bool m_HandlerOwned;
    ILogHandler* m_Handler;
    MessageBufferPool* m_Pool;
};

template <class... Parts>
bool LibraryLogger::LogParts(int severity, const Parts&... parts)
{
    if (LibraryLogger* logger = Active(severity)) {
        MessageBuffer& buffer = logger->m_Pool->Acquire();
        (Put(buffer.Writer, parts), ...);
        logger->Deliver(severity, buffer);
    }
    return true;
}

} // namespace mirzel::Logging
