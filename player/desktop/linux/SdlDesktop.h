#pragma once

#include "desktop/Desktop.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Cursor;
struct _SDL_GameController;
union SDL_Event;
struct SDL_Window;

namespace desktop {

// The desktop layer on Linux, over SDL 2: windows under X11 (or SDL's
// offscreen driver when there is no display), SDL's events turned into the
// player's window messages, and a message queue with Win32's rules: Close
// destroys the window through the default procedure, which sends Destroy to
// the window's procedure first; Quit is a thread message.
class SdlDesktop final : public Desktop {
public:
    SdlDesktop();
    ~SdlDesktop() override;
    SdlDesktop(const SdlDesktop&) = delete;
    SdlDesktop& operator=(const SdlDesktop&) = delete;

    // False when SDL's video could not start: no window can be made.
    bool IsVideoReady() const { return m_VideoReady; }
    // SDL's window behind a handle, for renderers; null once destroyed.
    SDL_Window* NativeWindow(WindowHandle window) const;
    void* NativeWindowHandle(WindowHandle window) override;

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
    void ReleaseThreadState() override;
    bool IsKeyHeld(int virtualKey) override;
    bool IsKeyToggled(int virtualKey) override;
    void CaptureMouse(WindowHandle window) override;
    void ReleaseMouseCapture() override;
    bool ScreenToClient(WindowHandle window, int& x, int& y) override;
    bool ReadTouchInputs(const Message& message, std::vector<TouchInput>& inputs) override;
    // Game controllers fill the four pad slots in the order they are found.
    bool ReadGamepad(uint32_t index, GamepadReading& reading) override;
    // A DropFiles message's WParam names the files of one drop until it is finished.
    std::vector<std::string> ReadDroppedFiles(const Message& message) override;
    void FinishDrop(const Message& message) override;
    // Another layout after every keymap change (the tracker compares with the
    // last one only); there is nothing to probe key by key.
    void* CurrentKeyboardLayout() override { return &m_LayoutTokens[m_KeymapChanges % 2]; }
    bool GetKeyboardState(KeyboardState& state) override
    {
        state = {};
        return true;
    }
    bool LayoutHasAltGrKey(void* layout) override;
    void ShowMessageBox(WindowHandle window, const std::string& text, const std::string& caption) override;
    void OpenInDefaultBrowser(const std::string& url) override;
    std::string FindInspectorBrowser() override;
    bool StartDetachedProcess(const std::string& program, const std::string& argument,
                              unsigned long& errorCode) override;
    CursorHandle LoadSystemCursor(SystemCursor kind) override;
    CursorHandle CreateCursorFromImage(const uint8_t* bytes, size_t size) override;
    void SetCursor(CursorHandle cursor) override;
    bool IsPointerInsideClient(WindowHandle window) override;
    bool SetClipboardText(WindowHandle window, const std::u16string& units) override;
    bool GetClipboardText(WindowHandle window, std::u16string& units) override;
    void StartTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) override;
    void StopTimer(WindowHandle window, uintptr_t id) override;
    void RaiseMinimumTrackingSize(const Message& message, int width, int height) override;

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
    struct Window {
        SDL_Window* Native = nullptr; // null once destroyed
        WindowProcedure Procedure = nullptr;
        void* UserData = nullptr;
    };

    Window* Find(WindowHandle handle) const;
    Window* FindNative(uint32_t windowId) const;
    void DestroyWindow(Window& window);
    bool TranslateEvents(Message& message);
    // Input events into messages for the first live window (the player has one).
    void TranslateInput(const SDL_Event& event);
    void PostFingers();
    // SDL_DROPBEGIN to SDL_DROPCOMPLETE: one DropFiles message.
    void TranslateDrop(const SDL_Event& event);
    _SDL_GameController* OpenUnusedController();

    bool m_VideoReady = false;
    std::map<std::string, WindowProcedure> m_Classes;
    // Destroyed windows keep their record, so stale handles stay harmless.
    std::vector<std::unique_ptr<Window>> m_Windows;
    std::deque<Message> m_Posted;
    // Window timers: Timer messages made when due, as the message queue is read.
    struct Timer {
        WindowHandle Window;
        uintptr_t Id;
        uint64_t PeriodNanoseconds;
        uint64_t Due;
    };
    std::vector<Timer> m_Timers;
    void PostDueTimers();
    SDL_Cursor* m_ArrowCursor = nullptr;
    // Every cursor handed out; freed with the layer.
    std::vector<SDL_Cursor*> m_Cursors;
    // Fingers of the current poll, and the batches Touch messages name (by LParam) until read.
    std::vector<TouchInput> m_Fingers;
    std::map<int64_t, std::vector<TouchInput>> m_TouchBatches;
    int64_t m_NextTouchBatch = 1;
    WindowHandle m_FingerWindow = nullptr;
    uint64_t m_KeymapChanges = 0;
    // Files of the drop under way, and the drops DropFiles messages name until finished.
    std::vector<std::string> m_DropFiles;
    std::map<uint64_t, std::vector<std::string>> m_Drops;
    uint64_t m_NextDrop = 1;
    // Pad slots: the controller and its joystick's instance id, the last
    // reading and the packet number that changes with it.
    struct Pad {
        _SDL_GameController* Controller = nullptr;
        int32_t InstanceId = -1;
        GamepadReading Last;
    };
    bool m_PadsReady = false;
    Pad m_Pads[4];
    char m_LayoutTokens[2] = {};
};

} // namespace desktop
