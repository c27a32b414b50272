#pragma once

#include <velmor/Interfaces.h>

#include <fstream>
#include <string>

// Receives the engine's performance warnings, from any thread: writes
// "Performance Warning: text" lines to its file (truncated when the handler
// is made) and to standard output in dark yellow, and the text to the debugger.
class PerformanceHandler final : public velmor::Profile::IPerformanceHandler {
public:
    static constexpr const char* FileName = "TestAppPerformance.log";

    explicit PerformanceHandler(const std::string& path = FileName);
    ~PerformanceHandler() override;
    PerformanceHandler(const PerformanceHandler&) = delete;
    PerformanceHandler& operator=(const PerformanceHandler&) = delete;

    void OnPerformanceWarning(const char* text) override;

private:
    std::ofstream m_File;
};
