#pragma once

#include "desktop/Message.h"
#include "desktop/ShutdownRequest.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The desktop layer: what the player needs of the operating system's windows,
// messages, clock and console. One implementation per platform
// (desktop/win32/, desktop/linux/); tests use their own. Main thread only,
// except MonotonicNanoseconds.
namespace desktop {

class Desktop;

// The window procedure the player registers for its window class. It receives
// every message of the class's windows, through Desktop::TranslateAndDispatch and
// synchronously from the layer itself (Destroy while a window is destroyed).
using WindowProcedure = int64_t (*)(Desktop& desktop, const Message& message);

struct WindowCreateParams {
    std::string ClassName;
    std::string Title;   // UTF-8
    bool Popup = false;  // no frame or caption; otherwise an overlapped window with a sizing frame
    int X = 0;
    int Y = 0;
    int ClientWidth = 0; // the layer adds its frame around the client area
    int ClientHeight = 0;
};

struct ScreenSize {
    int Width = 0;
    int Height = 0;
};

// One touch point as the system reports it: the screen position in
// hundredths of a pixel, the touch's id and the Win32 TOUCHEVENTF_ flags.
struct TouchInput {
    static constexpr uint32_t Move = 0x1;
    static constexpr uint32_t Down = 0x2;
    static constexpr uint32_t Up = 0x4;

    int32_t X = 0;
    int32_t Y = 0;
    uint32_t Id = 0;
    uint32_t Flags = 0;
};

// One gamepad's state as XInput reports it: a packet number that changes
// with the state, the XINPUT_GAMEPAD_ button bits, the triggers (0 to
// TriggerRange) and the sticks (-32768..32767, y pointing up).
struct GamepadReading {
    static constexpr uint16_t DpadUp = 0x0001;
    static constexpr uint16_t DpadDown = 0x0002;
    static constexpr uint16_t DpadLeft = 0x0004;
    static constexpr uint16_t DpadRight = 0x0008;
    static constexpr uint16_t Start = 0x0010;
    static constexpr uint16_t Back = 0x0020;
    static constexpr uint16_t LeftThumb = 0x0040;
    static constexpr uint16_t RightThumb = 0x0080;
    static constexpr uint16_t LeftShoulder = 0x0100;
    static constexpr uint16_t RightShoulder = 0x0200;
    static constexpr uint16_t A = 0x1000;
    static constexpr uint16_t B = 0x2000;
    static constexpr uint16_t X = 0x4000;
    static constexpr uint16_t Y = 0x8000;

    uint32_t PacketNumber = 0;
    uint16_t Buttons = 0;
    int32_t LeftTrigger = 0;
    int32_t RightTrigger = 0;
    int32_t TriggerRange = 255;
    int32_t LeftThumbX = 0;
    int32_t LeftThumbY = 0;
    int32_t RightThumbX = 0;
    int32_t RightThumbY = 0;
};

// A cursor of the layer: an HCURSOR on Windows, an SDL_Cursor on Linux.
using CursorHandle = void*;

// The system cursors the player shows.
enum class SystemCursor : int32_t { Arrow, Wait, IBeam, Cross, Hand, Help };

// Key states by virtual key: bit 0x80 held, bit 0x01 toggled on.
using KeyboardState = std::array<uint8_t, 256>;

// An open console with the standard streams redirected to it; destroying it
// gives the streams back and frees the console. Where closing the console
// would end the process at once, it asks for the player's shutdown instead
// and holds the end back until that is done.
class Console {
public:
    virtual ~Console() = default;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Windows.
    virtual bool RegisterWindowClass(const std::string& className, WindowProcedure procedure) = 0;
    // Creates the window (hidden until ShowWindow), accepting dropped files
    // and touch input. Null on failure and for a class this layer has not
    // registered.
    virtual WindowHandle CreateMainWindow(const WindowCreateParams& params) = 0;
    virtual void ShowWindow(WindowHandle window, int showCommand) = 0;
    // Takes away the sizing frame of an overlapped window (it must be shown again).
    virtual void RemoveSizingFrame(WindowHandle window) = 0;
    virtual void SetWindowTitle(WindowHandle window, std::string_view title) = 0;
    // The player's pointer kept with the window; null until set. Harmless on
    // a destroyed window.
    virtual void SetWindowUserData(WindowHandle window, void* data) = 0;
    virtual void* GetWindowUserData(WindowHandle window) = 0;
    virtual void SetWindowIcons(WindowHandle window) = 0;
    virtual void SetArrowCursor() = 0;
    virtual ScreenSize PrimaryScreenSize() = 0;
    // What a window renderer draws into: the HWND on Windows (the handle
    // itself), the SDL_Window on Linux; null for layers without real windows.
    virtual void* NativeWindowHandle(WindowHandle window) { return window; }

    // Messages.
    // Takes the next waiting message off the queue; false when none waits.
    virtual bool PeekAndRemoveMessage(Message& message) = 0;
    // Translates and hands the message to its window's procedure.
    virtual void TranslateAndDispatch(const Message& message) = 0;
    // The system's handling of a message: Close destroys the window (its
    // procedure receives Destroy before this returns).
    virtual int64_t DefaultWindowProc(const Message& message) = 0;
    // Queues a Quit message with the exit code.
    virtual void PostQuitMessage(int exitCode) = 0;

    // Text input (IME) of a window: detached input context or the default one.
    virtual void SetInputContextEnabled(WindowHandle window, bool enabled) = 0;
    // Places the candidate window of the active window's composition.
    virtual void SetImeCandidatePosition(int x, int y) = 0;

    // Process.
    virtual bool InitializeCom() = 0;
    virtual void UninitializeCom() = 0;
    // No system dialog when the process faults.
    virtual void SuppressFaultDialogs() = 0;
    // Per-monitor DPI awareness where the system offers it; failures are silent.
    virtual void EnableDpiAwareness() = 0;
    // Opens a console for the standard streams; null when there is none to
    // open. Its close, log-off and shutdown events go to `closing`.
    virtual std::unique_ptr<Console> OpenConsole(std::shared_ptr<ShutdownRequest> closing) = 0;

    // Whether a key (VirtualKey) is held now, as the message being handled saw it.
    virtual bool IsKeyHeld(int /*virtualKey*/) { return false; }
    // Whether a toggle key (Caps Lock, Num Lock) is on, as the message being handled saw it.
    virtual bool IsKeyToggled(int /*virtualKey*/) { return false; }
    // Mouse messages keep coming to the window while a button is held outside it.
    virtual void CaptureMouse(WindowHandle /*window*/) {}
    virtual void ReleaseMouseCapture() {}
    // Screen to client coordinates of the window, in place; false when the
    // window cannot say.
    virtual bool ScreenToClient(WindowHandle /*window*/, int& /*x*/, int& /*y*/) { return false; }
    // The touch points of a Touch message, all `inputs.size()` of them (the
    // message's count), and the message's touch handle closed. False, and the
    // handle left, when they cannot be read.
    virtual bool ReadTouchInputs(const Message& /*message*/, std::vector<TouchInput>& /*inputs*/) { return false; }
    // The calling thread's keyboard layout (an HKL on Windows); null when the
    // layer has none to probe.
    virtual void* CurrentKeyboardLayout() { return nullptr; }
    virtual bool GetKeyboardState(KeyboardState& /*state*/) { return false; }
    virtual void SetKeyboardState(const KeyboardState& /*state*/) {}
    // Whether the layout's right Alt is AltGr whatever characters it makes:
    // where the system names that key itself (X's level-3 shift) and makes no
    // Ctrl+Alt characters to learn it from.
    virtual bool LayoutHasAltGrKey(void* /*layout*/) { return false; }
    // What the key gives with those key states in that layout: the number of
    // UTF-16 units written, negative for a dead key, 0 for none.
    virtual int KeyToUnicode(int /*virtualKey*/, const KeyboardState& /*state*/, void* /*layout*/, char16_t* /*out*/,
                             int /*capacity*/)
    {
        return 0;
    }

    // The gamepad in pad slot `index` (0 to 3); false when no pad is there.
    virtual bool ReadGamepad(uint32_t /*index*/, GamepadReading& /*reading*/) { return false; }

    // Cursors. A system cursor, loaded once by the caller and kept; null
    // when the layer has none.
    virtual CursorHandle LoadSystemCursor(SystemCursor /*kind*/) { return nullptr; }
    // A cursor made from image bytes (a cursor resource on Windows, a PNG on
    // Linux), owned by the caller for the process's life; null when the bytes
    // make none.
    virtual CursorHandle CreateCursorFromImage(const uint8_t* /*bytes*/, size_t /*size*/) { return nullptr; }
    // Shows `cursor` over the window; null hides the pointer.
    virtual void SetCursor(CursorHandle /*cursor*/) {}
    // Whether the pointer lies inside the window's client area (left and top
    // inclusive); false when the layer cannot say.
    virtual bool IsPointerInsideClient(WindowHandle /*window*/) { return false; }

    // Clipboard text as UTF-16 units; `units` ends with its zero. False when
    // the clipboard cannot be opened or holds no text.
    virtual bool SetClipboardText(WindowHandle /*window*/, const std::u16string& /*units*/) { return false; }
    virtual bool GetClipboardText(WindowHandle /*window*/, std::u16string& /*units*/) { return false; }

    // Developer keys. A MouseLeave message once the pointer leaves the window.
    virtual void TrackMouseLeave(WindowHandle /*window*/) {}
    // DpiChanged: the window takes the rectangle the message suggests.
    virtual void ApplySuggestedRectangle(const Message& /*message*/) {}
    // A modal message box with an OK button.
    virtual void ShowMessageBox(WindowHandle /*window*/, const std::string& /*text*/, const std::string& /*caption*/) {}
    // Opens a web address in the user's default browser, maximized.
    virtual void OpenInDefaultBrowser(const std::string& /*url*/) {}
    // The program of the browser the inspector runs in; empty when none is found.
    virtual std::string FindInspectorBrowser() { return {}; }
    // Starts `program` with one argument, detached from the player; false,
    // with the system's error code, when it cannot be started.
    virtual bool StartDetachedProcess(const std::string& /*program*/, const std::string& /*argument*/,
                                      unsigned long& errorCode)
    {
        errorCode = 0;
        return false;
    }
    // The files of a DropFiles message (UTF-8, '/' separators); Finish ends the drop.
    virtual std::vector<std::string> ReadDroppedFiles(const Message& /*message*/) { return {}; }
    virtual void FinishDrop(const Message& /*message*/) {}

    // A timer of the window: a Timer message with WParam `id` every period
    // until stopped. Starting an existing id restarts it.
    virtual void StartTimer(WindowHandle /*window*/, uintptr_t /*id*/, uint32_t /*periodMs*/) {}
    virtual void StopTimer(WindowHandle /*window*/, uintptr_t /*id*/) {}
    // During GetMinMaxInfo: the window cannot be sized below width × height.
    virtual void RaiseMinimumTrackingSize(const Message& /*message*/, int /*width*/, int /*height*/) {}
    // IME composition text of the window (UTF-8): the result string when the
    // composition message's LParam carries one (true), else the composition
    // string (false); empty when there is none.
    virtual bool ReadImeComposition(const Message& /*message*/, std::string& text)
    {
        text.clear();
        return false;
    }

    // Before a thread the player started ends: frees what the layer keeps
    // for the calling thread. Never on the main thread.
    virtual void ReleaseThreadState() {}
    // Names the calling thread for debuggers; failures are silent.
    virtual void SetCurrentThreadName(const std::string& /*name*/) {}

    // Time. Any thread.
    virtual uint64_t MonotonicNanoseconds() = 0;
    virtual void SleepUntil(uint64_t monotonicNanoseconds) = 0;
};

// The desktop layer of the platform the player is built for.
std::unique_ptr<Desktop> CreatePlatformDesktop();

// Nanoseconds from a performance-counter reading: ticks times 100 at
// 10,000,000 ticks a second, an exact split at 24,000,000, else whole seconds
// and the remainder scaled separately.
uint64_t TicksToNanoseconds(uint64_t ticks, uint64_t ticksPerSecond);

} // namespace desktop
