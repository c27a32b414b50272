/*
 * Probes the current keyboard layout for every virtual key under each of the sixteen Shift, Ctrl,
 * Alt and Caps Lock combinations. It keeps the combinations that give a negative result or a first
 * unit above 31 as a sorted list of packed pairs. IsAltGrCharacter packs a key and modifiers the
 * same way and binary-searches that list. Refresh saves the desktop's keyboard state first and
 * sets it back after probing.
 */
#include "input/KeyboardLayoutTracker.h"

#include <algorithm>

namespace input {

namespace {
namespace Key = desktop::VirtualKey;
// Reserved before probing. Up to 16 × 256 = 4096 pairs can be pushed, so the vector may still grow
// past this.
constexpr size_t ReservedPairs = 1500;
constexpr uint8_t Held = 0x80;
constexpr uint8_t ToggledOn = 0x01;
constexpr int UnicodeCapacity = 5;
} // namespace

void KeyboardLayoutTracker::Refresh()
{
    void* layout = m_Desktop.CurrentKeyboardLayout();
    // The same layout as the last completed probe keeps the existing list and flag.
    if (layout == m_Layout)
        return;
    desktop::KeyboardState saved{};
    // m_Layout is left unchanged here, so the next call tries the probe again.
    if (!m_Desktop.GetKeyboardState(saved))
        return;
    m_Layout = layout;
    // The flag starts from the desktop's answer; the probe below can only turn it on.
    m_HasAltGr = m_Desktop.LayoutHasAltGrKey(layout);
    m_Pairs.clear();
    m_Pairs.reserve(ReservedPairs);

    for (uint8_t mask = 0; mask < MaskCount; ++mask) {
        desktop::KeyboardState state{};
        if (mask & ShiftBit)
            state[Key::Shift] = Held;
        if (mask & ControlBit)
            state[Key::Control] = Held;
        if (mask & AltBit)
            state[Key::Menu] = Held;
        if (mask & CapsLockBit)
            state[Key::Capital] = ToggledOn;
        const bool controlAndAlt = (mask & (ControlBit | AltBit)) == (ControlBit | AltBit);
        for (int virtualKey = 0; virtualKey < 256; ++virtualKey) {
            char16_t units[UnicodeCapacity] = {};
            const int result = m_Desktop.KeyToUnicode(virtualKey, state, layout, units, UnicodeCapacity);
            // Negative results are kept, as are results whose first unit is above 31; control
            // codes 0 to 31 are left out.
            if (result < 0) {
                m_Pairs.push_back(Pair(virtualKey, mask));
            } else if (result > 0 && units[0] > 31) {
                m_Pairs.push_back(Pair(virtualKey, mask));
                // A printable result under both Ctrl and Alt marks the layout as having AltGr,
                // even when the desktop said it had none.
                if (controlAndAlt)
                    m_HasAltGr = true;
            }
        }
    }
    // Sorted for the binary search. A pair packs the key above the four mask bits: key 0x51 with
    // Ctrl and Alt (2|4) is 0x516.
    std::sort(m_Pairs.begin(), m_Pairs.end());
    m_Desktop.SetKeyboardState(saved);
}

bool KeyboardLayoutTracker::IsAltGrCharacter(int virtualKey, const velmor::KeyEventData& modifiers) const
{
    uint8_t mask = 0;
    if (modifiers.Shift)
        mask |= ShiftBit;
    // AltGr counts as both Ctrl and Alt, so an AltGr record is looked up under mask bits 2|4.
    if (modifiers.Ctrl || modifiers.AltGr)
        mask |= ControlBit;
    if (modifiers.Alt || modifiers.AltGr)
        mask |= AltBit;
    if (modifiers.CapsLockOn)
        mask |= CapsLockBit;
    // Keys outside 0 to 255 return false here, because Pair keeps only eight bits and would match
    // another key.
    if ((mask & (ControlBit | AltBit)) != (ControlBit | AltBit) || virtualKey < 0 || virtualKey > 255)
        return false;
    return std::binary_search(m_Pairs.begin(), m_Pairs.end(), Pair(virtualKey, mask));
}

} // namespace input
