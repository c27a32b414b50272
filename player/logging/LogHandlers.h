#pragma once

#include "logging/Logger.h"
#include "logging/PerformanceHandler.h"

#include <memory>

namespace app {
struct ApplicationSettings;
}

// Owns the logger and the performance handler that are installed as the
// global handlers; destroying the set uninstalls them. Main thread only; other
// threads may log through the logging functions meanwhile. The engine, which
// holds the handlers directly, must be stopped before they are replaced.
class LogHandlerSet {
public:
    LogHandlerSet() = default;
    ~LogHandlerSet();
    LogHandlerSet(const LogHandlerSet&) = delete;
    LogHandlerSet& operator=(const LogHandlerSet&) = delete;

    // A logger on "TestApp.log" (aborting on Critical when `abortOnCritical`)
    // replaces and destroys the previous one; with `performanceLogs` a
    // performance handler on "TestAppPerformance.log" does the same.
    void Install(bool abortOnCritical, bool performanceLogs);
    void Release();

    Logger* GetLogger() const { return m_Logger.get(); }
    PerformanceHandler* GetPerformanceHandler() const { return m_PerformanceHandler.get(); }

private:
    std::unique_ptr<Logger> m_Logger;
    std::unique_ptr<PerformanceHandler> m_PerformanceHandler;
};

// Installs the handlers that the settings ask for: the abort switch is the
// fuzzing switch, the performance handler exists with the performance-log switch.
void InstallLogHandlers(const app::ApplicationSettings& settings, LogHandlerSet& handlers);
