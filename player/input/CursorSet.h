#pragma once

#include "desktop/Desktop.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace resources {
class ResourceHandler;
}

namespace input {

// The cursors the pages can ask for: the six system cursors, loaded once,
// the custom cursors made from image URLs (cached by exact URL; failures are
// not cached), and the one shown now (the arrow at first).
class CursorSet {
public:
    // Engine cursor numbers with a meaning of their own.
    static constexpr int32_t Hidden = 22;
    static constexpr int32_t Custom = 31;

    void Load(desktop::Desktop& desktop);

    desktop::CursorHandle Current() const { return m_Current; }
    desktop::CursorHandle System(desktop::SystemCursor kind) const { return m_System[static_cast<size_t>(kind)]; }
    // The cursor of an engine cursor number; `custom` stands for number 31.
    desktop::CursorHandle ForNumber(int32_t number, desktop::CursorHandle custom) const;
    void SetCurrent(desktop::CursorHandle cursor) { m_Current = cursor; }

    desktop::CursorHandle Cached(const std::string& url) const;
    void Cache(const std::string& url, desktop::CursorHandle cursor) { m_Cache[url] = cursor; }

private:
    std::array<desktop::CursorHandle, 6> m_System{};
    std::unordered_map<std::string, desktop::CursorHandle> m_Cache;
    desktop::CursorHandle m_Current = nullptr;
};

// Shows the current cursor when the pointer lies inside the window's client
// area; otherwise the pointer keeps what it shows.
void UpdateCursor(desktop::Desktop& desktop, desktop::WindowHandle window, const CursorSet& cursors);

// The custom cursor whose image the URL names through the file resource
// handler; null when it cannot be read or made.
desktop::CursorHandle LoadCursorFromURL(CursorSet& cursors, desktop::Desktop& desktop,
                                        resources::ResourceHandler& handler, const std::string& url);

// The engine asked for cursor `number` (with the image URL of a custom
// cursor): it becomes the current one and is shown. A custom cursor that
// cannot be loaded leaves the current cursor as it was.
void ChangeCursor(CursorSet& cursors, desktop::Desktop& desktop, desktop::WindowHandle window,
                  resources::ResourceHandler* handler, int32_t number, const char* url);

} // namespace input
