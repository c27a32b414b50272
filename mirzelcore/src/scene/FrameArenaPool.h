#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class ThreadScratchArena;

// Frame scratch arenas kept between frames. A processing call takes one; its
// frame result carries it until released, when it comes back here unless the
// frame used more than 1 MiB of it and more than twice what the frame
// returned before it used (such an arena is destroyed, so that one large
// frame does not pin its memory, while steady large frames reuse theirs). A
// kept arena keeps its blocks of the ordinary size for the next frame; one
// whose first block is over 1 MiB and four times what a frame asks is
// dropped for a fitting one. Locks while locking is on.
class FrameArenaPool {
public:
    static constexpr uint64_t ReturnLimit = 0x100000;

    FrameArenaPool() = default;
    ~FrameArenaPool();
    FrameArenaPool(const FrameArenaPool&) = delete;
    FrameArenaPool& operator=(const FrameArenaPool&) = delete;

    // An empty arena whose first block holds at least `minimumBytes`; null
    // when memory runs out.
    ThreadScratchArena* Obtain(uint64_t minimumBytes);
    // Takes an arena back (or destroys it, see above). Null is ignored.
    void Return(ThreadScratchArena* arena);

    uint32_t IdleCount();

private:
    std::mutex m_Mutex;
    pyq::dyn_array_vector<ThreadScratchArena*, LibraryMemory> m_Idle;
    uint64_t m_LastUse = 0;
};

} // namespace mirzel
