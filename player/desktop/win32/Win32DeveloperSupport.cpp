// What the developer keys and dropped files ask of Windows.
#include "desktop/win32/Win32Desktop.h"
#include "platform/win32/WindowsLean.h"

#include <shellapi.h>

#include <algorithm>
#include <array>

namespace desktop {

// Asks Windows for one WM_MOUSELEAVE to the window when the cursor next leaves it. The request
// lapses once that message is sent, so it has to be made again after the cursor comes back in.
void Win32Desktop::TrackMouseLeave(WindowHandle window)
{
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = static_cast<HWND>(window);
    ::TrackMouseEvent(&track);
}

// Moves and resizes the window to the RECT whose address the message's LParam carries, keeping its
// z-order and activation. A null LParam leaves the window as it is. Width and height are corner
// differences, e.g. left 100 and right 900 give a width of 800.
void Win32Desktop::ApplySuggestedRectangle(const Message& message)
{
    const auto* rectangle = reinterpret_cast<const RECT*>(message.LParam);
    if (!rectangle)
        return;
    ::SetWindowPos(static_cast<HWND>(message.Window), nullptr, rectangle->left, rectangle->top,
                   rectangle->right - rectangle->left, rectangle->bottom - rectangle->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// Both strings are converted from UTF-8 so the wide API can show non-ASCII text. The call blocks
// until the box is closed.
void Win32Desktop::ShowMessageBox(WindowHandle window, const std::string& text, const std::string& caption)
{
    ::MessageBoxW(static_cast<HWND>(window), WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), MB_OK);
}

// The shell opens the URL with whatever handler is registered for it and asks for a maximized
// window. Nothing about the result is reported back.
void Win32Desktop::OpenInDefaultBrowser(const std::string& url)
{
    ::ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

// Tries each registry path under HKEY_LOCAL_MACHINE, first in the 32-bit view and then in the
// 64-bit view. It returns the first non-empty default value it finds, or an empty string when none
// is found.
std::string Win32Desktop::FindInspectorBrowser()
{
    const std::array<const char*, 2> keys = {
        "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Google Chrome\\InstallLocation"};
    const std::array<REGSAM, 2> views = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    for (const char* path : keys) {
        for (REGSAM view : views) {
            HKEY key = nullptr;
            if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
                continue;
            DWORD size = 0;
            std::string value;
            // The first query passes no buffer and only learns the size in bytes; the second query
            // fills the buffer. A failed second read clears the value, so this view is skipped.
            if (::RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
                value.resize(size);
                if (::RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()),
                                       &size) != ERROR_SUCCESS)
                    value.clear();
                // The second query may report fewer bytes than the first, so the value is cut to
                // that size. Trailing NULs stored with registry strings are then dropped, leaving
                // just the text for callers to use.
                value.resize(std::min<size_t>(value.size(), size));
                while (!value.empty() && value.back() == '\0')
                    value.pop_back();
            }
            ::RegCloseKey(key);
            if (!value.empty())
                return value;
        }
    }
    return {};
}

// Program and argument are each wrapped in double quotes so that paths with spaces stay one
// argument. On success both returned handles are closed at once, so the caller keeps no hold on
// the child, and errorCode is 0. On failure errorCode holds GetLastError.
bool Win32Desktop::StartDetachedProcess(const std::string& program, const std::string& argument,
                                        unsigned long& errorCode)
{
    std::string commandLine = "\"" + program + "\" \"" + argument + "\"";
    SECURITY_ATTRIBUTES processAttributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    SECURITY_ATTRIBUTES threadAttributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // DETACHED_PROCESS starts the child without a console, and handle inheritance is off.
    if (!::CreateProcessA(nullptr, commandLine.data(), &processAttributes, &threadAttributes, FALSE,
                          NORMAL_PRIORITY_CLASS | DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
        errorCode = ::GetLastError();
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    errorCode = 0;
    return true;
}

std::vector<std::string> Win32Desktop::ReadDroppedFiles(const Message& message)
{
    auto drop = reinterpret_cast<HDROP>(message.WParam);
    std::vector<std::string> files;
    // Index 0xFFFFFFFF asks for the number of dropped files instead of a name.
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    // One name is read: only single drops are opened.
    files.resize(count);
    if (count > 0) {
        // With a null buffer the call returns the name's length in characters, not counting the
        // terminator. One more character is allocated for the NUL, which the resize below trims
        // away.
        const UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        ::DragQueryFileW(drop, 0, name.data(), length + 1);
        name.resize(length);
        // Backslashes become forward slashes before the name is converted to UTF-8.
        std::replace(name.begin(), name.end(), L'\\', L'/');
        files[0] = Utf8FromWide(name.c_str());
    }
    return files;
}

// Frees the drop's memory. Call it only after ReadDroppedFiles, because the handle is invalid
// afterwards.
void Win32Desktop::FinishDrop(const Message& message)
{
    ::DragFinish(reinterpret_cast<HDROP>(message.WParam));
}

} // namespace desktop
