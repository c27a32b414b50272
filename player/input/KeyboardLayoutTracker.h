#pragma once

#include "desktop/Desktop.h"

#include <velmor/InputEvents.h>

#include <cstdint>
#include <vector>

namespace input {

class IKeyboardLayoutTracker {
public:
    virtual ~IKeyboardLayoutTracker() = default;
    virtual bool HasAltGr() const = 0;
    virtual void Refresh() = 0;
    virtual bool IsAltGrCharacter(int virtualKey, const velmor::KeyEventData& modifiers) const = 0;
};

// Learns which keys of the current keyboard layout give characters together
// with modifiers, so that AltGr characters reach the page as characters and
// not as Ctrl+Alt shortcuts. Empty until the first Refresh. Main thread only.
class KeyboardLayoutTracker final : public IKeyboardLayoutTracker {
public:
    // Modifier mask bits of a learned pair.
    static constexpr uint8_t ShiftBit = 1;
    static constexpr uint8_t ControlBit = 2;
    static constexpr uint8_t AltBit = 4;
    static constexpr uint8_t CapsLockBit = 8;
    static constexpr uint8_t MaskCount = 16;

    explicit KeyboardLayoutTracker(desktop::Desktop& desktop) : m_Desktop(desktop) {}

    bool HasAltGr() const override { return m_HasAltGr; }
    // Probes the thread's layout again when it changed since the last call.
    void Refresh() override;
    // True when the key gives a character with these modifiers (AltGr counts
    // as Ctrl and Alt) and they hold both Ctrl and Alt.
    bool IsAltGrCharacter(int virtualKey, const velmor::KeyEventData& modifiers) const override;

    size_t PairCount() const { return m_Pairs.size(); }

private:
    static uint16_t Pair(int virtualKey, uint8_t mask) { return static_cast<uint16_t>((virtualKey & 0xFF) << 4 | mask); }

    desktop::Desktop& m_Desktop;
    void* m_Layout = nullptr;
    bool m_HasAltGr = false;
    std::vector<uint16_t> m_Pairs; // sorted
};

} // namespace input
