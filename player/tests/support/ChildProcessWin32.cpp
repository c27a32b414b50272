#include "support/ChildProcess.h"

#include "desktop/win32/Win32Desktop.h"

#include <vector>

ChildProcess::ChildProcess(const std::string& filter, const std::string& variable, const std::string& value)
{
    wchar_t program[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, program, MAX_PATH) == 0)
        return;
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + desktop::WideFromUtf8(filter);
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    // The child inherits the variable; this process drops it again at once.
    const std::wstring name = desktop::WideFromUtf8(variable);
    ::SetEnvironmentVariableW(name.c_str(), desktop::WideFromUtf8(value).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL created =
        ::CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    ::SetEnvironmentVariableW(name.c_str(), nullptr);
    if (!created)
        return;
    ::CloseHandle(process.hThread);
    m_Handle = reinterpret_cast<intptr_t>(process.hProcess);
}

ChildProcess::~ChildProcess()
{
    Kill();
}

bool ChildProcess::Kill()
{
    if (m_Handle == 0)
        return false;
    HANDLE process = reinterpret_cast<HANDLE>(m_Handle);
    m_Handle = 0;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
    return running;
}
