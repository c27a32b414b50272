/*
 * Puts the desktop layer on Win32: windows whose messages all pass through one static thunk, the
 * thread's message queue, a console of the process's own, COM, DPI and IME settings, and a
 * nanosecond clock from the performance counter. CreateMainWindow ties a window to its layer and
 * procedure by passing a WindowBinding as the creation parameter; the thunk copies it into the
 * window's two extra-byte slots at WM_NCCREATE and reads them back for every later message.
 * PeekAndRemoveMessage keeps the native MSG it took so TranslateAndDispatch can hand that same MSG
 * back to the system. The UTF-8/UTF-16 helpers serve every call that takes wide strings.
 */
#include "desktop/win32/Win32Desktop.h"

#include "desktop/win32/Win32ConsoleEvents.h"

#include <imm.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>
#include <utility>

namespace desktop {
namespace {

// ToMessage and DefaultWindowProc pass ids and show commands through unchanged, so these
// equalities must hold.
static_assert(MessageId::Destroy == WM_DESTROY && MessageId::Size == WM_SIZE && MessageId::Close == WM_CLOSE &&
                  MessageId::Quit == WM_QUIT && MessageId::Timer == WM_TIMER,
              "the player's message ids are Win32's");
static_assert(ShowCommand::Normal == SW_SHOWNORMAL && ShowCommand::Maximized == SW_SHOWMAXIMIZED &&
                  ShowCommand::MinimizedNoActivate == SW_SHOWMINNOACTIVE,
              "the player's show commands are Win32's");

// A window's extra bytes hold the layer that made it and its procedure,
// written from the creation parameters when the window's first own message
// (WM_NCCREATE) arrives; what comes before goes to the system's default.
constexpr int LayerSlot = 0;
// The procedure slot follows the layer slot; WindowExtraBytes covers both and becomes the class's
// cbWndExtra.
constexpr int ProcedureSlot = sizeof(LONG_PTR);
constexpr int WindowExtraBytes = 2 * sizeof(LONG_PTR);

// Lives on CreateMainWindow's stack; that is enough because WM_NCCREATE arrives, and copies both
// fields, inside the CreateWindowExW call.
struct WindowBinding {
    Desktop* Layer;
    WindowProcedure Procedure;
};

// LPARAM is signed, so on a 32-bit build a negative lParam stays negative when widened to 64 bits.
Message ToMessage(HWND window, UINT id, WPARAM wParam, LPARAM lParam)
{
    return Message{window, id, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
}

class Win32Console final : public Console {
public:
    // The console is allocated and its close events routed before the streams are redirected, so
    // closing it is caught from the start.
    explicit Win32Console(std::shared_ptr<ShutdownRequest> closing)
    {
        ::AllocConsole();
        // Closing the console would otherwise end the process on the spot,
        // with the logs and the local storage unwritten.
        RouteConsoleEvents(std::move(closing));
        m_Output.open("CONOUT$");
        // rdbuf returns the buffer it replaces; each old one is kept for the destructor to put
        // back.
        m_PreviousOutput = std::cout.rdbuf(m_Output.rdbuf());
        m_Error.open("CONOUT$");
        m_PreviousError = std::cerr.rdbuf(m_Error.rdbuf());
        m_Input.open("CONIN$");
        m_PreviousInput = std::cin.rdbuf(m_Input.rdbuf());
    }

    // Puts the standard streams back in the reverse order of the constructor, then stops routing
    // before the console is freed.
    ~Win32Console() override
    {
        std::cin.rdbuf(m_PreviousInput);
        std::cerr.rdbuf(m_PreviousError);
        std::cout.rdbuf(m_PreviousOutput);
        RouteConsoleEvents(nullptr);
        ::FreeConsole();
    }

private:
    std::ofstream m_Output;
    std::ofstream m_Error;
    std::ifstream m_Input;
    std::streambuf* m_PreviousOutput = nullptr;
    std::streambuf* m_PreviousError = nullptr;
    std::streambuf* m_PreviousInput = nullptr;
};

} // namespace

std::unique_ptr<Desktop> CreatePlatformDesktop()
{
    return std::make_unique<Win32Desktop>();
}

// Two calls: the first measures the UTF-16 length, the second fills it. A failed measure (size 0)
// gives an empty result. The input has no terminator, so neither has the output.
std::wstring WideFromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text)
{
    if (!text)
        return {};
    // With a length of -1 the count includes the terminating zero, so a size of 1 is the empty
    // string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back(); // the terminating zero
    return utf8;
}

// The frequency is read once here; MonotonicNanoseconds converts every counter reading with it.
Win32Desktop::Win32Desktop()
    : m_Instance(::GetModuleHandleW(nullptr))
{
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    m_TicksPerSecond = static_cast<uint64_t>(frequency.QuadPart);
}

Win32Desktop::~Win32Desktop()
{
    // Only windows this layer created are destroyed; IsWindow skips those already destroyed
    // elsewhere.
    for (HWND window : m_Windows) {
        if (::IsWindow(window))
            ::DestroyWindow(window);
    }
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) { }
}

LRESULT CALLBACK Win32Desktop::WindowProcedureThunk(HWND window, UINT id, WPARAM wParam, LPARAM lParam)
{
    // Messages before WM_NCCREATE find both slots zero and go to DefWindowProcW. WM_NCCREATE
    // itself reaches the procedure, since the slots are filled first.
    if (id == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A window created with no binding keeps zero slots and only ever gets the default
        // handling.
        if (const auto* binding = static_cast<const WindowBinding*>(create->lpCreateParams)) {
            ::SetWindowLongPtrW(window, LayerSlot, reinterpret_cast<LONG_PTR>(binding->Layer));
            ::SetWindowLongPtrW(window, ProcedureSlot, reinterpret_cast<LONG_PTR>(binding->Procedure));
        }
    }
    auto* layer = reinterpret_cast<Desktop*>(::GetWindowLongPtrW(window, LayerSlot));
    auto procedure = reinterpret_cast<WindowProcedure>(::GetWindowLongPtrW(window, ProcedureSlot));
    if (!layer || !procedure)
        return ::DefWindowProcW(window, id, wParam, lParam);
    // The procedure's 64-bit result is narrowed to LRESULT, which loses the high half on a 32-bit
    // build.
    return static_cast<LRESULT>(procedure(*layer, ToMessage(window, id, wParam, lParam)));
}

bool Win32Desktop::RegisterWindowClass(const std::string& className, WindowProcedure procedure)
{
    const std::wstring name = WideFromUtf8(className);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = WindowProcedureThunk;
    windowClass.cbWndExtra = WindowExtraBytes;
    windowClass.hInstance = m_Instance;
    windowClass.lpszClassName = name.c_str();
    // The class may be registered already (by this layer or another): windows take their procedure from
    // the layer that makes them, so the system's class serves every layer alike.
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // Registering a name again replaces the procedure for windows made afterwards; existing
    // windows keep the one stored in their slots.
    m_Classes[className] = procedure;
    return true;
}

WindowHandle Win32Desktop::CreateMainWindow(const WindowCreateParams& params)
{
    // Only classes registered through this layer can be created; an unknown name gives null.
    const auto windowClass = m_Classes.find(params.ClassName);
    if (windowClass == m_Classes.end())
        return nullptr;
    WindowBinding binding{this, windowClass->second};
    const DWORD style = params.Popup ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    // AdjustWindowRect grows the client size into the outer size for this style with no menu, so
    // the client area comes out at exactly the requested width and height.
    RECT area{0, 0, params.ClientWidth, params.ClientHeight};
    ::AdjustWindowRect(&area, style, FALSE);
    const std::wstring className = WideFromUtf8(params.ClassName);
    const std::wstring title = WideFromUtf8(params.Title);
    HWND window =
        ::CreateWindowExW(0, className.c_str(), title.c_str(), style, params.X, params.Y, area.right - area.left,
                          area.bottom - area.top, nullptr, nullptr, m_Instance, &binding);
    if (!window)
        return nullptr;
    // Recorded so the destructor can destroy it.
    m_Windows.push_back(window);
    ::DragAcceptFiles(window, TRUE);
    ::RegisterTouchWindow(window, 0);
    return window;
}

void Win32Desktop::ShowWindow(WindowHandle window, int showCommand)
{
    ::ShowWindow(static_cast<HWND>(window), showCommand);
}

void Win32Desktop::RemoveSizingFrame(WindowHandle window)
{
    ::SetWindowLongPtrW(static_cast<HWND>(window), GWL_STYLE, WS_OVERLAPPEDWINDOW & ~WS_THICKFRAME);
}

void Win32Desktop::SetWindowTitle(WindowHandle window, std::string_view title)
{
    ::SetWindowTextW(static_cast<HWND>(window), WideFromUtf8(title).c_str());
}

void Win32Desktop::SetWindowUserData(WindowHandle window, void* data)
{
    ::SetWindowLongPtrW(static_cast<HWND>(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* Win32Desktop::GetWindowUserData(WindowHandle window)
{
    return reinterpret_cast<void*>(::GetWindowLongPtrW(static_cast<HWND>(window), GWLP_USERDATA));
}

void Win32Desktop::SetWindowIcons(WindowHandle window)
{
    // LR_SHARED leaves the handles to the system, so nothing here frees them; both sizes come from
    // the same icon resource.
    constexpr UINT flags = LR_SHARED | LR_LOADTRANSPARENT;
    HANDLE small = ::LoadImageW(m_Instance, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, flags);
    HANDLE big = ::LoadImageW(m_Instance, MAKEINTRESOURCEW(101), IMAGE_ICON, 64, 64, flags);
    ::SendMessageW(static_cast<HWND>(window), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    ::SendMessageW(static_cast<HWND>(window), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

void Win32Desktop::SetArrowCursor()
{
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
}

ScreenSize Win32Desktop::PrimaryScreenSize()
{
    return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

bool Win32Desktop::PeekAndRemoveMessage(Message& message)
{
    // The native MSG is kept whole so TranslateAndDispatch can pass on its time and cursor fields,
    // which Message does not carry.
    if (!::PeekMessageW(&m_LastMessage, nullptr, 0, 0, PM_REMOVE))
        return false;
    message = ToMessage(m_LastMessage.hwnd, m_LastMessage.message, m_LastMessage.wParam, m_LastMessage.lParam);
    return true;
}

void Win32Desktop::TranslateAndDispatch(const Message& message)
{
    MSG native = m_LastMessage;
    // A message that is not the last one peeked, matched by window and id, is rebuilt with zero
    // time and point.
    if (native.hwnd != message.Window || native.message != message.Id) {
        native = MSG{};
        native.hwnd = static_cast<HWND>(message.Window);
        native.message = message.Id;
        native.wParam = static_cast<WPARAM>(message.WParam);
        native.lParam = static_cast<LPARAM>(message.LParam);
    }
    ::TranslateMessage(&native);
    ::DispatchMessageW(&native);
}

int64_t Win32Desktop::DefaultWindowProc(const Message& message)
{
    return static_cast<int64_t>(::DefWindowProcW(static_cast<HWND>(message.Window), message.Id,
                                                 static_cast<WPARAM>(message.WParam),
                                                 static_cast<LPARAM>(message.LParam)));
}

void Win32Desktop::PostQuitMessage(int exitCode)
{
    ::PostQuitMessage(exitCode);
}

void Win32Desktop::SetInputContextEnabled(WindowHandle window, bool enabled)
{
    ::ImmAssociateContextEx(static_cast<HWND>(window), nullptr, enabled ? IACE_DEFAULT : 0);
}

void Win32Desktop::SetImeCandidatePosition(int x, int y)
{
    HWND active = ::GetActiveWindow();
    // Without an input context, as when SetInputContextEnabled has detached it, the call does
    // nothing.
    HIMC context = ::ImmGetContext(active);
    if (!context)
        return;
    CANDIDATEFORM form{};
    form.dwIndex = 0;
    form.dwStyle = CFS_CANDIDATEPOS;
    form.ptCurrentPos = POINT{x, y};
    form.rcArea = RECT{0, 0, 0, 0};
    ::ImmSetCandidateWindow(context, &form);
    ::ImmReleaseContext(active, context);
}

bool Win32Desktop::InitializeCom()
{
    // S_FALSE, when the thread is already in the multithreaded apartment, counts as success and
    // still needs UninitializeCom; an apartment of another kind makes the call fail.
    return SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

void Win32Desktop::UninitializeCom()
{
    ::CoUninitialize();
}

void Win32Desktop::SuppressFaultDialogs()
{
    ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

void Win32Desktop::EnableDpiAwareness()
{
    // Once Shcore loads, the older User32 call is not tried, even when SetProcessDpiAwareness is
    // missing from it.
    if (HMODULE shcore = ::LoadLibraryW(L"Shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        if (auto set = reinterpret_cast<SetAwareness>(
                reinterpret_cast<void*>(::GetProcAddress(shcore, "SetProcessDpiAwareness"))))
            set(2); // per-monitor awareness; the module stays loaded
        return;
    }
    if (HMODULE user32 = ::GetModuleHandleW(L"User32.dll")) {
        using SetAware = BOOL(WINAPI*)();
        auto set = reinterpret_cast<SetAware>(reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDPIAware")));
        if (set)
            set();
    }
}

std::unique_ptr<Console> Win32Desktop::OpenConsole(std::shared_ptr<ShutdownRequest> closing)
{
    return std::make_unique<Win32Console>(std::move(closing));
}

uint64_t Win32Desktop::MonotonicNanoseconds()
{
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return TicksToNanoseconds(static_cast<uint64_t>(counter.QuadPart), m_TicksPerSecond);
}

// For example, with the target 10 ms away and a sleep that returns after 9.5 ms, a second sleep
// covers the last 0.5 ms. A target already passed returns at once.
void Win32Desktop::SleepUntil(uint64_t monotonicNanoseconds)
{
    // Sleeps may end early by the timer's granularity: sleep again for what is left.
    for (uint64_t now = MonotonicNanoseconds(); now < monotonicNanoseconds; now = MonotonicNanoseconds())
        std::this_thread::sleep_for(std::chrono::nanoseconds(monotonicNanoseconds - now));
}

} // namespace desktop

namespace desktop {

void Win32Desktop::SetCurrentThreadName(const std::string& name)
{
    // From the ANSI code page; characters it does not hold fail the naming.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.c_str(), -1, nullptr, 0);
    // The length includes the terminating zero, which the wide string keeps for the call below.
    if (length <= 0)
        return;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.c_str(), -1, wide.data(), length) <= 0)
        return;
    // Looked up: older systems (and wine) may lack it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const auto setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription)
        setDescription(::GetCurrentThread(), wide.c_str());
}

bool Win32Desktop::IsKeyHeld(int virtualKey)
{
    // The high bit marks the key as down, as of the messages this thread has read, not the
    // physical state at this instant.
    return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

void Win32Desktop::StartTimer(WindowHandle window, uintptr_t id, uint32_t periodMs)
{
    ::SetTimer(static_cast<HWND>(window), id, periodMs, nullptr);
}

void Win32Desktop::StopTimer(WindowHandle window, uintptr_t id)
{
    ::KillTimer(static_cast<HWND>(window), id);
}

void Win32Desktop::RaiseMinimumTrackingSize(const Message& message, int width, int height)
{
    // LParam carries the system's MINMAXINFO. The minimum is only raised: a system minimum of 136
    // with 640 asked gives 640, while 100 asked keeps 136.
    auto* info = reinterpret_cast<MINMAXINFO*>(message.LParam);
    if (!info)
        return;
    info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, width);
    info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, height);
}

namespace {
std::string ReadCompositionString(HIMC context, DWORD which)
{
    // The size comes back in bytes, not characters; one extra zero character ends the string for
    // Utf8FromWide.
    const LONG bytes = ::ImmGetCompositionStringW(context, which, nullptr, 0);
    if (bytes <= 0)
        return {};
    std::wstring text(static_cast<size_t>(bytes) / sizeof(wchar_t) + 1, L'\0');
    ::ImmGetCompositionStringW(context, which, text.data(), static_cast<DWORD>(bytes));
    return Utf8FromWide(text.c_str());
}
} // namespace

bool Win32Desktop::ReadImeComposition(const Message& message, std::string& text)
{
    text.clear();
    HWND window = static_cast<HWND>(message.Window);
    const auto flags = static_cast<DWORD>(message.LParam);
    // A finished result takes precedence and is the only case that returns true; a composition in
    // progress fills `text` but returns false, and neither leaves it empty.
    if (flags & GCS_RESULTSTR) {
        HIMC context = ::ImmGetContext(window);
        text = ReadCompositionString(context, GCS_RESULTSTR);
        ::ImmReleaseContext(window, context);
        return true;
    }
    if (flags & GCS_COMPSTR) {
        HIMC context = ::ImmGetContext(window);
        text = ReadCompositionString(context, GCS_COMPSTR);
        ::ImmReleaseContext(window, context);
    }
    // The attributes are read and dropped: the plug-in gets the text only.
    HIMC context = ::ImmGetContext(window);
    // The result path returns before this, so attributes are read only for compositions in
    // progress or messages with neither flag.
    const LONG attributeBytes = ::ImmGetCompositionStringW(context, GCS_COMPATTR, nullptr, 0);
    if (attributeBytes > 0) {
        std::string attributes(static_cast<size_t>(attributeBytes), '\0');
        ::ImmGetCompositionStringW(context, GCS_COMPATTR, attributes.data(), static_cast<DWORD>(attributeBytes));
    }
    ::ImmReleaseContext(window, context);
    return false;
}

} // namespace desktop
