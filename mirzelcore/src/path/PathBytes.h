#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// The command bytes of path data, in memory from the library allocator.
// Capacity grows by half so that building a path record by record stays
// linear; copies are sized exactly.
class PathBytes {
public:
    const uint8_t* Data() const { return m_Bytes.Data(); }
    uint8_t* Data() { return m_Bytes.Data(); }
    uint32_t Length() const { return m_Bytes.Size(); }
    uint32_t Capacity() const { return m_Bytes.Capacity(); }

    // Makes room for `count` more bytes. False, with nothing changed, when
    // memory runs out or the length would pass 4 GiB.
    bool Reserve(uint32_t count) { return m_Bytes.Reserve(count); }
    // Appends into room made by Reserve.
    void Append(const void* bytes, uint32_t count);
    // Replaces the contents by an exactly sized copy of `bytes`. False, with
    // nothing changed, when memory runs out.
    bool Assign(const uint8_t* bytes, uint32_t count);
    void Free() { m_Bytes = {}; }

private:
    pyq::dyn_array_vector<uint8_t, LibraryMemory> m_Bytes;
};

} // namespace mirzel
