// Before any header that brings in windows.h, whose older socket header clashes.
#include <winsock2.h>

#include "desktop/win32/WideCommandLine.h"
#include "desktop/win32/Win32Desktop.h"
#include "main/PlayerMain.h"

#include <shellapi.h>

namespace {

// Windows Sockets for the whole process, from before WinMain until exit:
// libcurl and the websocket hub rely on it. A failure shows in their first
// socket call.
struct WindowsSockets {
    WindowsSockets()
    {
        WSADATA data;
        m_Started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WindowsSockets()
    {
        if (m_Started)
            ::WSACleanup();
    }
    bool m_Started = false;
} g_WindowsSockets;

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    CommandLineOptions options = StartupOptions();
    ParseCommandLine(options, argv ? argc : 0, argv);
    ::LocalFree(argv);
    std::unique_ptr<desktop::Desktop> desktop = desktop::CreatePlatformDesktop();
    return RunPlayer(*desktop, std::move(options), showCommand);
}
