/*
 * Creates the logger and, on request, the performance handler, and installs them as the global
 * handlers. LogHandlerSet owns them until Release or destruction, which uninstalls each one before
 * destroying it.
 */
#include "logging/LogHandlers.h"

#include "logging/Log.h"
#include "options/ApplicationSettings.h"

LogHandlerSet::~LogHandlerSet()
{
    Release();
}

void LogHandlerSet::Install(bool abortOnCritical, bool performanceLogs)
{
    auto logger = std::make_unique<Logger>(abortOnCritical);
    // The new logger is installed before the old one is destroyed by the move below. The setter
    // has already waited out writers inside the old logger, so its destruction cannot cut a line
    // short.
    SetGlobalLogHandler(logger.get());
    m_Logger = std::move(logger);

    // Without performanceLogs, a performance handler from an earlier Install stays installed.
    if (performanceLogs) {
        auto handler = std::make_unique<PerformanceHandler>();
        SetGlobalPerformanceHandler(handler.get());
        m_PerformanceHandler = std::move(handler);
    }
}

void LogHandlerSet::Release()
{
    // Uninstalls only while still the global handler, so a handler installed elsewhere in the
    // meantime stays.
    if (m_Logger && GlobalLogHandler() == m_Logger.get())
        SetGlobalLogHandler(nullptr);
    if (m_PerformanceHandler && GlobalPerformanceHandler() == m_PerformanceHandler.get())
        SetGlobalPerformanceHandler(nullptr);
    m_Logger.reset();
    m_PerformanceHandler.reset();
}

void InstallLogHandlers(const app::ApplicationSettings& settings, LogHandlerSet& handlers)
{
    handlers.Install(settings.Fuzzed, settings.PerformanceLogs);
}
