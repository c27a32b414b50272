#pragma once

#include "memory/ThreadScratchArena.h"

#include <cstdint>

namespace mirzel {

// Releases everything taken from the calling thread's scope arena since its
// construction, even when an outer scope keeps the arena. Scratch containers
// must be gone before it ends.
class ScratchRewind {
public:
    ScratchRewind()
        : m_Arena(ThreadScratchArena::Get())
        , m_Marker(m_Arena ? m_Arena->GetPosition() : 0)
    {
    }
    ~ScratchRewind()
    {
        if (m_Arena)
            m_Arena->Rewind(m_Marker);
    }
    ScratchRewind(const ScratchRewind&) = delete;
    ScratchRewind& operator=(const ScratchRewind&) = delete;

private:
    ThreadScratchArena* m_Arena;
    uint64_t m_Marker;
};

} // namespace mirzel
