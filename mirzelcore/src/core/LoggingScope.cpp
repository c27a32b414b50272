/*
 * Makes sure at most one LoggingScope and one ProfilerScope hold the library-wide logger and the
 * profile-markers tracer at a time. Each scope claims a global slot by compare-and-swap in Open
 * and frees it at the end of Close. Opening a LoggingScope installs the logger over the host's
 * handler, or over a default file handler allocated here. A ProfilerScope publishes the host's
 * tracer through a global pointer that ActiveTracer reads from any thread.
 */
#include "core/LoggingScope.h"

#include "logging/DefaultFileLogHandler.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <atomic>
#include <cstdio>

namespace mirzel {
namespace {
std::atomic<LoggingScope*> g_ActiveLoggingScope{nullptr};
std::atomic<ProfilerScope*> g_ActiveProfilerScope{nullptr};
std::atomic<IProfileMarkersTracer*> g_ActiveProfileTracer{nullptr};
} // namespace

void LoggingScope::Open(int minimumSeverity, Logging::ILogHandler* hostHandler)
{
    // One library at a time owns the library-wide logger.
    LoggingScope* expected = nullptr;
    // The scope's own flag is checked first, so a scope that is already open never touches the
    // slot. A failed exchange leaves the other scope's claim in place. The message goes straight
    // to stderr because no logger can be relied on here.
    if (m_Active || !g_ActiveLoggingScope.compare_exchange_strong(expected, this)) {
        std::fputs("There's already an active logging scope!\n", stderr);
        std::fflush(stderr);
        return;
    }
    m_HostHandler = hostHandler;
    m_HandlerInUse = hostHandler;
    bool owned = false;
    if (!m_HandlerInUse) {
        m_HandlerInUse = LibraryNew<Logging::DefaultFileLogHandler>();
        // Owned is true only when the allocation succeeded, and Install receives that flag
        // together with the handler.
        owned = m_HandlerInUse != nullptr;
    }
    m_Active = Logging::LibraryLogger::Install(minimumSeverity, m_HandlerInUse, owned);
    // A failed install gives the slot back, so a later Open can try again.
    if (!m_Active)
        g_ActiveLoggingScope.store(nullptr, std::memory_order_release);
}

void LoggingScope::Close()
{
    if (!m_Active)
        return;
    Logging::LibraryLogger::Uninstall();
    m_HostHandler = nullptr;
    m_HandlerInUse = nullptr;
    m_Active = false;
    // The slot is released only after Uninstall, so another scope cannot claim the logger while it
    // is still installed.
    g_ActiveLoggingScope.store(nullptr, std::memory_order_release);
}

void ProfilerScope::Open(IProfileMarkersTracer* tracer)
{
    ProfilerScope* expected = nullptr;
    if (!g_ActiveProfilerScope.compare_exchange_strong(expected, this)) {
        Logging::LibraryLogger::Log(Logging::Error, "There's already an active logging scope!");
        return;
    }
    m_Tracer = tracer;
    m_Pool = LibraryNew<Logging::MessageBufferPool>();
    m_Active = true;
    // The release store pairs with the acquire load in ActiveTracer, so readers see the tracer
    // once Open has finished.
    g_ActiveProfileTracer.store(tracer, std::memory_order_release);
}

void ProfilerScope::Close()
{
    if (!m_Active)
        return;
    // The tracer is unpublished before its pool is freed, and the slot is freed last.
    g_ActiveProfileTracer.store(nullptr, std::memory_order_release);
    LibraryDelete(m_Pool);
    m_Pool = nullptr;
    m_Tracer = nullptr;
    m_Active = false;
    g_ActiveProfilerScope.store(nullptr, std::memory_order_release);
}

IProfileMarkersTracer* ProfilerScope::ActiveTracer()
{
    return g_ActiveProfileTracer.load(std::memory_order_acquire);
}

} // namespace mirzel
