/*
 * Maps the engine's cursor numbers onto desktop cursors and shows them. ChangeCursor is the entry
 * point: for a custom number, LoadCursorFromURL first checks the per-URL cache, and only on a miss
 * reads the whole resource and makes a cursor from it. The chosen handle then becomes current, and
 * UpdateCursor applies it while the pointer is over the window's client area. Load must run first
 * so that the system handles exist.
 */
#include "input/CursorSet.h"

#include "resources/ResourceHandler.h"

#include <vector>

namespace input {

void CursorSet::Load(desktop::Desktop& desktop)
{
    // Slot i holds SystemCursor i, so the array's six slots follow that enumeration's order.
    for (size_t i = 0; i < m_System.size(); ++i)
        m_System[i] = desktop.LoadSystemCursor(static_cast<desktop::SystemCursor>(i));
    m_Current = System(desktop::SystemCursor::Arrow);
}

desktop::CursorHandle CursorSet::ForNumber(int32_t number, desktop::CursorHandle custom) const
{
    using desktop::SystemCursor;
    // Numbers not listed fall back to the arrow. For example, 12 gives the hand, and 22 (Hidden)
    // gives a null handle.
    switch (number) {
    case 7:
        return System(SystemCursor::Cross);
    case 11:
    case 12:
    case 24:
        return System(SystemCursor::Hand);
    case 13:
        return System(SystemCursor::Help);
    case Hidden:
        return nullptr;
    case 30:
    case 32:
        return System(SystemCursor::IBeam);
    case Custom:
        return custom;
    case 34:
        return System(SystemCursor::Wait);
    default:
        return System(SystemCursor::Arrow);
    }
}

desktop::CursorHandle CursorSet::Cached(const std::string& url) const
{
    const auto found = m_Cache.find(url);
    return found == m_Cache.end() ? nullptr : found->second;
}

void UpdateCursor(desktop::Desktop& desktop, desktop::WindowHandle window, const CursorSet& cursors)
{
    if (window && desktop.IsPointerInsideClient(window))
        desktop.SetCursor(cursors.Current());
}

desktop::CursorHandle LoadCursorFromURL(CursorSet& cursors, desktop::Desktop& desktop,
                                        resources::ResourceHandler& handler, const std::string& url)
{
    // A cache hit skips the resource read entirely; only cursors that were made successfully are
    // ever stored.
    if (desktop::CursorHandle cached = cursors.Cached(url))
        return cached;
    resources::SyncStreamReader* reader = handler.OpenStreamReader(url.c_str());
    if (!reader)
        return nullptr;
    std::vector<uint8_t> bytes(reader->GetSize());
    // Read is called only when the reported size is non-zero. An empty resource or a short read
    // fails, and the reader is closed before that check in both cases.
    const size_t read = bytes.empty() ? 0 : reader->Read(0, bytes.data(), bytes.size());
    reader->Close();
    if (read == 0 || read != bytes.size())
        return nullptr;
    desktop::CursorHandle cursor = desktop.CreateCursorFromImage(bytes.data(), bytes.size());
    if (cursor)
        cursors.Cache(url, cursor);
    return cursor;
}

void ChangeCursor(CursorSet& cursors, desktop::Desktop& desktop, desktop::WindowHandle window,
                  resources::ResourceHandler* handler, int32_t number, const char* url)
{
    desktop::CursorHandle custom = nullptr;
    if (number == CursorSet::Custom) {
        // A custom cursor needs both a handler and a URL. Without either, or when loading fails,
        // the function returns before touching the current cursor.
        custom = handler && url ? LoadCursorFromURL(cursors, desktop, *handler, url) : nullptr;
        if (!custom)
            return;
    }
    cursors.SetCurrent(cursors.ForNumber(number, custom));
    UpdateCursor(desktop, window, cursors);
}

} // namespace input
