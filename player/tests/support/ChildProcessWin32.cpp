#include "support/ChildProcess.h"

#include "desktop/win32/Win32Desktop.h"

#include <vector>

namespace {

// Under wine, with many test programs running at once, CreateProcess has
// failed now and then for a start that works on the next try; a few tries
// keep that from failing the test, and the last error is kept if all fail.
constexpr int StartTries = 4;
constexpr DWORD PauseBetweenTriesMs = 250;

std::string ErrorText(DWORD code)
{
    char text[256] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
        sizeof(text), nullptr);
    return "error " + std::to_string(code) + ": " + text;
}

} // namespace

ChildProcess::ChildProcess(const std::string& filter, const std::string& variable, const std::string& value)
{
    wchar_t program[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) {
        m_StartError = ErrorText(::GetLastError());
        return;
    }
    const std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + desktop::WideFromUtf8(filter);
    const std::wstring name = desktop::WideFromUtf8(variable);
    const std::wstring wideValue = desktop::WideFromUtf8(value);
    for (int attempt = 0; attempt < StartTries && m_Handle == 0; ++attempt) {
        if (attempt > 0)
            ::Sleep(PauseBetweenTriesMs);
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        // The child inherits the variable; this process drops it again at once.
        ::SetEnvironmentVariableW(name.c_str(), wideValue.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        const BOOL created =
            ::CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
        const DWORD error = ::GetLastError();
        ::SetEnvironmentVariableW(name.c_str(), nullptr);
        if (!created) {
            m_StartError = ErrorText(error);
            continue;
        }
        ::CloseHandle(process.hThread);
        m_Handle = reinterpret_cast<intptr_t>(process.hProcess);
    }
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
