#pragma once

#include "HostFunctions.h"

#include <cstdint>
#include <cstring>

namespace sondrel {

// Received bytes not yet consumed. Consuming from the front moves a read
// offset; the consumed prefix is reclaimed in one move only when an append
// needs the room, and storage grows geometrically, so each byte is copied in
// once and moved rarely. Pointers into the queue stay valid until the next
// Append.
class ByteQueue {
public:
    const uint8_t* Front() const { return m_Bytes.Data() + m_Head; }
    uint64_t Size() const { return m_Tail - m_Head; }

    // False (queue unchanged) when the host allocator fails or the queue would
    // pass 4 GiB.
    bool Append(const uint8_t* data, size_t size)
    {
        if (size == 0)
            return true;
        if (m_Bytes.Size() - m_Tail < size) {
            if (m_Head > 0) {
                std::memmove(m_Bytes.Data(), m_Bytes.Data() + m_Head, m_Tail - m_Head);
                m_Tail -= m_Head;
                m_Head = 0;
            }
            if (size > UINT32_MAX - m_Tail)
                return false;
            // The storage is kept fully sized, so that appends never zero it.
            if (m_Bytes.Size() - m_Tail < size &&
                (!m_Bytes.Reserve(uint32_t(size) - (m_Bytes.Size() - m_Tail)) || !m_Bytes.Resize(m_Bytes.Capacity())))
                return false;
        }
        std::memcpy(m_Bytes.Data() + m_Tail, data, size);
        m_Tail += uint32_t(size);
        return true;
    }

    void Drop(uint64_t count)
    {
        if (count >= Size()) {
            Clear();
            return;
        }
        m_Head += uint32_t(count);
    }

    void Clear() { m_Head = m_Tail = 0; }

private:
    HostArray<uint8_t> m_Bytes;
    uint32_t m_Head = 0;
    uint32_t m_Tail = 0;
};

} // namespace sondrel
