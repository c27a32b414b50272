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
constexpr uint32_t GetMinMaxInfo = 0x0024; // LParam: the layer's size limits (Desktop::RaiseMinimumTrackingSize)
constexpr uint32_t InputLanguageChange = 0x0051;
constexpr uint32_t KeyDown = 0x0100; // WParam: the virtual key
constexpr uint32_t KeyUp = 0x0101;
constexpr uint32_t Char = 0x0102;
constexpr uint32_t SysKeyDown = 0x0104;
constexpr uint32_t SysKeyUp = 0x0105;
constexpr uint32_t SysChar = 0x0106;
constexpr uint32_t ImeEndComposition = 0x010E;
constexpr uint32_t ImeComposition = 0x010F;
constexpr uint32_t HScroll = 0x0114;
constexpr uint32_t VScroll = 0x0115;
constexpr uint32_t MouseFirst = 0x0200; // mouse move
constexpr uint32_t MouseLast = 0x020E;  // horizontal wheel
constexpr uint32_t DeviceChange = 0x0219;
constexpr uint32_t EnterSizeMove = 0x0231;
constexpr uint32_t ExitSizeMove = 0x0232;
constexpr uint32_t Touch = 0x0240;
constexpr uint32_t ImeSetContext = 0x0281;
constexpr uint32_t MouseLeave = 0x02A3;
} // namespace MessageId

// Virtual keys, with the values of the Win32 VK_ constants.
namespace VirtualKey {
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Numpad2 = 0x62;
constexpr int Numpad4 = 0x64;
constexpr int Numpad5 = 0x65;
constexpr int Numpad6 = 0x66;
constexpr int Numpad8 = 0x68;
constexpr int F5 = 0x74;
} // namespace VirtualKey

// Show commands, with the values of the Win32 SW_ constants.
namespace ShowCommand {
constexpr int Normal = 1;
constexpr int Maximized = 3;
constexpr int MinimizedNoActivate = 7;
} // namespace ShowCommand

} // namespace desktop
