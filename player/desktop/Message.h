#pragma once

#include <cstdint>

// Window messages as the player's window logic sees them on every platform.
// Ids and parameters have the meaning and the values of the Win32 messages of
// the same name; the Linux desktop layer makes them from its own events.
namespace desktop {

// A window of the desktop layer: the HWND on Windows.
using WindowHandle = void*;

struct Message {
    WindowHandle Window = nullptr; // null for thread messages such as Quit
    uint32_t Id = 0;
    uint64_t WParam = 0;
    int64_t LParam = 0;
};

namespace MessageId {
constexpr uint32_t Destroy = 0x0002;
constexpr uint32_t Size = 0x0005;     // LParam: client width (low 16 bits), height (next 16)
constexpr uint32_t Close = 0x0010;
constexpr uint32_t Quit = 0x0012;     // WParam: the exit code
constexpr uint32_t Timer = 0x0113;    // WParam: the timer id
} // namespace MessageId

// Show commands, with the values of the Win32 SW_ constants.
namespace ShowCommand {
constexpr int Normal = 1;
constexpr int Maximized = 3;
constexpr int MinimizedNoActivate = 7;
} // namespace ShowCommand

} // namespace desktop
