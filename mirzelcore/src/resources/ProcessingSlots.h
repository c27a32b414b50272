#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <new>
#include <utility>

namespace mirzel {

// Values keyed by processing number, for the few processings under way at
// once (a lookup walks the entries). An entry that leaves keeps its value,
// emptied by the caller, for the next processing: a steady frame loop takes
// no memory here once the list holds as many entries as frames are in flight.
// A value's address holds until an entry is added (which may move them all).
// Not thread-safe: the owner serialises access.
template <class V> class ProcessingSlots {
public:
    V* Find(uint64_t processing)
    {
        for (Slot& slot : m_Slots) {
            if (slot.Live && slot.Processing == processing)
                return &slot.Value;
        }
        return nullptr;
    }
    const V* Find(uint64_t processing) const { return const_cast<ProcessingSlots*>(this)->Find(processing); }

    // The value of `processing`; when absent, a free entry takes it (with the
    // value its last user left) or a new entry with a default value does, and
    // `inserted` is set. Null when memory runs out.
    V* FindOrAdd(uint64_t processing, bool* inserted = nullptr)
    {
        if (inserted)
            *inserted = false;
        Slot* free = nullptr;
        for (Slot& slot : m_Slots) {
            if (!slot.Live && !free)
                free = &slot;
            else if (slot.Live && slot.Processing == processing)
                return &slot.Value;
        }
        if (!free) {
            free = m_Slots.EmplaceBackSlot();
            if (!free)
                return nullptr;
            ::new (free) Slot();
        }
        free->Processing = processing;
        free->Live = true;
        if (inserted)
            *inserted = true;
        return &free->Value;
    }

    // Ends the entry of `processing`; returns its value, which the caller
    // empties while keeping its storage, or null when there is none.
    V* Remove(uint64_t processing)
    {
        for (Slot& slot : m_Slots) {
            if (slot.Live && slot.Processing == processing) {
                slot.Live = false;
                return &slot.Value;
            }
        }
        return nullptr;
    }

    // Ends every entry, handing each live value to `empty` first.
    template <class F> void RemoveAll(F&& empty)
    {
        for (Slot& slot : m_Slots) {
            if (slot.Live)
                empty(slot.Value);
            slot.Live = false;
        }
    }

    // Calls `visit` with every value, live or kept; for releasing what the
    // values own before the list goes.
    template <class F> void ForEachValue(F&& visit)
    {
        for (Slot& slot : m_Slots)
            visit(slot.Value);
    }

    // Whether `test` holds for the value of any live entry.
    template <class F> bool Any(F&& test) const
    {
        for (const Slot& slot : m_Slots) {
            if (slot.Live && test(slot.Value))
                return true;
        }
        return false;
    }

    uint32_t LiveCount() const
    {
        uint32_t count = 0;
        for (const Slot& slot : m_Slots)
            count += slot.Live ? 1u : 0u;
        return count;
    }
    uint32_t EntryCount() const { return m_Slots.Size(); }

private:
    struct Slot {
        uint64_t Processing = 0;
        bool Live = false;
        V Value{};
    };

    pyq::dyn_array_vector<Slot, LibraryMemory> m_Slots;
};

} // namespace mirzel
