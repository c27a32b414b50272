// Cursors and the clipboard of the Win32 desktop layer.
#include "desktop/win32/Win32Desktop.h"
#include "platform/win32/WindowsLean.h"

#include <array>
#include <cstring>

namespace desktop {

CursorHandle Win32Desktop::LoadSystemCursor(SystemCursor kind)
{
    // Indexed by the numeric value of `kind`, so this order decides which enumerator gets which
    // system cursor; values of six and up get null.
    const std::array<LPCWSTR, 6> Cursors = {IDC_ARROW, IDC_WAIT, IDC_IBEAM, IDC_CROSS, IDC_HAND, IDC_HELP};
    const auto index = static_cast<size_t>(kind);
    return index < Cursors.size() ? ::LoadCursorW(nullptr, Cursors[index]) : nullptr;
}

CursorHandle Win32Desktop::CreateCursorFromImage(const uint8_t* bytes, size_t size)
{
    // Sizes above MAXDWORD are refused because the DWORD cast below would cut them short.
    if (!bytes || size == 0 || size > MAXDWORD)
        return nullptr;
    // The resource bytes are only read; the call's type lacks the const.
    return ::CreateIconFromResource(const_cast<PBYTE>(bytes), static_cast<DWORD>(size), FALSE, 0x00030000);
}

void Win32Desktop::SetCursor(CursorHandle cursor)
{
    ::SetCursor(static_cast<HCURSOR>(cursor));
}

// The window argument is unused: the test runs against the active window, so a pointer over any
// other window reports false. Right and bottom are exclusive edges.
bool Win32Desktop::IsPointerInsideClient(WindowHandle)
{
    HWND active = ::GetActiveWindow();
    POINT point{};
    RECT client{};
    if (!active || !::GetCursorPos(&point) || !::ScreenToClient(active, &point) || !::GetClientRect(active, &client))
        return false;
    return point.x >= client.left && point.y >= client.top && point.x < client.right && point.y < client.bottom;
}

bool Win32Desktop::SetClipboardText(WindowHandle, const std::u16string& units)
{
    if (!::OpenClipboard(::GetActiveWindow()))
        return false;
    // Another window may own the clipboard: without emptying it first the
    // data would not be taken.
    ::EmptyClipboard();
    bool set = false;
    // Exactly the given units are copied and no terminator is added, so any terminating zero must
    // already be among them.
    const size_t bytes = units.size() * sizeof(char16_t);
    if (HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = ::GlobalLock(block)) {
            std::memcpy(target, units.data(), bytes);
            ::GlobalUnlock(block);
            set = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        }
        // The clipboard owns the block only once it took it.
        if (!set)
            ::GlobalFree(block);
    }
    ::CloseClipboard();
    return set;
}

bool Win32Desktop::GetClipboardText(WindowHandle, std::u16string& units)
{
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(::GetActiveWindow()))
        return false;
    bool read = false;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const char16_t*>(::GlobalLock(data))) {
            const size_t capacity = ::GlobalSize(data) / sizeof(char16_t);
            size_t length = 0;
            // The scan is bounded by the block's size, so text without a zero is never read past
            // its end.
            while (length < capacity && text[length] != u'\0')
                ++length;
            units.assign(text, length);
            // The result keeps one zero unit at its end, the same form SetClipboardText copies
            // back out unchanged.
            units.push_back(u'\0');
            ::GlobalUnlock(data);
            read = true;
        }
    }
    ::CloseClipboard();
    return read;
}

} // namespace desktop
