// The desktop layer's input side on SDL: events into window messages, and the
// key states, capture, coordinates and touch points the input code asks for.
#include "desktop/linux/SdlDesktop.h"
#include "desktop/linux/SdlInputEvents.h"

#include <SDL.h>

namespace desktop {

namespace {
namespace Key = VirtualKey;

// Right Alt is AltGr's key where X makes it the level-3 shift (KMOD_MODE).
bool Held(SDL_Keymod modifiers, int virtualKey)
{
    // The generic keys test both sides' bits, and each side-specific key tests one side. Alt and
    // right Alt also accept KMOD_MODE, so AltGr reads as a held Alt. Only modifier keys are known
    // here: any other key reads as not held.
    switch (virtualKey) {
    case Key::Shift:
        return (modifiers & KMOD_SHIFT) != 0;
    case Key::LeftShift:
        return (modifiers & KMOD_LSHIFT) != 0;
    case Key::RightShift:
        return (modifiers & KMOD_RSHIFT) != 0;
    case Key::Control:
        return (modifiers & KMOD_CTRL) != 0;
    case Key::LeftControl:
        return (modifiers & KMOD_LCTRL) != 0;
    case Key::RightControl:
        return (modifiers & KMOD_RCTRL) != 0;
    case Key::Menu:
        return (modifiers & (KMOD_ALT | KMOD_MODE)) != 0;
    case Key::LeftMenu:
        return (modifiers & KMOD_LALT) != 0;
    case Key::RightMenu:
        return (modifiers & (KMOD_RALT | KMOD_MODE)) != 0;
    default:
        return false;
    }
}
} // namespace

// Only modifier state is consulted, so letters and other keys are never reported as held.
bool SdlDesktop::IsKeyHeld(int virtualKey)
{
    return Held(SDL_GetModState(), virtualKey);
}

// Only Num Lock and Caps Lock have a toggle state here; every other key reads as off.
bool SdlDesktop::IsKeyToggled(int virtualKey)
{
    const SDL_Keymod modifiers = SDL_GetModState();
    if (virtualKey == Key::NumLock)
        return (modifiers & KMOD_NUM) != 0;
    if (virtualKey == Key::Capital)
        return (modifiers & KMOD_CAPS) != 0;
    return false;
}

// The window argument is ignored, and nothing happens when SDL's video did not start.
void SdlDesktop::CaptureMouse(WindowHandle)
{
    if (m_VideoReady)
        SDL_CaptureMouse(SDL_TRUE);
}

void SdlDesktop::ReleaseMouseCapture()
{
    if (m_VideoReady)
        SDL_CaptureMouse(SDL_FALSE);
}

// The window's position is subtracted from the screen point: (500, 300) in a window at (100, 50)
// becomes (400, 250). Returns false, leaving x and y unchanged, when the handle has no live
// window.
bool SdlDesktop::ScreenToClient(WindowHandle window, int& x, int& y)
{
    SDL_Window* native = NativeWindow(window);
    if (!native)
        return false;
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(native, &left, &top);
    x -= left;
    y -= top;
    return true;
}

// Exactly inputs.size() entries are filled: spare slots get an empty TouchInput and fingers beyond
// the vector's size are left out. The batch is erased, so a second read of the same message
// returns false.
bool SdlDesktop::ReadTouchInputs(const Message& message, std::vector<TouchInput>& inputs)
{
    const auto found = m_TouchBatches.find(message.LParam);
    if (found == m_TouchBatches.end())
        return false;
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = i < found->second.size() ? found->second[i] : TouchInput{};
    m_TouchBatches.erase(found);
    return true;
}

bool SdlDesktop::LayoutHasAltGrKey(void*)
{
    // SDL names X's level-3 shift "mode".
    return m_VideoReady && SDL_GetKeyFromScancode(SDL_SCANCODE_RALT) == SDLK_MODE;
}

// A keymap change is counted before the window lookup, so CurrentKeyboardLayout moves to the other
// token even when there is no window. Events go to the first window that is still alive, and are
// dropped when there is none. The window's position and size are passed along for wheel and finger
// coordinates.
void SdlDesktop::TranslateInput(const SDL_Event& event)
{
    if (event.type == SDL_KEYMAPCHANGED)
        ++m_KeymapChanges;
    Window* target = nullptr;
    for (const std::unique_ptr<Window>& window : m_Windows) {
        if (window->Native) {
            target = window.get();
            break;
        }
    }
    if (!target)
        return;
    sdl::InputWindow window;
    window.Window = target;
    SDL_GetWindowPosition(target->Native, &window.ScreenX, &window.ScreenY);
    SDL_GetWindowSize(target->Native, &window.ClientWidth, &window.ClientHeight);
    std::vector<Message> messages;
    sdl::TranslateInputEvent(event, window, messages, m_Fingers);
    m_Posted.insert(m_Posted.end(), messages.begin(), messages.end());
    // Remembers which window the gathered fingers belong to, for PostFingers.
    if (!m_Fingers.empty())
        m_FingerWindow = target;
}

// Turns the fingers gathered in one poll into a single Touch message. Its WParam is the finger
// count, cut to 16 bits, and its LParam is the batch number that ReadTouchInputs looks up. Three
// fingers in batch 7 give WParam 3 and LParam 7.
void SdlDesktop::PostFingers()
{
    if (m_Fingers.empty())
        return;
    // Batches that nobody read (the window was gone) do not pile up.
    if (m_TouchBatches.size() > 64)
        m_TouchBatches.clear();
    const int64_t batch = m_NextTouchBatch++;
    const auto count = static_cast<uint64_t>(m_Fingers.size() & 0xFFFF);
    m_TouchBatches[batch] = std::move(m_Fingers);
    // Leaves the moved-from list empty, ready for the next poll.
    m_Fingers.clear();
    m_Posted.push_back({m_FingerWindow, MessageId::Touch, count, batch});
}

} // namespace desktop
