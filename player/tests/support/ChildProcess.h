#pragma once

#include <cstdint>
#include <string>

// This test program started again as a child running only the tests that
// `filter` names, with one environment variable set; then killed outright
// (SIGKILL, TerminateProcess), as a crash would end it.
class ChildProcess {
public:
    ChildProcess(const std::string& filter, const std::string& variable, const std::string& value);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_Handle != 0; }
    // Why the last try to start failed, for the test's message.
    const std::string& StartError() const { return m_StartError; }
    // Kills the child and waits for it; true when it was still running.
    bool Kill();

private:
    intptr_t m_Handle = 0;
    std::string m_StartError;
};
