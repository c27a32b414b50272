/*
 * Turns desktop key and character messages into the engine's key records. IsKeyMessage picks out
 * the message ids that TranslateKeyMessage handles. TranslateKeyMessage fills one record from the
 * message itself, the desktop's live modifier and lock state, and the layout tracker. The caller
 * keeps rememberedLocation between calls, so a key-up starts from the location that the previous
 * translated message ended with. The tracker is only read here, and its answers reflect only the
 * layout it last probed.
 */
#include "input/InputTranslation.h"

namespace input {

namespace {
namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;
using velmor::KeyEventData;

// The keypad copies: some keys only exist there; Enter is the keypad's when
// extended; navigation keys are the keypad's when not extended.
bool IsKeypadKey(int key, bool extended)
{
    // Keys that exist only on the keypad count as keypad keys whatever the extended bit says.
    if (key == Key::Clear || key == Key::NumLock || (key >= Key::Numpad0 && key <= Key::Add) ||
        (key >= Key::Subtract && key <= Key::Divide))
        return true;
    if (key == Key::Return)
        return extended;
    if ((key >= Key::Prior && key <= Key::Down) || key == Key::Insert || key == Key::Delete)
        return !extended;
    return false;
}
} // namespace

bool IsKeyMessage(uint32_t id)
{
    return id == Id::KeyDown || id == Id::KeyUp || id == Id::Char || id == Id::SysKeyDown || id == Id::SysKeyUp ||
           id == Id::SysChar || id == Id::ImeChar;
}

KeyEventData TranslateKeyMessage(desktop::Desktop& desktop, const desktop::Message& message,
                                 int32_t& rememberedLocation, const IKeyboardLayoutTracker& tracker)
{
    KeyEventData record{};
    record.KeyCode = static_cast<int32_t>(message.WParam);
    switch (message.Id) {
    case Id::KeyDown:
    case Id::SysKeyDown:
        record.Type = KeyEventData::KeyDown;
        break;
    case Id::KeyUp:
    case Id::SysKeyUp:
        record.Type = KeyEventData::KeyUp;
        // A key-up starts from the stored location, and the checks below may still overwrite it.
        // For example, a key-up with no modifier held and no keypad key keeps whatever the last
        // translated message stored.
        record.Location = rememberedLocation;
        break;
    case Id::Char:
    case Id::SysChar:
    case Id::ImeChar:
        record.Type = KeyEventData::Char;
        break;
    default:
        break;
    }
    // The was-down bit marks auto-repeat.
    record.Repeat = (message.LParam & desktop::KeyBits::WasDown) != 0;
    record.NumLockOn = desktop.IsKeyToggled(Key::NumLock);
    record.CapsLockOn = desktop.IsKeyToggled(Key::Capital);

    // Each check below overwrites Location, so the last one that applies wins: Shift, then AltGr
    // or Ctrl, then Alt, then keypad. For example, right Shift with left Ctrl held gives LeftSide.
    if (desktop.IsKeyHeld(Key::Shift)) {
        record.Shift = true;
        record.Location = desktop.IsKeyHeld(Key::LeftShift) ? KeyEventData::LeftSide : KeyEventData::RightSide;
    }
    // When the layout has AltGr and right Menu is held, only AltGr is set, and the Ctrl and Alt
    // checks are skipped even if those keys are held.
    if (tracker.HasAltGr() && desktop.IsKeyHeld(Key::RightMenu)) {
        record.AltGr = true;
        record.Location = KeyEventData::RightSide;
    } else {
        if (desktop.IsKeyHeld(Key::Control)) {
            record.Ctrl = true;
            record.Location = desktop.IsKeyHeld(Key::LeftControl) ? KeyEventData::LeftSide : KeyEventData::RightSide;
        }
        if (desktop.IsKeyHeld(Key::Menu)) {
            record.Alt = true;
            // Alt always reports LeftSide, whichever Alt key is held.
            record.Location = KeyEventData::LeftSide;
        }
    }
    if (IsKeypadKey(record.KeyCode, (message.LParam & desktop::KeyBits::Extended) != 0))
        record.Location = KeyEventData::Numpad;
    // Stored before the AltGr rewrite below, which changes no location.
    rememberedLocation = record.Location;

    // Ctrl+Alt that the layout turns into a character is AltGr, so the page
    // sees a character and not a shortcut.
    if (record.Ctrl && record.Alt &&
        (record.Type == KeyEventData::Char ||
         (tracker.HasAltGr() && !record.AltGr && tracker.IsAltGrCharacter(record.KeyCode, record)))) {
        // Example: Ctrl+Alt with a key whose pair the tracker holds under Ctrl+Alt ends with only
        // AltGr set. A Char message with both Ctrl and Alt always takes this path.
        record.Ctrl = false;
        record.Alt = false;
        record.AltGr = true;
    }
    return record;
}

} // namespace input
