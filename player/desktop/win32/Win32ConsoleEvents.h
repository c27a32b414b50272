#pragma once

#include "desktop/ShutdownRequest.h"
#include "platform/win32/WindowsLean.h"

#include <chrono>
#include <memory>

namespace desktop {

// How long a console event holds the process's end back for the player's
// shutdown: about what the system waits before it ends the process anyway.
constexpr std::chrono::milliseconds ConsoleEventShutdownLimit{5000};

// Sends the console's close, log-off and shutdown events to `closing` from
// now on; null stops that and gives the events back to the system.
void RouteConsoleEvents(std::shared_ptr<ShutdownRequest> closing);

// The console control handler, on a thread of the system's: for those three
// events, asks for the shutdown and returns once it is done or the limit has
// passed (the system then ends the process); other events and events with no
// request routed go on to the system's handling.
BOOL WINAPI OnConsoleEvent(DWORD event);

} // namespace desktop
