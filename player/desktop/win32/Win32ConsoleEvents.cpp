#include "desktop/win32/Win32ConsoleEvents.h"

#include <mutex>
#include <utility>

namespace desktop {
namespace {

std::mutex g_RouteMutex;
std::shared_ptr<ShutdownRequest> g_Closing; // g_RouteMutex

} // namespace

void RouteConsoleEvents(std::shared_ptr<ShutdownRequest> closing)
{
    const bool routing = closing != nullptr;
    {
        std::lock_guard lock(g_RouteMutex);
        g_Closing = std::move(closing);
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, routing ? TRUE : FALSE);
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    // A copy: the request stays alive while this thread waits on it, even
    // when the player has finished and let go of it meanwhile.
    std::shared_ptr<ShutdownRequest> closing;
    {
        std::lock_guard lock(g_RouteMutex);
        closing = g_Closing;
    }
    if (!closing)
        return FALSE;
    closing->RequestAndWait(ConsoleEventShutdownLimit);
    return TRUE;
}

} // namespace desktop
