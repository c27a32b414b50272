/*
 * Reruns the running executable in a forked child with one environment variable set and a gtest
 * filter argument; the child's pid is the handle, and Kill sends SIGKILL and then reaps the child
 * with waitpid.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(const std::string& filter, const std::string& variable, const std::string& value)
{
    const std::string argument = "--gtest_filter=" + filter;
    const pid_t child = ::fork();
    // Only the child sets the variable; if exec fails, the child exits with status 127.
    if (child == 0) {
        ::setenv(variable.c_str(), value.c_str(), 1);
        ::execl("/proc/self/exe", "child", argument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0)
        m_StartError = std::strerror(errno);
    m_Handle = child > 0 ? child : 0;
}

ChildProcess::~ChildProcess()
{
    Kill();
}

bool ChildProcess::Kill()
{
    if (m_Handle == 0)
        return false;
    const auto child = static_cast<pid_t>(m_Handle);
    m_Handle = 0;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}
