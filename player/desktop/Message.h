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
// Mouse messages: WParam the MouseKey flags (the extra buttons' number in its
// high word), LParam the client position as two signed 16-bit halves (screen
// position for the wheels, whose WParam high word is the signed delta).
constexpr uint32_t MouseMove = 0x0200;
constexpr uint32_t LeftButtonDown = 0x0201;
constexpr uint32_t LeftButtonUp = 0x0202;
constexpr uint32_t RightButtonDown = 0x0204;
constexpr uint32_t RightButtonUp = 0x0205;
constexpr uint32_t MiddleButtonDown = 0x0207;
constexpr uint32_t MiddleButtonUp = 0x0208;
constexpr uint32_t MouseWheel = 0x020A;
constexpr uint32_t ExtraButtonDown = 0x020B;
constexpr uint32_t ExtraButtonUp = 0x020C;
constexpr uint32_t MouseHorizontalWheel = 0x020E;
constexpr uint32_t MouseLast = 0x020E;  // horizontal wheel
constexpr uint32_t DeviceChange = 0x0219;
constexpr uint32_t EnterSizeMove = 0x0231;
constexpr uint32_t ExitSizeMove = 0x0232;
constexpr uint32_t Touch = 0x0240; // WParam low word: the input count (Desktop::ReadTouchInputs)
constexpr uint32_t ImeSetContext = 0x0281;
constexpr uint32_t ImeChar = 0x0286;
constexpr uint32_t MouseLeave = 0x02A3;
constexpr uint32_t DpiChanged = 0x02E0; // LParam: the layer's suggested window rectangle
constexpr uint32_t DropFiles = 0x0233;  // WParam: the layer's drop handle (Desktop::ReadDroppedFiles)
} // namespace MessageId

// Virtual keys, with the values of the Win32 VK_ constants.
namespace VirtualKey {
constexpr int Clear = 0x0C;
constexpr int Return = 0x0D;
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Menu = 0x12; // Alt
constexpr int Capital = 0x14; // Caps Lock
constexpr int Prior = 0x21; // Page Up; Page Down, End, Home and the arrows follow
constexpr int Down = 0x28;
constexpr int Insert = 0x2D;
constexpr int Delete = 0x2E;
constexpr int Numpad0 = 0x60;
constexpr int Numpad2 = 0x62;
constexpr int Numpad4 = 0x64;
constexpr int Numpad5 = 0x65;
constexpr int Numpad6 = 0x66;
constexpr int Numpad8 = 0x68;
constexpr int Add = 0x6B;
constexpr int Subtract = 0x6D;
constexpr int Divide = 0x6F;
constexpr int F1 = 0x70; // F2 to F12 follow
constexpr int F5 = 0x74;
constexpr int F12 = 0x7B;
constexpr int NumLock = 0x90;
constexpr int LeftShift = 0xA0;
constexpr int RightShift = 0xA1;
constexpr int LeftControl = 0xA2;
constexpr int RightControl = 0xA3;
constexpr int LeftMenu = 0xA4;
constexpr int RightMenu = 0xA5;
} // namespace VirtualKey

// Bits of a key message's LParam.
namespace KeyBits {
constexpr int64_t Extended = int64_t{1} << 24; // right-hand or non-keypad copy of a key
constexpr int64_t WasDown = int64_t{1} << 30;  // a repeat
} // namespace KeyBits

// Flags of a mouse message's WParam, with the values of the Win32 MK_ constants.
namespace MouseKey {
constexpr uint64_t LeftButton = 0x0001;
constexpr uint64_t RightButton = 0x0002;
constexpr uint64_t Shift = 0x0004;
constexpr uint64_t Control = 0x0008;
constexpr uint64_t MiddleButton = 0x0010;
constexpr uint64_t ExtraButton1 = 0x0020;
constexpr uint64_t ExtraButton2 = 0x0040;
} // namespace MouseKey

// One notch of a mouse wheel.
constexpr int WheelDelta = 120;

// Show commands, with the values of the Win32 SW_ constants.
namespace ShowCommand {
constexpr int Normal = 1;
constexpr int Maximized = 3;
constexpr int MinimizedNoActivate = 7;
} // namespace ShowCommand

} // namespace desktop
