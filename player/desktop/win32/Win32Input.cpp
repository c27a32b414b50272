// What the input code asks of Windows: key states, capture, coordinates,
// touch points and the keyboard layout.
#include "desktop/win32/Win32Desktop.h"
#include "platform/win32/WindowsLean.h"

namespace desktop {

// The low bit of GetKeyState is the toggle state, e.g. set while Caps Lock is on. The high bit,
// which means held down, is ignored here.
bool Win32Desktop::IsKeyToggled(int virtualKey)
{
    return (::GetKeyState(virtualKey) & 0x0001) != 0;
}

// While the mouse is captured, its messages go to this window even when the cursor is outside it.
// ReleaseMouseCapture ends the capture.
void Win32Desktop::CaptureMouse(WindowHandle window)
{
    ::SetCapture(static_cast<HWND>(window));
}

void Win32Desktop::ReleaseMouseCapture()
{
    ::ReleaseCapture();
}

// Converts x and y in place from screen coordinates to the window's client coordinates. On failure
// they are left unchanged and false is returned.
bool Win32Desktop::ScreenToClient(WindowHandle window, int& x, int& y)
{
    POINT point{x, y};
    if (!::ScreenToClient(static_cast<HWND>(window), &point))
        return false;
    x = point.x;
    y = point.y;
    return true;
}

// The caller sizes `inputs` to the number of touch points the message reports, and an empty vector
// returns false at once. Coordinates are copied exactly as GetTouchInputInfo gives them, in
// hundredths of a physical screen pixel. The handle is closed only after a successful read.
bool Win32Desktop::ReadTouchInputs(const Message& message, std::vector<TouchInput>& inputs)
{
    if (inputs.empty())
        return false;
    auto* handle = reinterpret_cast<HTOUCHINPUT>(message.LParam);
    std::vector<TOUCHINPUT> points(inputs.size());
    if (!::GetTouchInputInfo(handle, static_cast<UINT>(points.size()), points.data(), sizeof(TOUCHINPUT)))
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        inputs[i] = {static_cast<int32_t>(points[i].x), static_cast<int32_t>(points[i].y),
                     static_cast<uint32_t>(points[i].dwID), static_cast<uint32_t>(points[i].dwFlags)};
    ::CloseTouchInputHandle(handle);
    return true;
}

void* Win32Desktop::CurrentKeyboardLayout()
{
    // Thread id 0 selects the layout of the calling thread.
    return ::GetKeyboardLayout(0);
}

bool Win32Desktop::GetKeyboardState(KeyboardState& state)
{
    return ::GetKeyboardState(state.data()) != FALSE;
}

void Win32Desktop::SetKeyboardState(const KeyboardState& state)
{
    // The copy gives the API the non-const buffer it takes, without touching the caller's state.
    KeyboardState copy = state;
    ::SetKeyboardState(copy.data());
}

// Returns the ToUnicodeEx count: positive for characters written to `out`, 0 for none, negative
// for a dead key. The scan code and the flags are both passed as 0.
int Win32Desktop::KeyToUnicode(int virtualKey, const KeyboardState& state, void* layout, char16_t* out, int capacity)
{
    return ::ToUnicodeEx(static_cast<UINT>(virtualKey), 0, state.data(), reinterpret_cast<wchar_t*>(out), capacity, 0,
                         static_cast<HKL>(layout));
}

} // namespace desktop
