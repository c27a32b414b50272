#pragma once

#include "desktop/Desktop.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A desktop layer for tests: windows are records, messages come from a queue
// the test fills, and time is a counter that moves by ClockStep each read.
// Close handled by the default procedure destroys the window and sends it
// Destroy first, as Win32 does.
//
// While a FakeDesktop exists, applications get a recording window renderer
// and no back end (its windows are no windows to draw into).
class FakeDesktop final : public desktop::Desktop {
public:
    FakeDesktop();
    ~FakeDesktop() override;

    struct Window {
        desktop::WindowCreateParams Params;
        desktop::WindowProcedure Procedure = nullptr;
        void* UserData = nullptr;
        bool Destroyed = false;
        bool SizingFrame = true;
        bool InputContext = true;
        std::vector<int> ShowCommands;
        std::vector<std::string> Titles;
    };

    // Failures to inject.
    bool FailWindowCreation = false;
    bool FailCom = false;

    // Clock: the value of the next read, and how far each read moves it.
    uint64_t Now = 1'000'000'000;
    uint64_t ClockStep = 5'000'000;

    // What was asked of the layer.
    std::map<std::string, desktop::WindowProcedure> Classes;
    std::vector<std::unique_ptr<Window>> Windows;
    std::vector<uint64_t> SleepDeadlines;
    desktop::ScreenSize Screen{1920, 1080};
    int ComInitializations = 0;
    int ComUninitializations = 0;
    int FaultDialogSuppressions = 0;
    int DpiAwarenessCalls = 0;
    int ConsolesOpened = 0;
    int ConsolesClosed = 0;
    // Where the last console opened sends its close event; any thread.
    std::shared_ptr<desktop::ShutdownRequest> ConsoleClosing();
    int ArrowCursorCalls = 0;
    std::vector<std::pair<int, int>> CandidatePositions;
    std::vector<desktop::Message> Dispatched;
    // Keys (VirtualKey) IsKeyHeld answers true for.
    std::vector<int> KeysHeld;
    // Toggle keys (VirtualKey) IsKeyToggled answers true for.
    std::vector<int> KeysToggled;
    // Mouse capture asked: +1 for each capture, -1 for each release, in order.
    std::vector<int> CaptureCalls;
    // Client origin on the screen, for ScreenToClient (which fails when asked to).
    int ClientLeft = 0;
    int ClientTop = 0;
    bool FailScreenToClient = false;
    // The points ReadTouchInputs hands out (as many as the message asks, the
    // rest blank), and the handles it closed.
    std::vector<desktop::TouchInput> TouchInputs;
    bool FailTouchRead = false;
    int TouchHandlesClosed = 0;
    // Keyboard layout: its handle, the key states GetKeyboardState reads
    // (and SetKeyboardState writes), and what each key gives by modifier
    // mask (1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock); dead keys give -1.
    void* KeyboardLayoutHandle = nullptr;
    desktop::KeyboardState KeyStates{};
    bool FailKeyboardState = false;
    int KeyboardStateRestores = 0;
    std::map<std::pair<int, int>, std::u16string> LayoutCharacters;
    std::map<std::pair<int, int>, bool> LayoutDeadKeys;
    bool LayoutAltGrKey = false; // the layout names its AltGr key itself
    // Timers running now: (id, period), and every start and stop asked.
    std::map<uintptr_t, uint32_t> Timers;
    std::vector<std::string> TimerCalls;
    // Cursors: the system cursors hand out their kind + 1 as handle, images
    // make handles 100, 101, ... (none when FailCursorImages); SetCursor
    // calls in order; the pointer is inside the client area while PointerInside.
    std::vector<desktop::CursorHandle> CursorsSet;
    std::vector<std::vector<uint8_t>> CursorImages;
    bool FailCursorImages = false;
    bool PointerInside = true;
    // The clipboard's UTF-16 units (zero included); opening fails with ClipboardLocked.
    std::u16string Clipboard;
    bool ClipboardHasText = false;
    bool ClipboardLocked = false;
    // Developer keys: leave tracking asked, rectangles applied, boxes shown
    // ("caption|text"), addresses opened, the browser found, processes started
    // ("program|argument"; failing with StartError when it is not 0), the
    // files the next drop holds and the drops finished.
    int LeaveTrackings = 0;
    int RectanglesApplied = 0;
    std::vector<std::string> MessageBoxes;
    std::vector<std::string> OpenedAddresses;
    std::string InspectorBrowser;
    std::vector<std::string> StartedProcesses;
    unsigned long StartError = 0;
    std::vector<std::string> DroppedFiles;
    int DropsFinished = 0;
    // Gamepads by slot: a slot without a reading has no pad; every slot read
    // is noted.
    std::map<uint32_t, desktop::GamepadReading> Gamepads;
    std::vector<uint32_t> GamepadReads;
    // The minimum tracking size asked during GetMinMaxInfo.
    int MinimumTrackingWidth = 0;
    int MinimumTrackingHeight = 0;

    // Runs at the start of every peek, on the thread of the loop: a test can
    // hold the loop there.
    std::function<void()> BeforePeek;
    // Makes `message` waiting once `peeks` messages have been peeked for.
    void PostAfterPeeks(size_t peeks, desktop::Message message);
    void Post(desktop::Message message) { PostAfterPeeks(0, message); }
    // The same for a message to the first window made, whenever it is made.
    void PostToMainWindowAfterPeeks(size_t peeks, uint32_t id);
    Window* Find(desktop::WindowHandle handle) const;
    // The first window made, or a blank window that no call reaches when none
    // was made (the test's checks then tell).
    Window* MainWindow() const
    {
        static Window none;
        return Windows.empty() ? &none : Windows.front().get();
    }

    bool RegisterWindowClass(const std::string& className, desktop::WindowProcedure procedure) override;
    desktop::WindowHandle CreateMainWindow(const desktop::WindowCreateParams& params) override;
    void ShowWindow(desktop::WindowHandle window, int showCommand) override;
    void RemoveSizingFrame(desktop::WindowHandle window) override;
    void SetWindowTitle(desktop::WindowHandle window, std::string_view title) override;
    void SetWindowUserData(desktop::WindowHandle window, void* data) override;
    void* GetWindowUserData(desktop::WindowHandle window) override;
    void SetWindowIcons(desktop::WindowHandle) override {}
    void SetArrowCursor() override { ++ArrowCursorCalls; }
    desktop::ScreenSize PrimaryScreenSize() override { return Screen; }

    bool PeekAndRemoveMessage(desktop::Message& message) override;
    void TranslateAndDispatch(const desktop::Message& message) override;
    int64_t DefaultWindowProc(const desktop::Message& message) override;
    void PostQuitMessage(int exitCode) override;

    void SetInputContextEnabled(desktop::WindowHandle window, bool enabled) override;
    void SetImeCandidatePosition(int x, int y) override { CandidatePositions.emplace_back(x, y); }

    bool InitializeCom() override;
    void UninitializeCom() override { ++ComUninitializations; }
    void SuppressFaultDialogs() override { ++FaultDialogSuppressions; }
    void EnableDpiAwareness() override { ++DpiAwarenessCalls; }
    std::unique_ptr<desktop::Console> OpenConsole(std::shared_ptr<desktop::ShutdownRequest> closing) override;

    uint64_t MonotonicNanoseconds() override;
    void SleepUntil(uint64_t monotonicNanoseconds) override;
    bool IsKeyHeld(int virtualKey) override;
    bool IsKeyToggled(int virtualKey) override;
    void CaptureMouse(desktop::WindowHandle) override { CaptureCalls.push_back(+1); }
    void ReleaseMouseCapture() override { CaptureCalls.push_back(-1); }
    bool ScreenToClient(desktop::WindowHandle window, int& x, int& y) override;
    bool ReadTouchInputs(const desktop::Message& message, std::vector<desktop::TouchInput>& inputs) override;
    void* CurrentKeyboardLayout() override { return KeyboardLayoutHandle; }
    bool GetKeyboardState(desktop::KeyboardState& state) override;
    bool LayoutHasAltGrKey(void*) override { return LayoutAltGrKey; }
    void SetKeyboardState(const desktop::KeyboardState& state) override;
    int KeyToUnicode(int virtualKey, const desktop::KeyboardState& state, void* layout, char16_t* out,
                     int capacity) override;
    desktop::CursorHandle LoadSystemCursor(desktop::SystemCursor kind) override
    {
        return reinterpret_cast<desktop::CursorHandle>(static_cast<uintptr_t>(kind) + 1);
    }
    desktop::CursorHandle CreateCursorFromImage(const uint8_t* bytes, size_t size) override;
    void SetCursor(desktop::CursorHandle cursor) override { CursorsSet.push_back(cursor); }
    bool IsPointerInsideClient(desktop::WindowHandle) override { return PointerInside; }
    bool SetClipboardText(desktop::WindowHandle window, const std::u16string& units) override;
    bool GetClipboardText(desktop::WindowHandle window, std::u16string& units) override;
    void TrackMouseLeave(desktop::WindowHandle) override { ++LeaveTrackings; }
    void ApplySuggestedRectangle(const desktop::Message&) override { ++RectanglesApplied; }
    void ShowMessageBox(desktop::WindowHandle, const std::string& text, const std::string& caption) override
    {
        MessageBoxes.push_back(caption + "|" + text);
    }
    void OpenInDefaultBrowser(const std::string& url) override { OpenedAddresses.push_back(url); }
    std::string FindInspectorBrowser() override { return InspectorBrowser; }
    bool StartDetachedProcess(const std::string& program, const std::string& argument,
                              unsigned long& errorCode) override
    {
        StartedProcesses.push_back(program + "|" + argument);
        errorCode = StartError;
        return StartError == 0;
    }
    std::vector<std::string> ReadDroppedFiles(const desktop::Message&) override { return DroppedFiles; }
    void FinishDrop(const desktop::Message&) override { ++DropsFinished; }
    bool ReadGamepad(uint32_t index, desktop::GamepadReading& reading) override
    {
        GamepadReads.push_back(index);
        const auto found = Gamepads.find(index);
        if (found == Gamepads.end())
            return false;
        reading = found->second;
        return true;
    }
    void StartTimer(desktop::WindowHandle window, uintptr_t id, uint32_t periodMs) override;
    void StopTimer(desktop::WindowHandle window, uintptr_t id) override;
    void RaiseMinimumTrackingSize(const desktop::Message& message, int width, int height) override;

private:
    struct Pending {
        size_t AfterPeeks;
        desktop::Message Message;
        bool ToMainWindow = false;
    };
    std::deque<Pending> m_Queue;
    size_t m_Peeks = 0;
    std::mutex m_ConsoleMutex;
    std::shared_ptr<desktop::ShutdownRequest> m_ConsoleClosing; // m_ConsoleMutex
};
