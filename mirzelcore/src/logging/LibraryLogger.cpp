/*
 * Keeps one process-wide logger behind an atomic pointer. Install builds it with its pool of
 * message buffers and publishes it, and Uninstall swaps it out and destroys it. Every Log method
 * goes through LogParts. LogParts drops a message when no logger is installed or when its severity
 * is below the minimum. Otherwise it borrows a pool buffer and appends each part, then Deliver
 * hands the text to the handler and returns the buffer to the pool.
 */
#include "logging/LibraryLogger.h"

#include "memory/LibraryAllocation.h"

namespace mirzel::Logging {
namespace {
constexpr std::string_view AssertPrefix = "Assert failure: ";
}

std::atomic<LibraryLogger*> LibraryLogger::s_Installed{nullptr};

LibraryLogger::LibraryLogger(int minimumSeverity, ILogHandler* handler, bool owned)
    : m_MinimumSeverity(minimumSeverity)
    , m_HandlerOwned(owned)
    , m_Handler(handler)
    , m_Pool(LibraryNew<MessageBufferPool>())
{
}

LibraryLogger::~LibraryLogger()
{
    LibraryDelete(m_Pool);
    if (m_HandlerOwned)
        LibraryDelete(m_Handler);
}

bool LibraryLogger::Install(int minimumSeverity, ILogHandler* handler, bool owned)
{
    // The old logger is destroyed first, together with any handler it owned, before the new one is
    // allocated.
    Uninstall();
    LibraryLogger* logger = LibraryNew<LibraryLogger>(minimumSeverity, handler, owned);
    // If the logger exists but its pool does not, deleting the logger lets its destructor release
    // an owned handler; if the logger itself failed, an owned handler is deleted directly.
    if (!logger || !logger->m_Pool) {
        if (logger)
            LibraryDelete(logger);
        else if (owned)
            LibraryDelete(handler);
        return false;
    }
    // The release store pairs with the acquire loads in Active and IsInstalled, so readers see a
    // fully built logger.
    s_Installed.store(logger, std::memory_order_release);
    return true;
}

void LibraryLogger::Uninstall()
{
    LibraryDelete(s_Installed.exchange(nullptr, std::memory_order_acq_rel));
}

bool LibraryLogger::IsInstalled()
{
    return s_Installed.load(std::memory_order_acquire) != nullptr;
}

void LibraryLogger::Deliver(int severity, MessageBuffer& buffer)
{
    if (m_Handler)
        m_Handler->WriteLog(severity, buffer.Writer.Text(), buffer.Writer.Length() + 1);
    m_Pool->Release(buffer);
}

bool LibraryLogger::Log(int severity, const char* text)
{
    return LogParts(severity, text);
}

bool LibraryLogger::LogUInt(int severity, const char* text, uint64_t value)
{
    return LogParts(severity, text, value);
}

bool LibraryLogger::LogWarning(const char* text)
{
    return LogParts(Warning, text);
}

bool LibraryLogger::LogError(const char* text)
{
    return LogParts(Error, text);
}

bool LibraryLogger::LogAllocationFailure(const char* function, const char* file, unsigned line)
{
    const bool logged = LogError("Unable to allocate memory!");
    std::string_view path(file ? file : "");
    // Build trees differ; the path below the library's source root does not.
    const size_t root = path.rfind("/src/");
    if (root != std::string_view::npos)
        path.remove_prefix(root + 5);
    LogParts(Error, "Allocation failed in ", function, std::string_view(" ("), path, std::string_view(":"),
             uint64_t(line), std::string_view(")"));
    // The result of the first message is returned, and the result of the call-site line is
    // ignored.
    return logged;
}

bool LibraryLogger::LogAssert(const char* text)
{
    return LogParts(AssertFailure, AssertPrefix, text, std::string_view(" "));
}

bool LibraryLogger::LogAssertIn(const char* text, const char* second)
{
    return LogParts(AssertFailure, AssertPrefix, text, std::string_view(" "), second);
}

bool LibraryLogger::LogAssertValue(const char* text, uint64_t value)
{
    return LogParts(AssertFailure, AssertPrefix, text, std::string_view(" "), value);
}

} // namespace mirzel::Logging
