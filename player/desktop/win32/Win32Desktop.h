#pragma once

#include "desktop/Desktop.h"
#include "platform/win32/WindowsLean.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The desktop layer on Windows: real Win32 windows, the thread's message
// queue, the performance counter and a console of the process's own. Each
// window is bound for its life to the layer that made it and to the procedure
// that layer registered for its class: other layers, and classes registered
// later, leave it alone.
class Win32Desktop final : public Desktop {
public:
    Win32Desktop();
    // Destroys the windows it made that still exist and empties the thread's
    // message queue, a pending Quit included.
    ~Win32Desktop() override;
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

    bool RegisterWindowClass(const std::string& className, WindowProcedure procedure) override;
    WindowHandle CreateMainWindow(const WindowCreateParams& params) override;
    void ShowWindow(WindowHandle window, int showCommand) override;
    void RemoveSizingFrame(WindowHandle window) override;
    void SetWindowTitle(WindowHandle window, std::string_view title) override;
    void SetWindowUserData(WindowHandle window, void* data) override;
    void* GetWindowUserData(WindowHandle window) override;
    void SetWindowIcons(WindowHandle window) override;
    void SetArrowCursor() override;
    ScreenSize PrimaryScreenSize() override;
    void SetCurrentThreadName(const std::string& name) override;
    bool IsKeyHeld(int virtualKey) override;
    // Input (Win32Input.cpp).
    bool IsKeyToggled(int virtualKey) override;
    void CaptureMouse(WindowHandle window) override;
    void ReleaseMouseCapture() override;
    bool ScreenToClient(WindowHandle window, int& x, int& y) override;
    bool ReadTouchInputs(const Message& message, std::vector<TouchInput>& inputs) override;
    bool ReadGamepad(uint32_t index, GamepadReading& reading) override;
    void* CurrentKeyboardLayout() override;
    bool GetKeyboardState(KeyboardState& state) override;
    void SetKeyboardState(const KeyboardState& state) override;
    int KeyToUnicode(int virtualKey, const KeyboardState& state, void* layout, char16_t* out, int capacity) override;
    void StartTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) override;
    void StopTimer(WindowHandle window, uintptr_t id) override;
    void RaiseMinimumTrackingSize(const Message& message, int width, int height) override;
    bool ReadImeComposition(const Message& message, std::string& text) override;
    void TrackMouseLeave(WindowHandle window) override;
    void ApplySuggestedRectangle(const Message& message) override;
    void ShowMessageBox(WindowHandle window, const std::string& text, const std::string& caption) override;
    void OpenInDefaultBrowser(const std::string& url) override;
    std::string FindInspectorBrowser() override;
    bool StartDetachedProcess(const std::string& program, const std::string& argument,
                              unsigned long& errorCode) override;
    std::vector<std::string> ReadDroppedFiles(const Message& message) override;
    void FinishDrop(const Message& message) override;
    CursorHandle LoadSystemCursor(SystemCursor kind) override;
    CursorHandle CreateCursorFromImage(const uint8_t* bytes, size_t size) override;
    void SetCursor(CursorHandle cursor) override;
    bool IsPointerInsideClient(WindowHandle window) override;
    bool SetClipboardText(WindowHandle window, const std::u16string& units) override;
    bool GetClipboardText(WindowHandle window, std::u16string& units) override;

    bool PeekAndRemoveMessage(Message& message) override;
    void TranslateAndDispatch(const Message& message) override;
    int64_t DefaultWindowProc(const Message& message) override;
    void PostQuitMessage(int exitCode) override;

    void SetInputContextEnabled(WindowHandle window, bool enabled) override;
    void SetImeCandidatePosition(int x, int y) override;

    bool InitializeCom() override;
    void UninitializeCom() override;
    void SuppressFaultDialogs() override;
    void EnableDpiAwareness() override;
    std::unique_ptr<Console> OpenConsole(std::shared_ptr<ShutdownRequest> closing) override;

    uint64_t MonotonicNanoseconds() override;
    void SleepUntil(uint64_t monotonicNanoseconds) override;

private:
    static LRESULT CALLBACK WindowProcedureThunk(HWND window, UINT id, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_Instance;
    uint64_t m_TicksPerSecond = 0;
    std::map<std::string, WindowProcedure> m_Classes;
    MSG m_LastMessage{};
    std::vector<HWND> m_Windows;
};

// UTF-8 to UTF-16 and back, for the system's wide-character calls.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(const wchar_t* text);

} // namespace desktop
