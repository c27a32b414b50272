// The desktop layer's game controllers and dropped files on SDL.
#include "desktop/linux/SdlDesktop.h"

#include <SDL.h>

#include <algorithm>

namespace desktop {

namespace {

// Pairs an SDL controller button with its bit in a reading's Buttons mask.
struct ButtonBit {
    SDL_GameControllerButton Button;
    uint16_t Bit;
};

// ReadGamepad walks this table and ORs in the bit of each pressed button; buttons not listed here
// are never reported.
constexpr ButtonBit ButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_A, GamepadReading::A},
    {SDL_CONTROLLER_BUTTON_B, GamepadReading::B},
    {SDL_CONTROLLER_BUTTON_X, GamepadReading::X},
    {SDL_CONTROLLER_BUTTON_Y, GamepadReading::Y},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GamepadReading::LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GamepadReading::RightShoulder},
    {SDL_CONTROLLER_BUTTON_BACK, GamepadReading::Back},
    {SDL_CONTROLLER_BUTTON_START, GamepadReading::Start},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, GamepadReading::LeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GamepadReading::RightThumb},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, GamepadReading::DpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamepadReading::DpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamepadReading::DpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamepadReading::DpadRight},
};

// Compares every field except PacketNumber and TriggerRange. The result decides whether a new
// reading gets the next packet number.
bool SameState(const GamepadReading& a, const GamepadReading& b)
{
    return a.Buttons == b.Buttons && a.LeftTrigger == b.LeftTrigger && a.RightTrigger == b.RightTrigger &&
           a.LeftThumbX == b.LeftThumbX && a.LeftThumbY == b.LeftThumbY && a.RightThumbX == b.RightThumbX &&
           a.RightThumbY == b.RightThumbY;
}

} // namespace

// Scans SDL's device indices for the first game controller whose instance id no occupied pad slot
// holds, and opens it. Returns null when every controller is taken or none is attached.
SDL_GameController* SdlDesktop::OpenUnusedController()
{
    const int count = SDL_NumJoysticks();
    for (int device = 0; device < count; ++device) {
        if (!SDL_IsGameController(device))
            continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        // Only slots that hold a controller count, since an empty slot's InstanceId is -1.
        const bool used = std::any_of(std::begin(m_Pads), std::end(m_Pads),
                                      [id](const Pad& pad) { return pad.Controller && pad.InstanceId == id; });
        if (!used)
            return SDL_GameControllerOpen(device);
    }
    return nullptr;
}

// Returns false before the pads are ready and for an index of four or more. A controller that was
// unplugged is closed and its slot reset, which also drops its last reading. An empty slot then
// tries to claim an unused controller on each read.
bool SdlDesktop::ReadGamepad(uint32_t index, GamepadReading& reading)
{
    if (!m_PadsReady || index >= std::size(m_Pads))
        return false;
    Pad& pad = m_Pads[index];
    if (pad.Controller && !SDL_GameControllerGetAttached(pad.Controller)) {
        SDL_GameControllerClose(pad.Controller);
        pad = Pad{};
    }
    if (!pad.Controller) {
        pad.Controller = OpenUnusedController();
        if (!pad.Controller)
            return false;
        pad.InstanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad.Controller));
    }
    // Refreshes the state of the open controllers before their buttons and axes are read.
    SDL_GameControllerUpdate();
    SDL_GameController* controller = pad.Controller;
    GamepadReading now;
    for (const ButtonBit& button : ButtonBits) {
        if (SDL_GameControllerGetButton(controller, button.Button))
            now.Buttons |= button.Bit;
    }
    // Tells the caller that triggers run from 0 up to SDL's axis maximum.
    now.TriggerRange = SDL_JOYSTICK_AXIS_MAX;
    now.LeftTrigger = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    now.RightTrigger = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    now.LeftThumbX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    now.RightThumbX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    // SDL's y points down already; a reading's points up, as XInput's.
    now.LeftThumbY = -SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
    now.RightThumbY = -SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY);
    // Two identical reads keep the same packet number, say 5; any change in a button, trigger or
    // stick makes it 6.
    now.PacketNumber = SameState(now, pad.Last) ? pad.Last.PacketNumber : pad.Last.PacketNumber + 1;
    pad.Last = now;
    reading = now;
    return true;
}

// Files from SDL_DROPBEGIN onward are gathered in m_DropFiles. At SDL_DROPCOMPLETE they move into
// m_Drops under a fresh number, and a DropFiles message carrying that number as its WParam is
// posted. A drop onto an unknown or destroyed window is discarded.
void SdlDesktop::TranslateDrop(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_DROPBEGIN:
        m_DropFiles.clear();
        break;
    case SDL_DROPFILE:
        if (event.drop.file)
            m_DropFiles.emplace_back(event.drop.file);
        break;
    case SDL_DROPCOMPLETE: {
        Window* window = FindNative(event.drop.windowID);
        if (window && window->Native) {
            // Drops nobody finished (the player refuses several files) do not pile up.
            if (m_Drops.size() > 64)
                m_Drops.clear();
            const uint64_t drop = m_NextDrop++;
            m_Drops[drop] = std::move(m_DropFiles);
            m_Posted.push_back({window, MessageId::DropFiles, drop, 0});
        }
        // Leaves the moved-from list empty, and throws away the files of a drop that found no live
        // window.
        m_DropFiles.clear();
        break;
    }
    default:
        break; // dropped text is not a file
    }
    // The file string of these two event types is freed here, after any copy has been made.
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT)
        SDL_free(event.drop.file);
}

// Returns a copy, so the same drop can be read more than once until FinishDrop. An unknown or
// finished number gives an empty list.
std::vector<std::string> SdlDesktop::ReadDroppedFiles(const Message& message)
{
    const auto found = m_Drops.find(message.WParam);
    return found == m_Drops.end() ? std::vector<std::string>{} : found->second;
}

void SdlDesktop::FinishDrop(const Message& message)
{
    // Erasing an unknown number does nothing.
    m_Drops.erase(message.WParam);
}

} // namespace desktop
