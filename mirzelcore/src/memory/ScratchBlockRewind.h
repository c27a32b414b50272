#pragma once

#include "memory/ThreadScratchArena.h"

#include <cstdint>

namespace mirzel {

// Gives back what the calling thread's scope arena handed out since its
// construction, even inside an outer scope, when all of it lies in the
// arena's current block; no block is ever freed (a rewind across a block's
// edge would free a block and take one again at every use). For work that
// runs many times in one scope, such as a frame's commands, whose scratch
// nothing holds once it ends: each use then reuses the same cached memory.
class ScratchBlockRewind {
public:
    ScratchBlockRewind()
        : m_Arena(ThreadScratchArena::Get())
        , m_Marker(m_Arena ? m_Arena->GetPosition() : 0)
    {
    }
    ~ScratchBlockRewind()
    {
        if (!m_Arena || m_Arena->CurrentBlockIndex() >= m_Arena->BlockEntryCount())
            return;
        const uint64_t current = m_Arena->CurrentBlockIndex();
        const uint64_t position = m_Arena->GetPosition();
        const uint64_t below = position - m_Arena->Block(uint32_t(current)).Used;
        // A marker at the block's very start counts as the end of the one
        // below it, which a rewind would keep and free this one.
        if (m_Marker <= position && (m_Marker > below || current == 0))
            m_Arena->Rewind(m_Marker);
    }
    ScratchBlockRewind(const ScratchBlockRewind&) = delete;
    ScratchBlockRewind& operator=(const ScratchBlockRewind&) = delete;

private:
    ThreadScratchArena* m_Arena;
    uint64_t m_Marker;
};

} // namespace mirzel
