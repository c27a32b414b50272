#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

namespace app {

// Decides when a frame is presented: one slot per started frame, one entry
// per view advanced in it. A slot is complete once the main thread marked it
// advanced and every entry is painted; the render thread then erases and
// presents it. Every operation takes the frame lock itself and holds nothing
// else meanwhile.
class FrameSlots {
public:
    // Main thread.
    void Append(uint32_t frameNumber);
    // Main thread: an entry (view id, not painted) in the newest slot; none without a slot.
    void AddEntry(uint32_t viewId);
    // Main thread: the slot of that frame number is advanced.
    void MarkAdvanced(uint32_t frameNumber);
    // Render thread: the first unpainted entry of that view, oldest slot
    // first. False when there is none.
    bool MarkPainted(uint32_t viewId);
    // Render thread.
    bool IsOldestComplete();
    void EraseOldest();

    bool Empty();
    size_t Count();

private:
    struct Entry {
        explicit Entry(uint32_t viewId)
            : ViewId(viewId)
        {
        }
        uint32_t ViewId;
        std::atomic<uint8_t> Painted{0};
    };
    struct Slot {
        explicit Slot(uint32_t frameNumber)
            : FrameNumber(frameNumber)
        {
        }
        uint32_t FrameNumber;
        std::list<Entry> Entries;
        uint8_t Advanced = 0;
    };

    std::mutex m_Lock;
    std::list<Slot> m_Slots; // oldest first
};

} // namespace app
