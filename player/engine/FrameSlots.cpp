/*
 * Each call holds m_Lock for its whole body, so main-thread appends and marks and render-thread
 * painting and erasing interleave only between whole calls. Slots are walked oldest first, and a
 * slot is erased only from the front.
 */
#include "engine/FrameSlots.h"

namespace app {

void FrameSlots::Append(uint32_t frameNumber)
{
    std::lock_guard lock(m_Lock);
    m_Slots.emplace_back(frameNumber);
}

void FrameSlots::AddEntry(uint32_t viewId)
{
    std::lock_guard lock(m_Lock);
    // An entry added before the first Append is dropped.
    if (!m_Slots.empty())
        m_Slots.back().Entries.emplace_back(viewId);
}

void FrameSlots::MarkAdvanced(uint32_t frameNumber)
{
    std::lock_guard lock(m_Lock);
    for (Slot& slot : m_Slots) {
        // There is no break, so every slot with that number is marked, not only the first.
        if (slot.FrameNumber == frameNumber)
            slot.Advanced = 1;
    }
}

bool FrameSlots::MarkPainted(uint32_t viewId)
{
    std::lock_guard lock(m_Lock);
    for (Slot& slot : m_Slots) {
        for (Entry& entry : slot.Entries) {
            // A view painted twice takes two entries in order: view 7 in slots 1 and 2 marks slot
            // 1's entry first, then slot 2's.
            if (entry.ViewId == viewId && !entry.Painted.load(std::memory_order_acquire)) {
                entry.Painted.store(1, std::memory_order_release);
                return true;
            }
        }
    }
    return false;
}

bool FrameSlots::IsOldestComplete()
{
    std::lock_guard lock(m_Lock);
    // An advanced front slot with no entries counts as complete.
    if (m_Slots.empty() || !m_Slots.front().Advanced)
        return false;
    for (const Entry& entry : m_Slots.front().Entries) {
        if (!entry.Painted.load(std::memory_order_acquire))
            return false;
    }
    return true;
}

void FrameSlots::EraseOldest()
{
    std::lock_guard lock(m_Lock);
    if (!m_Slots.empty())
        m_Slots.pop_front();
}

bool FrameSlots::Empty()
{
    std::lock_guard lock(m_Lock);
    return m_Slots.empty();
}

size_t FrameSlots::Count()
{
    std::lock_guard lock(m_Lock);
    return m_Slots.size();
}

} // namespace app
