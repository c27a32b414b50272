// Window messages into the engine's input records, over a fake desktop.
#include "input/InputTranslation.h"
#include "input/KeyboardLayoutTracker.h"
#include "support/FakeDesktop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using velmor::KeyEventData;
using velmor::MouseEventData;
using velmor::TouchEventData;
namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;
namespace MouseKey = desktop::MouseKey;

// Packs x and y as 16-bit fields into the low 32 bits of lParam, so negative values wrap:
// Position(-5, 7) puts 65531 in the low half, and the rows expecting X == -5 show that the
// translation sign-extends each half back.
int64_t Position(int x, int y)
{
    return static_cast<int64_t>(static_cast<uint16_t>(x)) | static_cast<int64_t>(static_cast<uint16_t>(y)) << 16;
}

// Puts the signed delta, cut to 16 bits, in bits 16 to 31 above the held-key flags, so
// WheelParam(-120, 0) gives 0xFF88 << 16.
uint64_t WheelParam(int delta, uint64_t flags)
{
    return static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16 | flags;
}

// A German layout: Q gives @ and E gives € with AltGr (Ctrl+Alt), ^ is a dead
// key, Ctrl alone gives control characters.
void UseGermanLayout(FakeDesktop& desktop)
{
    // The handle only needs a unique address that stays valid, and a function-level static gives
    // one such address for the whole run.
    static int layout;
    desktop.KeyboardLayoutHandle = &layout;
    // For each letter, mask 0 gives lower case, masks 1 and 8 upper case, and mask 2 the
    // characters 1 to 26 (for 'C' that is 'C' - 'A' + 1 = 3).
    for (int key = 'A'; key <= 'Z'; ++key) {
        desktop.LayoutCharacters[{key, 0}] = std::u16string(1, static_cast<char16_t>(key - 'A' + 'a'));
        desktop.LayoutCharacters[{key, 1}] = std::u16string(1, static_cast<char16_t>(key));
        desktop.LayoutCharacters[{key, 2}] = std::u16string(1, static_cast<char16_t>(key - 'A' + 1));
        desktop.LayoutCharacters[{key, 8}] = std::u16string(1, static_cast<char16_t>(key));
    }
    // Only Q and E get mask-6 entries, and that is what makes them the layout's AltGr pairs in the
    // tracker tests below.
    desktop.LayoutCharacters[{'Q', 6}] = u"@";
    desktop.LayoutCharacters[{'E', 6}] = u"\u20AC";
    desktop.LayoutDeadKeys[{0xDC, 0}] = true;
}

// Every message from To() is addressed to the address of m_Window, and each test sets up the fake
// desktop before translating.
class InputTranslationTest : public ::testing::Test {
protected:
    desktop::Message To(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0)
    {
        return {&m_Window, id, wParam, lParam};
    }

    int m_Window = 0;
    FakeDesktop m_Desktop;
};

struct WheelCase {
    const char* Name;
    uint32_t Message;
    int Delta;
    uint64_t Flags;
    float WheelX;
    float WheelY;
};

TEST_F(InputTranslationTest, WheelNotchesScrollFortyPixelsUpToSixThenASixthOfFortyEach)
{
    // Deltas below one notch scale linearly (1 gives 40/120 and 60 gives 20), one to six notches
    // all give 40, and twelve notches give 80, that is 40 plus six more notches at 40/6 each; a
    // positive delta gives a negative amount on either wheel.
    const WheelCase cases[] = {
        {"no delta", Id::MouseWheel, 0, 0, 0.0f, 0.0f},
        {"half a notch counts as one", Id::MouseWheel, 60, 0, 0.0f, -20.0f},
        {"a tiny delta", Id::MouseWheel, 1, 0, 0.0f, -40.0f / 120.0f},
        {"one notch up", Id::MouseWheel, 120, 0, 0.0f, -40.0f},
        {"three notches down", Id::MouseWheel, -360, 0, 0.0f, 40.0f},
        {"six notches", Id::MouseWheel, 720, 0, 0.0f, -40.0f},
        {"twelve notches up", Id::MouseWheel, 1440, 0, 0.0f, -80.0f},
        {"twelve notches down", Id::MouseWheel, -1440, 0, 0.0f, 80.0f},
        {"Shift turns it sideways", Id::MouseWheel, 120, MouseKey::Shift, -40.0f, 0.0f},
        {"the horizontal wheel", Id::MouseHorizontalWheel, -120, 0, 40.0f, 0.0f},
    };
    // Wheel positions come in screen coordinates, so with the client origin at (100, 50) the point
    // (300, 250) must come out as (200, 200).
    m_Desktop.ClientLeft = 100;
    m_Desktop.ClientTop = 50;
    for (const WheelCase& c : cases) {
        const MouseEventData record =
            input::TranslateMouseMessage(m_Desktop, To(c.Message, WheelParam(c.Delta, c.Flags), Position(300, 250)));
        EXPECT_EQ(record.Type, MouseEventData::Wheel) << c.Name;
        EXPECT_FLOAT_EQ(record.WheelX, c.WheelX) << c.Name;
        EXPECT_FLOAT_EQ(record.WheelY, c.WheelY) << c.Name;
        EXPECT_EQ(record.X, 200) << c.Name; // screen to client
        EXPECT_EQ(record.Y, 200) << c.Name;
        EXPECT_EQ(record.Shift, (c.Flags & MouseKey::Shift) != 0) << c.Name;
    }
    // When the conversion fails, the position is not taken from the message but zeroed.
    m_Desktop.FailScreenToClient = true;
    const MouseEventData unmapped =
        input::TranslateMouseMessage(m_Desktop, To(Id::MouseWheel, WheelParam(120, 0), Position(300, 250)));
    EXPECT_EQ(unmapped.X, 0);
    EXPECT_EQ(unmapped.Y, 0);
}

TEST_F(InputTranslationTest, ButtonsCaptureOnDownReleaseOnUpAndCarryHeldFlagsAndLocks)
{
    struct Case {
        uint32_t Message;
        uint64_t WParam;
        int32_t Type;
        int32_t Button;
        int Capture; // +1 capture, -1 release, 0 none
    };
    // Each row pairs a message with the record type, the button and the capture call it should
    // give. Move and Leave name no button and report Left. The extra buttons take their number
    // from the high word of wParam: 1 gives Extra1 and 2 gives Extra2.
    const Case cases[] = {
        {Id::MouseMove, 0, MouseEventData::Move, MouseEventData::Left, 0},
        {Id::LeftButtonDown, MouseKey::LeftButton, MouseEventData::ButtonDown, MouseEventData::Left, +1},
        {Id::LeftButtonUp, 0, MouseEventData::ButtonUp, MouseEventData::Left, -1},
        {Id::RightButtonDown, MouseKey::RightButton, MouseEventData::ButtonDown, MouseEventData::Right, +1},
        {Id::MiddleButtonUp, 0, MouseEventData::ButtonUp, MouseEventData::Middle, -1},
        {Id::ExtraButtonDown, uint64_t{1} << 16 | MouseKey::ExtraButton1, MouseEventData::ButtonDown,
         MouseEventData::Extra1, +1},
        {Id::ExtraButtonUp, uint64_t{2} << 16, MouseEventData::ButtonUp, MouseEventData::Extra2, -1},
        {Id::MouseLeave, 0, MouseEventData::Leave, MouseEventData::Left, 0},
    };
    // Alt and Num Lock come from the desktop's key state, not from wParam, so every row must show
    // Alt set and Num Lock on, whatever message it carries.
    m_Desktop.KeysHeld = {Key::Menu};
    m_Desktop.KeysToggled = {Key::NumLock};
    for (const Case& c : cases) {
        // CaptureCalls accumulates across translations, so it is emptied before each row to
        // compare only that message's capture.
        m_Desktop.CaptureCalls.clear();
        const MouseEventData record = input::TranslateMouseMessage(m_Desktop, To(c.Message, c.WParam, Position(-5, 7)));
        EXPECT_EQ(record.Type, c.Type) << std::hex << c.Message;
        EXPECT_EQ(record.Button, c.Button) << std::hex << c.Message;
        EXPECT_EQ(record.X, -5);
        EXPECT_EQ(record.Y, 7);
        EXPECT_TRUE(record.Alt);
        EXPECT_TRUE(record.NumLockOn);
        EXPECT_FALSE(record.CapsLockOn);
        // Held-button flags come from wParam bits, so only the rows that set LeftButton or
        // ExtraButton1 there expect them.
        EXPECT_EQ(record.LeftHeld, (c.WParam & MouseKey::LeftButton) != 0);
        EXPECT_EQ(record.Extra1Held, (c.WParam & MouseKey::ExtraButton1) != 0);
        EXPECT_EQ(m_Desktop.CaptureCalls, c.Capture ? std::vector<int>{c.Capture} : std::vector<int>{});
    }
    // Scroll-bar messages keep position (0, 0) and type move.
    const MouseEventData scroll = input::TranslateMouseMessage(m_Desktop, To(Id::VScroll, 0, Position(9, 9)));
    EXPECT_EQ(scroll.Type, MouseEventData::Move);
    EXPECT_EQ(scroll.X, 0);
}

// SetUp installs the German layout and has the tracker probe it once. Key() sets which keys are
// held, then translates with m_Location passed by reference, so a location stored by one call is
// seen by the next.
class KeyTranslationTest : public InputTranslationTest {
protected:
    void SetUp() override
    {
        UseGermanLayout(m_Desktop);
        m_Tracker.Refresh();
    }

    KeyEventData Key(uint32_t message, int key, std::vector<int> held, int64_t lParam = 0)
    {
        m_Desktop.KeysHeld = std::move(held);
        return input::TranslateKeyMessage(m_Desktop, To(message, static_cast<uint64_t>(key), lParam), m_Location,
                                          m_Tracker);
    }

    // Declared in the derived class, so the base's m_Desktop already exists when the tracker is
    // built from it.
    input::KeyboardLayoutTracker m_Tracker{m_Desktop};
    int32_t m_Location = 0;
};

TEST_F(KeyTranslationTest, TheGermanLayoutIsLearnedWithItsAltGrPairs)
{
    EXPECT_TRUE(m_Tracker.HasAltGr());
    KeyEventData altGr;
    altGr.AltGr = true;
    // True only when the record has AltGr set and the key is one of the two with a mask-6 entry.
    EXPECT_TRUE(m_Tracker.IsAltGrCharacter('Q', altGr));
    EXPECT_TRUE(m_Tracker.IsAltGrCharacter('E', altGr));
    EXPECT_FALSE(m_Tracker.IsAltGrCharacter('X', altGr));
    KeyEventData plain;
    EXPECT_FALSE(m_Tracker.IsAltGrCharacter('Q', plain)); // a pair, but not a Ctrl+Alt one
    // 26 letters in four masks, the two AltGr letters and the dead key; Ctrl
    // alone gives control characters, which are no pairs.
    EXPECT_EQ(m_Tracker.PairCount(), 26u * 3 + 2 + 1);
    // The tracker put the keyboard state back exactly once while probing.
    EXPECT_EQ(m_Desktop.KeyboardStateRestores, 1);

    // The same layout again is not probed again.
    m_Desktop.LayoutCharacters.clear();
    m_Tracker.Refresh();
    EXPECT_EQ(m_Tracker.PairCount(), 26u * 3 + 2 + 1);
}

TEST_F(KeyTranslationTest, ALayoutWithoutCtrlAltCharactersHasNoAltGrAndAFailedStateReadChangesNothing)
{
    // A new handle makes Refresh probe again, and with the state read failing the previous table
    // is kept.
    static int english;
    m_Desktop.KeyboardLayoutHandle = &english;
    m_Desktop.FailKeyboardState = true;
    m_Tracker.Refresh();
    EXPECT_TRUE(m_Tracker.HasAltGr()); // the German table stays

    m_Desktop.FailKeyboardState = false;
    m_Desktop.LayoutCharacters.erase({'Q', 6});
    m_Desktop.LayoutCharacters.erase({'E', 6});
    // The same handle is probed again here, which shows the failed read did not mark it as
    // learned.
    m_Tracker.Refresh();
    EXPECT_FALSE(m_Tracker.HasAltGr());
    // With no AltGr in the layout, Ctrl plus right Alt is reported as both of those modifiers.
    const KeyEventData record = Key(Id::KeyDown, 'Q', {Key::Control, Key::LeftControl, Key::Menu, Key::RightMenu});
    EXPECT_TRUE(record.Ctrl); // right Alt is plain Alt here
    EXPECT_TRUE(record.Alt);
    EXPECT_FALSE(record.AltGr);
}

TEST_F(InputTranslationTest, ALayoutWhoseSystemNamesTheAltGrKeyHasAltGrWithoutPairs)
{
    // A separate desktop whose layout reports an AltGr key but has no characters set, so the probe
    // finds no pairs.
    FakeDesktop desktop;
    desktop.LayoutAltGrKey = true;
    static int layout;
    desktop.KeyboardLayoutHandle = &layout;
    input::KeyboardLayoutTracker tracker(desktop);
    tracker.Refresh();
    EXPECT_TRUE(tracker.HasAltGr());
    EXPECT_EQ(tracker.PairCount(), 0u);
    // Right Alt with no Ctrl held counts as AltGr on this layout, and Alt is cleared.
    desktop.KeysHeld = {Key::Menu, Key::RightMenu};
    int32_t location = 0;
    const KeyEventData record =
        input::TranslateKeyMessage(desktop, {&m_Window, Id::KeyDown, 'Q', 0}, location, tracker);
    EXPECT_TRUE(record.AltGr);
    EXPECT_FALSE(record.Alt);
}

TEST_F(KeyTranslationTest, AltGrAndCtrlAltCharactersBecomeAltGr)
{
    // AltGr arrives as Ctrl plus right Alt; the second set holds left Alt instead.
    const std::vector<int> altGr = {Key::Control, Key::LeftControl, Key::Menu, Key::RightMenu};
    const std::vector<int> leftCtrlAlt = {Key::Control, Key::LeftControl, Key::Menu, Key::LeftMenu};
    struct Case {
        const char* Name;
        uint32_t Message;
        int KeyCode;
        std::vector<int> Held;
        bool Ctrl;
        bool Alt;
        bool AltGr;
        int32_t Location;
    };
    // Q is an AltGr pair, so even left Ctrl+Alt turns it into AltGr with Ctrl and Alt cleared,
    // both for the key and for its character. X is no pair, so left Ctrl+Alt+X keeps both
    // modifiers as a shortcut. The expected location follows the side of the held Ctrl or Alt.
    const Case cases[] = {
        {"AltGr+Q down", Id::KeyDown, 'Q', altGr, false, false, true, KeyEventData::RightSide},
        {"AltGr+Q character", Id::Char, '@', altGr, false, false, true, KeyEventData::RightSide},
        {"left Ctrl+Alt+Q down", Id::KeyDown, 'Q', leftCtrlAlt, false, false, true, KeyEventData::LeftSide},
        {"left Ctrl+Alt+Q character", Id::Char, '@', leftCtrlAlt, false, false, true, KeyEventData::LeftSide},
        {"left Ctrl+Alt+X stays a shortcut", Id::KeyDown, 'X', leftCtrlAlt, true, true, false,
         KeyEventData::LeftSide},
        {"Ctrl+Q", Id::KeyDown, 'Q', {Key::Control, Key::LeftControl}, true, false, false, KeyEventData::LeftSide},
        {"Alt+Q", Id::SysKeyDown, 'Q', {Key::Menu, Key::LeftMenu}, false, true, false, KeyEventData::LeftSide},
    };
    for (const Case& c : cases) {
        const KeyEventData record = Key(c.Message, c.KeyCode, c.Held);
        EXPECT_EQ(record.KeyCode, c.KeyCode) << c.Name;
        EXPECT_EQ(record.Ctrl, c.Ctrl) << c.Name;
        EXPECT_EQ(record.Alt, c.Alt) << c.Name;
        EXPECT_EQ(record.AltGr, c.AltGr) << c.Name;
        EXPECT_EQ(record.Location, c.Location) << c.Name;
        // Only KeyDown and Char messages appear here, and SysKeyDown must give KeyDown.
        EXPECT_EQ(record.Type, c.Message == Id::Char ? KeyEventData::Char : KeyEventData::KeyDown) << c.Name;
    }
}

TEST_F(KeyTranslationTest, LocationsOfModifiersKeypadKeysAndTheKeyUpAfterThem)
{
    const int64_t extended = desktop::KeyBits::Extended;
    struct Case {
        const char* Name;
        uint32_t Message;
        int KeyCode;
        std::vector<int> Held;
        int64_t LParam;
        int32_t Location;
    };
    // Rows run in order against one m_Location, and "right Ctrl up" holds nothing, so it depends
    // on the down row before it having stored RightSide. Shift's side comes from the held
    // LeftShift or RightShift, not from the extended bit. Enter is Numpad only when extended. Page
    // Up is Numpad without the extended bit and Standard with it; Down and Delete without it are
    // Numpad, and Insert with it is Standard. Divide, Num Lock, Clear, keypad 5 and a Char
    // carrying keypad 0's code are Numpad.
    const Case cases[] = {
        {"right Ctrl down", Id::KeyDown, Key::Control, {Key::Control, Key::RightControl}, extended,
         KeyEventData::RightSide},
        {"right Ctrl up remembers", Id::KeyUp, Key::Control, {}, extended, KeyEventData::RightSide},
        {"left Shift down", Id::KeyDown, Key::Shift, {Key::Shift, Key::LeftShift}, 0, KeyEventData::LeftSide},
        {"right Shift down", Id::KeyDown, Key::Shift, {Key::Shift, Key::RightShift}, 0, KeyEventData::RightSide},
        {"keypad Enter", Id::KeyDown, Key::Return, {}, extended, KeyEventData::Numpad},
        {"keypad Enter up", Id::KeyUp, Key::Return, {}, extended, KeyEventData::Numpad},
        {"main Enter", Id::KeyDown, Key::Return, {}, 0, KeyEventData::Standard},
        {"main Enter up", Id::KeyUp, Key::Return, {}, 0, KeyEventData::Standard},
        {"keypad Page Up", Id::KeyDown, Key::Prior, {}, 0, KeyEventData::Numpad},
        {"Page Up", Id::KeyDown, Key::Prior, {}, extended, KeyEventData::Standard},
        {"keypad Down", Id::KeyDown, Key::Down, {}, 0, KeyEventData::Numpad},
        {"keypad Delete", Id::KeyDown, Key::Delete, {}, 0, KeyEventData::Numpad},
        {"Insert", Id::KeyDown, Key::Insert, {}, extended, KeyEventData::Standard},
        {"keypad 5", Id::KeyDown, Key::Numpad5, {}, 0, KeyEventData::Numpad},
        {"keypad divide", Id::KeyDown, Key::Divide, {}, extended, KeyEventData::Numpad},
        {"Num Lock", Id::KeyDown, Key::NumLock, {}, extended, KeyEventData::Numpad},
        {"Clear", Id::KeyDown, Key::Clear, {}, 0, KeyEventData::Numpad},
        {"a character with the keypad's number", Id::Char, Key::Numpad0, {}, 0, KeyEventData::Numpad},
        {"a letter", Id::KeyDown, 'A', {}, 0, KeyEventData::Standard},
    };
    for (const Case& c : cases) {
        const KeyEventData record = Key(c.Message, c.KeyCode, c.Held, c.LParam);
        EXPECT_EQ(record.Location, c.Location) << c.Name;
    }
}

TEST_F(KeyTranslationTest, RepeatAndLocksComeFromTheMessageAndTheToggles)
{
    // Caps Lock comes from the toggled keys and Repeat from the WasDown bit in lParam.
    m_Desktop.KeysToggled = {Key::Capital};
    const KeyEventData repeat = Key(Id::KeyDown, 'A', {}, desktop::KeyBits::WasDown);
    EXPECT_TRUE(repeat.Repeat);
    EXPECT_TRUE(repeat.CapsLockOn);
    EXPECT_FALSE(repeat.NumLockOn);
    // SysKeyUp and SysChar map to the same types as KeyUp and Char.
    EXPECT_EQ(Key(Id::SysKeyUp, 'A', {}).Type, KeyEventData::KeyUp);
    EXPECT_EQ(Key(Id::SysChar, 'a', {}).Type, KeyEventData::Char);
    EXPECT_FALSE(Key(Id::KeyDown, 'A', {}).Repeat);
}

TEST_F(InputTranslationTest, TouchPointsAreReadAllOfThemInClientPixels)
{
    using desktop::TouchInput;
    m_Desktop.ClientLeft = 10;
    m_Desktop.ClientTop = 20;
    m_Desktop.KeysHeld = {Key::Shift};
    // Eleven points: point i has x 5099 + 100 i and y 6050 in hundredths of a pixel, and id 40 +
    // i. Point 0 is Down, point 1 is both Up and Move, point 2 has no flag, and the rest are Move.
    for (uint32_t i = 0; i < 11; ++i) {
        const uint32_t flags = i == 0 ? TouchInput::Down : i == 1 ? TouchInput::Up | TouchInput::Move
                               : i == 2 ? 0u
                                        : TouchInput::Move;
        m_Desktop.TouchInputs.push_back({static_cast<int32_t>(5099 + 100 * i), 6050, 40 + i, flags});
    }
    // wParam carries the number of points to read.
    const std::vector<TouchEventData> records = input::TranslateTouchMessage(m_Desktop, To(Id::Touch, 11));
    ASSERT_EQ(records.size(), 11u); // more than ten: all of them, for the host to refuse
    EXPECT_EQ(m_Desktop.TouchHandlesClosed, 1);
    EXPECT_EQ(records[0].X, 40); // 50.99 pixels, truncated, less the client origin
    EXPECT_EQ(records[0].Y, 40);
    EXPECT_EQ(records[0].Phase, TouchEventData::Began);
    // Up wins when Up and Move are both set.
    EXPECT_EQ(records[1].Phase, TouchEventData::Ended);
    EXPECT_EQ(records[2].Phase, TouchEventData::Began); // no flag: left at down
    EXPECT_EQ(records[10].Phase, TouchEventData::Moved);
    EXPECT_EQ(records[10].Id, 50);
    // 5099 + 1000 = 6099 becomes 60 pixels, and 60 less the client left of 10 gives 50.
    EXPECT_EQ(records[10].X, 50);
    EXPECT_TRUE(records[3].Shift);
    EXPECT_FALSE(records[3].Ctrl);

    // When reading fails, the records still number wParam, each left at Began with a zero
    // position.
    m_Desktop.FailTouchRead = true;
    const std::vector<TouchEventData> unread = input::TranslateTouchMessage(m_Desktop, To(Id::Touch, 2));
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[1].Phase, TouchEventData::Began);
    EXPECT_EQ(unread[1].X, 0);
    EXPECT_EQ(m_Desktop.TouchHandlesClosed, 1);
}

TEST_F(InputTranslationTest, TheMouseAsAFingerBeginsMovesAndEndsWithTheButtonsId)
{
    struct Case {
        uint32_t Message;
        uint64_t WParam;
        bool Event;
        int32_t Phase;
        int32_t Id;
    };
    // A move with no button held gives no touch. The id is 0 for Left, 1 for Middle and 2 for
    // Right, and a move with several buttons held takes the lowest id: Left+Right gives 0 and
    // Middle+Right gives 1. Wheel, extra-button and leave messages give no touch.
    const Case cases[] = {
        {Id::MouseMove, 0, false, 0, 0},
        {Id::LeftButtonDown, MouseKey::LeftButton, true, TouchEventData::Began, 0},
        {Id::MouseMove, MouseKey::LeftButton | MouseKey::RightButton, true, TouchEventData::Moved, 0},
        {Id::MouseMove, MouseKey::MiddleButton | MouseKey::RightButton, true, TouchEventData::Moved, 1},
        {Id::MouseMove, MouseKey::RightButton, true, TouchEventData::Moved, 2},
        {Id::LeftButtonUp, 0, true, TouchEventData::Ended, 0},
        {Id::RightButtonDown, MouseKey::RightButton, true, TouchEventData::Began, 2},
        {Id::MiddleButtonUp, 0, true, TouchEventData::Ended, 1},
        {Id::MouseWheel, WheelParam(120, 0), false, 0, 0},
        {Id::ExtraButtonDown, uint64_t{1} << 16, false, 0, 0},
        {Id::MouseLeave, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        TouchEventData touch;
        const bool event = input::TranslateMouseToTouch(m_Desktop, To(c.Message, c.WParam, Position(-3, 300)), touch);
        ASSERT_EQ(event, c.Event) << std::hex << c.Message;
        if (!event)
            continue;
        EXPECT_EQ(touch.Phase, c.Phase) << std::hex << c.Message;
        EXPECT_EQ(touch.Id, c.Id) << std::hex << c.Message;
        EXPECT_EQ(touch.X, -3);
        EXPECT_EQ(touch.Y, 300);
    }
    // Each button down or up that became a touch took or released capture in turn: left down, left
    // up, right down, middle up.
    EXPECT_EQ(m_Desktop.CaptureCalls, (std::vector<int>{+1, -1, +1, -1}));
}

} // namespace
