/*
 * Bridges a view's cursor and clipboard requests to the host and its desktop, converting between
 * the engine's UTF-8 text and the desktop's UTF-16 units. Each call does nothing when the host is
 * missing, or, for the clipboard, when its desktop is.
 */
#include "engine/WindowsViewListener.h"

#include "desktop/Utf16Text.h"
#include "engine/VelmorApplication.h"

#include <string>
#include <string_view>

void WindowsViewListener::OnCursorChanged(int32_t cursor, const char* url)
{
    if (Host())
        Host()->ChangeCursor(cursor, url);
}

void WindowsViewListener::SetClipboardText(const char* text, uint32_t length)
{
    if (!Host() || !Host()->GetDesktop())
        return;
    std::u16string units;
    // A text that does not convert puts an empty string on the clipboard.
    if (text)
        desktop::Utf16FromUtf8(std::string_view(text, length), units);
    // The desktop gets a NUL-terminated buffer, so even an empty text carries one unit.
    units.push_back(u'\0');
    Host()->GetDesktop()->SetClipboardText(Host()->Window(), units);
}

void WindowsViewListener::GetClipboardText(velmor::IClipboardTextReceiver* receiver)
{
    if (!receiver || !Host() || !Host()->GetDesktop())
        return;
    std::u16string units;
    if (!Host()->GetDesktop()->GetClipboardText(Host()->Window(), units))
        return;
    // Units after the first NUL are dropped; when there is none, npos keeps the whole string.
    const size_t end = units.find(u'\0');
    std::string text = desktop::Utf8FromUtf16(std::u16string_view(units).substr(0, end));
    // The length given to the receiver counts this trailing NUL: "ab" gives 3.
    text.push_back('\0');
    receiver->OnClipboardText(text.data(), static_cast<uint32_t>(text.size()));
}
