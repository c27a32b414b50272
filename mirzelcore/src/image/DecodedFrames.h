#pragma once

#include "memory/LibraryAllocation.h"

#include <mirzel/ImageCodec.h>

#include <cstddef>
#include <cstdint>

namespace mirzel {

// The caller's frame array as a decode fills it: `count` tells how many
// entries own pixel blocks from the library allocator.
class DecodedFrames {
public:
    DecodedFrames(FrameResult* frames, uint32_t capacity, uint32_t& count)
        : m_Frames(frames)
        , m_Capacity(capacity)
        , m_Count(count)
    {
    }

    bool IsFull() const { return m_Count == m_Capacity; }

    void Add(void* pixels, uint32_t delayMs) { m_Frames[m_Count++] = FrameResult{pixels, delayMs}; }

    // A failed decode is given up whole: the caller sees a failure and owns
    // nothing.
    void FreeAll()
    {
        for (uint32_t i = 0; i < m_Count; ++i) {
            LibraryFree(m_Frames[i].Pixels, alignof(std::max_align_t));
            m_Frames[i] = FrameResult{};
        }
        m_Count = 0;
    }

private:
    FrameResult* m_Frames;
    uint32_t m_Capacity;
    uint32_t& m_Count;
};

} // namespace mirzel
