#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <utility>

namespace mirzel {

// The few texture ids one processing uses, in a flat array that keeps its
// storage when emptied: marking the same textures every frame takes no
// memory. Lookups walk the array; a frame uses a handful of scratch textures.
class ScratchIdSet {
public:
    const uint8_t* Find(uint32_t id) const
    {
        for (const Entry& entry : m_Entries) {
            if (entry.Id == id)
                return &entry.Value;
        }
        return nullptr;
    }

    // The id's value and whether it was added; a null value when memory runs
    // out (the set is then unchanged).
    std::pair<uint8_t*, bool> TryEmplace(uint32_t id, uint8_t value)
    {
        if (const uint8_t* found = Find(id))
            return {const_cast<uint8_t*>(found), false};
        if (!m_Entries.PushBack(Entry{id, value}))
            return {nullptr, false};
        return {&m_Entries[m_Entries.Size() - 1].Value, true};
    }

    void Clear() { m_Entries.Clear(); }
    uint32_t Size() const { return m_Entries.Size(); }

private:
    struct Entry {
        uint32_t Id;
        uint8_t Value;
    };
    pyq::dyn_array_vector<Entry, LibraryMemory> m_Entries;
};

} // namespace mirzel
