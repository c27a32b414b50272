#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// A capture table: values without repeats in first-use order, the position
// being the capture index. Linear search, as tables stay small.
template <class T>
class CaptureTable {
public:
    // The index of `value`, appended when missing; false without memory.
    bool IndexOf(const T& value, uint32_t& index)
    {
        for (uint32_t i = 0; i < m_Values.Size(); ++i) {
            if (m_Values[i] == value) {
                index = i;
                return true;
            }
        }
        if (!m_Values.PushBack(value))
            return false;
        index = m_Values.Size() - 1;
        return true;
    }
    uint32_t Size() const { return m_Values.Size(); }
    const T& operator[](uint32_t index) const { return m_Values[index]; }

private:
    pyq::dyn_array_vector<T, LibraryMemory> m_Values;
};

} // namespace mirzel
