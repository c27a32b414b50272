// Cursors and the clipboard of the SDL desktop layer.
#include "desktop/Utf16Text.h"
#include "desktop/linux/SdlDesktop.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>

#include <SDL.h>

#include <array>

namespace desktop {

// Each call creates a new SDL cursor and keeps it in m_Cursors, where the destructor frees it, so
// repeated loads of one kind pile up.
CursorHandle SdlDesktop::LoadSystemCursor(SystemCursor kind)
{
    if (!m_VideoReady)
        return nullptr;
    // SDL has no help cursor: the arrow stands for it.
    constexpr std::array<SDL_SystemCursor, 6> Cursors = {SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_WAIT,
                                                         SDL_SYSTEM_CURSOR_IBEAM,     SDL_SYSTEM_CURSOR_CROSSHAIR,
                                                         SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_ARROW};
    // The enum's order matches the table's, so the value indexes it directly; a value outside the
    // table gives null.
    const auto index = static_cast<size_t>(kind);
    if (index >= Cursors.size())
        return nullptr;
    SDL_Cursor* cursor = SDL_CreateSystemCursor(Cursors[index]);
    if (cursor)
        m_Cursors.push_back(cursor);
    return cursor;
}

// Sizes above UINT32_MAX are refused before the cast, because the decoder takes a 32-bit length.
// The cursor's hotspot is the image's top-left corner.
CursorHandle SdlDesktop::CreateCursorFromImage(const uint8_t* bytes, size_t size)
{
    if (!m_VideoReady || !bytes || size == 0 || size > UINT32_MAX)
        return nullptr;
    mirzel::ImageInfo info;
    uint32_t firstFrame = 0;
    uint32_t decoded = 0;
    mirzel::FrameResult frame;
    mirzel::Library::DecodeImageMemory(bytes, static_cast<uint32_t>(size), 0, 1, false, info, firstFrame, decoded,
                                       &frame, mirzel::PixelFormat::RGBA8);
    if (decoded == 0 || !frame.Pixels)
        return nullptr;
    SDL_Cursor* cursor = nullptr;
    if (info.Width > 0 && info.Height > 0 && info.Format == mirzel::PixelFormat::RGBA8) {
        // The surface only wraps the decoded RGBA8 pixels with a row pitch of Width × 4 (a
        // 32-pixel row is 128 bytes), and it is freed as soon as the cursor exists.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(frame.Pixels, info.Width,
                                                                  static_cast<int>(info.Height), 32, info.Width * 4,
                                                                  SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            cursor = SDL_CreateColorCursor(surface, 0, 0);
            SDL_FreeSurface(surface);
        }
    }
    // The decoded pixels are freed on every path past a successful decode, whether or not a cursor
    // came of them.
    mirzel::Library::FreeDecodedImage(frame.Pixels);
    if (cursor)
        m_Cursors.push_back(cursor);
    return cursor;
}

void SdlDesktop::SetCursor(CursorHandle cursor)
{
    if (!m_VideoReady)
        return;
    // Null hides the pointer but leaves the current cursor set; the next non-null cursor shows the
    // pointer again.
    if (!cursor) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
    SDL_ShowCursor(SDL_ENABLE);
}

bool SdlDesktop::IsPointerInsideClient(WindowHandle window)
{
    Window* record = Find(window);
    if (!m_VideoReady || !record || !record->Native)
        return false;
    // The window that has the pointer; SDL tracks only one.
    if (SDL_GetMouseFocus() != record->Native)
        return false;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(record->Native, &width, &height);
    // The position is relative to the focused window. Left and top edges count as inside, right
    // and bottom do not: in a 640-wide window, x 639 is inside and 640 is not.
    return x >= 0 && y >= 0 && x < width && y < height;
}

bool SdlDesktop::SetClipboardText(WindowHandle, const std::u16string& units)
{
    if (!m_VideoReady)
        return false;
    // Only the units before the first zero are converted; with no zero, npos keeps the whole
    // string.
    const size_t end = units.find(u'\0');
    const std::string text = Utf8FromUtf16(std::u16string_view(units).substr(0, end));
    return SDL_SetClipboardText(text.c_str()) == 0;
}

bool SdlDesktop::GetClipboardText(WindowHandle, std::u16string& units)
{
    if (!m_VideoReady || !SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    // Malformed UTF-8 on the clipboard counts as no text. On success, the terminating zero the
    // interface promises is appended.
    const bool converted = Utf16FromUtf8(text, units);
    SDL_free(text);
    if (!converted)
        return false;
    units.push_back(u'\0');
    return true;
}

} // namespace desktop
