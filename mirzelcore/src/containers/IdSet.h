#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// A small set of ids in one array, for the few textures a processing uses: a
// scan beats hashing at these sizes, and a cleared set keeps its storage, so
// refilling it each frame takes no memory. Not thread-safe.
class IdSet {
public:
    bool Contains(uint32_t id) const
    {
        for (uint32_t held : m_Ids) {
            if (held == id)
                return true;
        }
        return false;
    }

    // False only when memory runs out (the set is unchanged).
    bool Insert(uint32_t id) { return Contains(id) || m_Ids.PushBack(id); }

    void Clear() { m_Ids.Clear(); }
    uint32_t Size() const { return m_Ids.Size(); }

private:
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_Ids;
};

} // namespace mirzel
