#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

struct LayerRecord;

// The frame's layers by buffer id, built once per frame: a sublayer draw
// finds its layer in log time instead of searching every layer. The answer
// is the one a front-to-back search gives: the first layer with the id. The
// keys' storage is kept across frames.
class LayerIdIndex {
public:
    // Indexes `count` layers at `layers`; false (the index left empty) when
    // memory runs out.
    bool Build(const LayerRecord* layers, uint32_t count);
    void Clear();

    // Whether the index was built over exactly this list.
    bool Covers(const LayerRecord* layers, uint32_t count) const
    {
        return m_Layers && m_Layers == layers && m_Count == count;
    }

    uint32_t Count() const { return m_Count; }

    // The position of the first layer with `id` that `accept` takes, or -1.
    template <class Accept> int64_t First(uint32_t id, Accept accept) const
    {
        for (uint32_t k = LowerBound(id); k < m_Keys.Size() && uint32_t(m_Keys[k] >> 32) == id; ++k) {
            const uint32_t index = uint32_t(m_Keys[k]);
            if (accept(index))
                return int64_t(index);
        }
        return -1;
    }

private:
    uint32_t LowerBound(uint32_t id) const;

    // (buffer id << 32) | layer index, ascending: equal ids keep list order.
    pyq::dyn_array_vector<uint64_t, LibraryMemory> m_Keys;
    const LayerRecord* m_Layers = nullptr;
    uint32_t m_Count = 0;
};

} // namespace mirzel
